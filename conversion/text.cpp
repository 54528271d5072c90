/*
 * Checks, repairs and converts text between UTF-8 and UTF-16, cuts log lines by their UTF-16
 * length, and folds names to upper case for case-blind comparison. ValidSequence is the one UTF-8
 * check behind SanitizeUtf8, the UTF-16 conversion and LimitLogLine, so all three treat the same
 * bytes as invalid. In the first two, each invalid run becomes a single U+FFFD. DecodeValid and
 * AppendUtf8 turn valid sequences into code points and back, and FromUtf16 joins surrogate pairs
 * before AppendUtf8 sees them.
 */
#include "conversion/text.h"

namespace dovurur {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at p (at most n bytes), or 0.
std::size_t ValidSequence(const unsigned char* p, std::size_t n) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t len;
  // The narrowed second-byte ranges refuse overlong forms, surrogates and code points above
  // U+10FFFF: E0 9F 80 is overlong and fails because 9F is below A0, while C0, C1 and F5 and above
  // already fail as lead bytes.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return len;
}

// Decodes one code point of valid UTF-8 at p; advances p.
char32_t DecodeValid(const unsigned char*& p, std::size_t len) {
  char32_t c = p[0];
  if (len == 1) {
    ++p;
    return c;
  }
  // The mask keeps the lead byte's payload bits; E4 B8 80 gives 0x04, then 0x138, then 0x4E00.
  c &= (len == 2) ? 0x1F : (len == 3) ? 0x0F : 0x07;
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (p[i] & 0x3F);
  p += len;
  return c;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool SameInCodePage(unsigned codePage, const char* bytes, std::size_t size) {
  const bool keepsAscii =
      codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 ||
      (codePage >= 1250 && codePage <= 1258) || codePage == 20127 || codePage == 20866 ||
      codePage == 21866 || (codePage >= 28591 && codePage <= 28606) || codePage == 51932 ||
      codePage == 51949 || codePage == 54936 || codePage == 65001;
  if (!keepsAscii) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string SanitizeUtf8(const char* bytes, std::size_t size) {
  std::string out;
  out.reserve(size);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  const auto* end = p + size;
  while (p < end && *p != 0) {
    std::size_t len = ValidSequence(p, static_cast<std::size_t>(end - p));
    // C3 28 gives U+FFFD then "(": C3 lacks its continuation, and 28 is not a continuation byte,
    // so the skip stops there.
    if (len == 0) {
      out += kReplacement;
      // One U+FFFD for the lead byte and the continuation bytes after it.
      ++p;
      while (p < end && (*p & 0xC0) == 0x80) ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(p), len);
    p += len;
  }
  return out;
}

namespace {

// UTF-16 in units of any 16-bit type: char16_t everywhere, wchar_t on Windows.
template <class Unit>
std::basic_string<Unit> ToUtf16(const std::string& utf8) {
  std::basic_string<Unit> out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    std::size_t len = ValidSequence(p, static_cast<std::size_t>(end - p));
    if (len == 0) {
      out += static_cast<Unit>(0xFFFD);
      ++p;
      while (p < end && (*p & 0xC0) == 0x80) ++p;
      continue;
    }
    char32_t c = DecodeValid(p, len);
    // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<Unit>(0xD800 + (c >> 10));
      out += static_cast<Unit>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<Unit>(c);
    }
  }
  return out;
}

template <class Unit>
std::string FromUtf16(const Unit* s, std::size_t size) {
  std::string out;
  // Each unit gives at most three bytes, and a pair of two units gives four, so size * 3 is
  // enough.
  out.reserve(size * 3);
  for (std::size_t i = 0; i < size; ++i) {
    char32_t c = static_cast<char16_t>(s[i]);
    char32_t next = i + 1 < size ? static_cast<char16_t>(s[i + 1]) : 0;
    if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& utf8) { return ToUtf16<char16_t>(utf8); }

std::string Utf16ToUtf8(const char16_t* utf16, std::size_t size) { return FromUtf16(utf16, size); }

std::string Utf16ToUtf8(const std::u16string& utf16) {
  return Utf16ToUtf8(utf16.data(), utf16.size());
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == 2, "Win32 wide text is UTF-16");

std::wstring Utf8ToWide(const std::string& utf8) { return ToUtf16<wchar_t>(utf8); }

std::string WideToUtf8(const wchar_t* wide, std::size_t size) { return FromUtf16(wide, size); }
#endif

namespace {

// The one cut of a log line, in any encoding: `step(i, width)` gives the
// length of the character at i and sets its width in UTF-16 units.
template <class Step>
std::size_t LogLineCut(std::size_t size, Step step) {
  std::size_t units = 0, i = 0;
  while (i < size) {
    std::size_t width = 1;
    const std::size_t len = step(i, width);
    // The cut falls before the character that would pass the limit: with 1022 units taken, a
    // 4-byte UTF-8 character (2 units) is left out and the line keeps 1022.
    if (units + width > kMaxLogLineUnits) return i;
    units += width;
    i += len;
  }
  return size;
}

}  // namespace

std::string LimitLogLine(const std::string& utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  return utf8.substr(0, LogLineCut(utf8.size(), [&](std::size_t i, std::size_t& width) {
                       const std::size_t len = ValidSequence(p + i, utf8.size() - i);
                       // A four-byte sequence needs a surrogate pair in UTF-16, hence width 2; an
                       // invalid byte counts one unit and moves on by one byte.
                       width = len == 4 ? 2 : 1;
                       return len == 0 ? std::size_t{1} : len;
                     }));
}

std::size_t LogLineUnits(const char16_t* text, std::size_t size) {
  return LogLineCut(size, [&](std::size_t i, std::size_t& width) {
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < size &&
                      text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    width = pair ? 2 : 1;
    // A pair is both its length and its width, so the result counts units and never splits a pair.
    return width;
  });
}

std::string ShowableName(const std::string& utf8) {
  std::string out = utf8;
  for (char& c : out) {
    // Only bytes below 0x20 change; every byte of a multibyte UTF-8 character is 0x80 or above, so
    // characters stay whole.
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return out;
}

namespace {

// The upper case a case-blind file system gives a letter: ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and fullwidth Latin. Other letters are
// compared as they are.
char32_t UpperCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // Latin-1 lower case is upper plus 0x20, except 0xF7, which is no letter, and 0xFF, whose upper
  // case lies at 0x178.
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
  if (c == 0xFF) return 0x178;
  // In these Latin Extended-A runs one parity is upper case and the code point after it its lower
  // case; 0x131 has no partner here and stays.
  if (c >= 0x100 && c <= 0x137) return (c & 1) && c != 0x131 ? c - 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c - 1 : c;
  // Final sigma is checked before the Greek range, whose offset would take it to 0x3A2 instead of
  // sigma's capital 0x3A3.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

}  // namespace

std::string FoldCase(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone sets the length; a stray continuation byte is copied as is, and a
    // sequence cut short by the end of the name is shortened to what is left.
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (b >= 0x80 && b < 0xC0) n = 1;  // not a lead byte: kept as it is
    if (i + n > utf8.size()) n = utf8.size() - i;
    // 0x7F >> n keeps 5, 4 or 3 payload bits for n of 2, 3 or 4: C3 A9 gives 0xE9, which UpperCase
    // makes 0xC9, written back as C3 89.
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (n == 1 && b >= 0x80) {
      out += utf8[i];
    } else {
      AppendUtf8(out, UpperCase(c));
    }
    i += n;
  }
  return out;
}

}  // namespace dovurur
