#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/terminal.h"
#include "conversion/file_system_posix.h"
#include "conversion/posix_handles.h"
#include "conversion/text.h"

namespace dovurur::cli {
namespace {

std::atomic<bool>* g_interrupted = nullptr;

// The first signal asks the run to stop; a second ends the program at once,
// taking the file being written along.
void OnSignal(int signal) {
  if (!g_interrupted->exchange(true)) return;
  fs::RemovePartialFile();
  // Ended by the signal itself, so that the parent sees how; failing that, by
  // the status a shell gives it.
  if (::signal(signal, SIG_DFL) != SIG_ERR && ::raise(signal) == 0) return;
  ::_exit(128 + signal);
}

bool WriteAll(int fd, const std::string& text) {
  return posix::WriteAll(fd, text.data(), text.size());
}

// Text in the character set `codeset` as UTF-8.
std::string ToUtf8(const char* text, const char* codeset) {
  const std::size_t size = strlen(text);
  iconv_t cd = iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return SanitizeUtf8(text, size);
  std::string out(size * 4 + 4, '\0');
  char* in = const_cast<char*>(text);
  std::size_t inLeft = size;
  char* o = out.data();
  std::size_t outLeft = out.size();
  const bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return SanitizeUtf8(text, size);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string SystemReason(int error, msg::Language) {
  // The user's language and character set, from the environment, for this
  // one text: the rest of the program keeps the "C" locale.
  locale_t user = newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, "", nullptr);
  if (user == nullptr) {
    const char* text = strerror(error);
    return SanitizeUtf8(text, strlen(text));
  }
  std::string reason = ToUtf8(strerror_l(error, user), nl_langinfo_l(CODESET, user));
  freelocale(user);
  return reason;
}

msg::Language UserLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return msg::LanguageOfLocale(value);
  }
  return msg::Language::kEnglish;
}

std::vector<std::string> Arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

bool WriteOut(const std::string& utf8) { return WriteAll(STDOUT_FILENO, utf8); }
bool WriteErr(const std::string& utf8) { return WriteAll(STDERR_FILENO, utf8); }

void CatchInterrupts(std::atomic<bool>* flag) {
  static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
  g_interrupted = flag;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace dovurur::cli
