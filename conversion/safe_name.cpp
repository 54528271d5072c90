/*
 * Decides whether a UTF-8 name from a package may be joined to the output folder, and rewrites its
 * separators for the platform. IsSafeName refuses the whole name on a leading separator or any
 * refused byte. It then splits the name at either slash and hands each part to IsSafePart, which
 * refuses empty, dot and dot-dot parts, a trailing dot or space, and device names.
 */
#include "conversion/safe_name.h"

#include <string_view>

#include "conversion/file_system.h"

namespace dovurur {
namespace {

// Names are checked once for every record: views, not copies.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The second argument must already be upper case: only the first is folded, and every caller
  // passes upper-case constants.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i) {
    char x = a[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (x != b[i]) return false;
  }
  return true;
}

bool IsDeviceName(std::string_view part) {
  // The device test looks only at the stem before the first dot, with trailing spaces cut: "con
  // .txt" gives "con", a device.
  std::string_view stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::string_view kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view d : kFixed) {
    if (EqualsIgnoringAsciiCase(stem, d)) return true;
  }
  if (stem.size() < 4) return false;
  const std::string_view head = stem.substr(0, 3);
  if (!EqualsIgnoringAsciiCase(head, "COM") && !EqualsIgnoringAsciiCase(head, "LPT")) return false;
  const std::string_view tail = stem.substr(3);
  // "COM1" and "lpt0" match; "COM10" has a two-byte tail and does not.
  if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') return true;
  // Superscript one, two and three name devices too.
  return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

bool IsSafePart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  return !IsDeviceName(part);
}

bool IsRefusedCharacter(unsigned char c) {
  switch (c) {
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case 0x7F:
      return true;
    default:
      return c < 0x20;
  }
}

}  // namespace

bool IsSafeName(const std::string& name) {
  // A leading separator would make the name absolute.
  if (name.empty() || IsStoredNameSeparator(name[0])) return false;
  for (char ch : name) {
    if (IsRefusedCharacter(static_cast<unsigned char>(ch))) return false;
  }
  const std::string_view view(name);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < view.size() && !IsStoredNameSeparator(view[end])) ++end;
    // An empty part, as in "a//b" or "a/", is refused here.
    if (!IsSafePart(view.substr(start, end - start))) return false;
    if (end == view.size()) return true;
    start = end + 1;
  }
}

std::string ToPlatformSeparators(std::string name) {
  for (char& c : name) {
    if (IsStoredNameSeparator(c)) c = fs::kSeparator;
  }
  return name;
}

}  // namespace dovurur
