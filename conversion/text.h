// UTF-8 and UTF-16 text, and the shape of a log line.
#pragma once

#include <cstddef>
#include <string>

namespace dovurur {

// Replaces every invalid UTF-8 sequence with U+FFFD and cuts at the first NUL.
std::string SanitizeUtf8(const char* bytes, std::size_t size);

// Whether `bytes` (printable ASCII only) read in `codePage` are the same
// characters, as in the code pages that keep ASCII's first half: then no
// converter is needed for them.
bool SameInCodePage(unsigned codePage, const char* bytes, std::size_t size);

// Appends one code point (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

std::u16string Utf8ToUtf16(const std::string& utf8);
std::string Utf16ToUtf8(const std::u16string& utf16);
std::string Utf16ToUtf8(const char16_t* utf16, std::size_t size);

#ifdef _WIN32
// The same two conversions with Win32's wchar_t: the one pair every Windows
// caller uses where UTF-8 meets a W function.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const wchar_t* wide, std::size_t size);
inline std::string WideToUtf8(const std::wstring& wide) {
  return WideToUtf8(wide.data(), wide.size());
}
#endif

// A log pane line holds at most this many UTF-16 units.
inline constexpr std::size_t kMaxLogLineUnits = 1023;
// Cuts a line to kMaxLogLineUnits UTF-16 units, never inside a character.
std::string LimitLogLine(const std::string& utf8);
// The same cut of UTF-16 text: how many of its units the line keeps.
std::size_t LogLineUnits(const char16_t* text, std::size_t size);

// A name as a case-blind file system compares it: the upper case of
// ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and fullwidth Latin
// letters; other characters stay as they are.
std::string FoldCase(const std::string& utf8);

// A name as a log line may show it: control characters become "?".
std::string ShowableName(const std::string& utf8);

}  // namespace dovurur
