#include "conversion/safe_name.h"

#include <cstring>

#include "conversion/file_system.h"

namespace dovurur {
namespace {

bool EqualsIgnoringAsciiCase(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool IsDeviceName(const std::string& part) {
  std::string stem = part.substr(0, part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kFixed) {
    if (EqualsIgnoringAsciiCase(stem, d)) return true;
  }
  if (stem.size() < 4) return false;
  std::string head = stem.substr(0, 3);
  if (!EqualsIgnoringAsciiCase(head, "COM") && !EqualsIgnoringAsciiCase(head, "LPT")) return false;
  std::string tail = stem.substr(3);
  if (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') return true;
  // Superscript one, two and three name devices too.
  return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

bool IsSafePart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  return !IsDeviceName(part);
}

}  // namespace

bool IsSafeName(const std::string& name) {
  if (name.empty() || IsStoredNameSeparator(name[0])) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || std::strchr(":*?\"<>|", c) != nullptr) return false;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < name.size() && !IsStoredNameSeparator(name[end])) ++end;
    if (!IsSafePart(name.substr(start, end - start))) return false;
    if (end == name.size()) return true;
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
