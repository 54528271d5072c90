// What the command line needs from the system: its arguments as UTF-8, the
// two output streams, and Ctrl-C.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "conversion/messages.h"

namespace dovurur::cli {

// The arguments after the program name, UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

// Writes UTF-8 text at once (no buffering), so that a long run shows its
// progress. A console gets UTF-16 on Windows; anything else gets the bytes.
// Returns false when the text could not be written.
bool WriteOut(const std::string& utf8);
bool WriteErr(const std::string& utf8);

// What the system says about one of its error numbers (errno on POSIX,
// GetLastError() on Windows), UTF-8, without a final full stop or line end:
// in `language` where the system has it (on POSIX the locale's, which gave
// the language), so that a line keeps to one.
std::string SystemReason(int error, msg::Language language);

// The user's language for the program's texts: the first of LC_ALL,
// LC_MESSAGES and LANG that is set and not empty; on Windows, where they
// are seldom set (a POSIX shell, Wine), the user's UI language otherwise.
msg::Language UserLanguage();

// From now on Ctrl-C (and SIGTERM) sets `flag` instead of ending the
// process; a second one ends it.
void CatchInterrupts(std::atomic<bool>* flag);

}  // namespace dovurur::cli
