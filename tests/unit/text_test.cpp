#include "conversion/text.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cstring>
#include <string>
#include <utility>

#include "conversion/conversion.h"
#include "conversion/file_system.h"
#include "conversion/safe_name.h"

namespace dovurur {
namespace {

TEST(SanitizeUtf8, ReplacesInvalidSequencesAndStopsAtNul) {
  EXPECT_EQ(SanitizeUtf8("abc", 3), "abc");
  EXPECT_EQ(SanitizeUtf8("\xE4\xB8\xAD", 3), "\xE4\xB8\xAD");
  EXPECT_EQ(SanitizeUtf8("a\xFF"
                         "b",
                         3),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(SanitizeUtf8("\xE4\xB8", 2), "\xEF\xBF\xBD");      // cut short
  EXPECT_EQ(SanitizeUtf8("\xED\xA0\x80", 3), "\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(SanitizeUtf8("\xC0\xAF", 2), "\xEF\xBF\xBD");      // overlong
  EXPECT_EQ(SanitizeUtf8("ab\0cd", 5), "ab");
}

// Each form at the edge of UTF-8's rules: the shortest and longest of each
// length, and the overlong forms, surrogates and values past U+10FFFF just
// beyond them.
TEST(SanitizeUtf8, KeepsEveryValidEdgeAndReplacesEachInvalidFormWhole) {
  const std::pair<const char*, char32_t> valid[] = {
      {"\x7F", 0x7F},
      {"\xC2\x80", 0x80},
      {"\xDF\xBF", 0x7FF},
      {"\xE0\xA0\x80", 0x800},
      {"\xED\x9F\xBF", 0xD7FF},
      {"\xEE\x80\x80", 0xE000},
      {"\xEF\xBF\xBF", 0xFFFF},
      {"\xF0\x90\x80\x80", 0x10000},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& [text, code] : valid) {
    EXPECT_EQ(SanitizeUtf8(text, std::strlen(text)), text) << text;
    std::string alone;
    AppendUtf8(alone, code);
    EXPECT_EQ(alone, text);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text) << text;
  }
  const char* invalid[] = {
      "\x80",
      "\xBF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xE0\x80\x80",
      "\xE0\x9F\xBF",
      "\xED\xA0\x80",
      "\xED\xBF\xBF",
      "\xF0\x80\x80\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xF7\xBF\xBF\xBF",
      "\xF8\x88\x80\x80\x80",
  };
  for (const char* text : invalid) {
    EXPECT_EQ(SanitizeUtf8(text, std::strlen(text)), "\xEF\xBF\xBD") << text;
    EXPECT_EQ(Utf8ToUtf16(text), std::u16string(u"\uFFFD")) << text;
  }
}

// Overlong forms of "/", "\\", "." and ":" pass the safe-name check as bytes;
// after the check the name must stay one plain name in UTF-16 too.
TEST(SanitizeUtf8, ANameThatPassesTheSafeCheckHasNoSeparatorInUtf16) {
  const char* hostile[] = {
      "a\xC0\xAF"
      "b",
      "a\xE0\x80\xAF"
      "b",
      "a\xF0\x80\x80\xAF"
      "b",
      "a\xC1\x9C"
      "b",
      "a\xE0\x81\x9C"
      "b",
      "\xC0\xAE\xC0\xAE",
      "\xE0\x80\xAE\xE0\x80\xAE",
      "c\xC0\xBA"
      "d",
      "x\xED\xA0\x80\xED\xB0\x80y",
  };
  for (const char* name : hostile) {
    const std::string utf8 = fs::SystemCodePageToUtf8(65001, name, std::strlen(name));
    if (!IsSafeName(utf8)) continue;
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    EXPECT_EQ(utf16.find_first_of(u"/\\:"), std::u16string::npos) << name;
    EXPECT_NE(utf16, u"..") << name;
    EXPECT_NE(utf16.find(u'\uFFFD'), std::u16string::npos) << name;
  }
}

TEST(Utf16, RoundTripsAllPlanes) {
  std::string s = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  std::u16string w = Utf8ToUtf16(s);
  EXPECT_EQ(w, std::u16string(u"a\u00e9\u4e2d\U0001F600"));
  EXPECT_EQ(Utf16ToUtf8(w), s);
}

TEST(Utf16, ReplacesInvalidUtf8AndLoneSurrogates) {
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            std::u16string(u"a\uFFFDb"));
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(Utf16ToUtf8(lone, 4),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

#ifdef _WIN32
// The pair every Windows caller uses gives the same text as the portable one.
TEST(Wide, MatchesUtf16BothWays) {
  for (const std::string s : {"", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
                              "a\xFF"
                              "b"}) {
    std::u16string u = Utf8ToUtf16(s);
    EXPECT_EQ(Utf8ToWide(s), std::wstring(u.begin(), u.end()));
  }
  EXPECT_EQ(Utf8ToWide("\xE4\xB8\xAD\xF0\x9F\x98\x80"), L"\u4e2d\U0001F600");
  EXPECT_EQ(WideToUtf8(L"\u4e2d\U0001F600"), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
  const wchar_t lone[] = {L'a', 0xD800, L'b'};
  EXPECT_EQ(WideToUtf8(lone, 3),
            "a\xEF\xBF\xBD"
            "b");
}
#endif

TEST(LimitLogLine, CutsAt1023Utf16UnitsNeverInsideACharacter) {
  EXPECT_EQ(LimitLogLine(std::string(1023, 'x')).size(), 1023u);
  EXPECT_EQ(LimitLogLine(std::string(5000, 'x')), std::string(1023, 'x'));
  // Chinese characters are one unit each, three bytes each.
  std::string han;
  for (int i = 0; i < 1100; ++i) han += "\xE4\xB8\xAD";
  EXPECT_EQ(LimitLogLine(han).size(), 1023u * 3);
  // A character outside the BMP takes two units and is never split.
  std::string edge = std::string(1022, 'x') + "\xF0\x9F\x98\x80";
  EXPECT_EQ(LimitLogLine(edge), std::string(1022, 'x'));
}

TEST(CodePageToUtf8, ConvertsCodePage936AndReplacesInvalidBytes) {
  ASSERT_TRUE(fs::SystemCodePageSupported(936));
  EXPECT_EQ(fs::SystemCodePageToUtf8(936, "\xC4\xE3\xBA\xC3.gif", 8),
            "\xE4\xBD\xA0\xE5\xA5\xBD.gif");  // 你好
  EXPECT_EQ(fs::SystemCodePageToUtf8(936, "ab", 2), "ab");
  std::string bad = fs::SystemCodePageToUtf8(936,
                                             "a\xFF"
                                             "b",
                                             3);
  EXPECT_EQ(bad,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(fs::SystemCodePageToUtf8(65001, "\xE4\xB8\xAD\xFF", 4), "\xE4\xB8\xAD\xEF\xBF\xBD");
  // A lead byte whose trail is no trail: one U+FFFD for the lead alone, and
  // the byte after it is read again as itself.
  const std::pair<std::string, std::string> cut[] = {
      {"\x81 a", "\xEF\xBF\xBD a"},
      {"\xD6\xD0\x81\x7F"
       "b",
       "\xE4\xB8\xAD\xEF\xBF\xBD\x7F"
       "b"},
      {"\x81", "\xEF\xBF\xBD"},
      {"\xC4\xE3\xFF\xBA\xC3", "\xE4\xBD\xA0\xEF\xBF\xBD\xE5\xA5\xBD"},
  };
  for (const auto& [bytes, utf8] : cut)
    EXPECT_EQ(fs::SystemCodePageToUtf8(936, bytes.data(), bytes.size()), utf8) << bytes;
  EXPECT_EQ(fs::SystemCodePageToUtf8(1252, "caf\xE9", 4), "caf\xC3\xA9");
}

// The system's own converter, with no shortcut of ours in between.
std::string ConvertedBySystem(unsigned codePage, const std::string& bytes) {
#ifdef _WIN32
  const int n =
      MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return WideToUtf8(wide);
#else
  std::string name = codePage == 20127 ? "ASCII" : "CP" + std::to_string(codePage);
  if (codePage >= 28591 && codePage <= 28606) name = "ISO-8859-" + std::to_string(codePage - 28590);
  const std::pair<unsigned, const char*> named[] = {
      {20866, "KOI8-R"},  {21866, "KOI8-U"}, {51932, "EUC-JP"}, {51949, "EUC-KR"},
      {54936, "GB18030"}, {950, "BIG5"},     {65001, "UTF-8"}};
  for (const auto& [page, iconvName] : named)
    if (page == codePage) name = iconvName;
  iconv_t cd = ::iconv_open("UTF-8", name.c_str());
  // (musl's iconv, the web build's, knows code page 936 only as GBK.)
  if (cd == reinterpret_cast<iconv_t>(-1) && codePage == 936) cd = ::iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(bytes.size() * 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t left = bytes.size();
  char* o = out.data();
  std::size_t room = out.size();
  ::iconv(cd, &in, &left, &o, &room);
  ::iconv(cd, nullptr, nullptr, &o, &room);
  ::iconv_close(cd);
  out.resize(out.size() - room);
  return out;
#endif
}

// Names of printable ASCII skip the converter in the code pages that keep
// ASCII: each of those must give the same text through the system's own.
TEST(CodePageToUtf8, PrintableAsciiIsItselfInEveryCodePageThatSkipsTheConverter) {
  std::string printable;
  for (char c = 0x20; c < 0x7F; ++c) printable += c;
  int pages = 0;
  for (unsigned codePage = 1; codePage < 65536; ++codePage) {
    if (!SameInCodePage(codePage, printable.data(), printable.size())) continue;
    if (!fs::SystemCodePageSupported(codePage)) continue;
    ++pages;
    EXPECT_EQ(ConvertedBySystem(codePage, printable), printable) << codePage;
    EXPECT_EQ(fs::SystemCodePageToUtf8(codePage, printable.data(), printable.size()), printable);
  }
  EXPECT_GE(pages, 20);
  // Anything else still goes through the converter.
  EXPECT_FALSE(SameInCodePage(936, "a\x81", 2));
  EXPECT_FALSE(SameInCodePage(936, "a\tb", 3));
  EXPECT_FALSE(SameInCodePage(1200, "ab", 2));  // UTF-16
  EXPECT_FALSE(SameInCodePage(37, "ab", 2));    // EBCDIC
  EXPECT_EQ(fs::SystemCodePageToUtf8(1252, "caf\xE9", 4), "caf\xC3\xA9");
  // Vietnamese keeps a letter back for a combining mark that may follow:
  // the name's last one, and the one before an invalid byte, are kept.
  if (fs::SystemCodePageSupported(1258)) {
    EXPECT_EQ(fs::SystemCodePageToUtf8(1258, "caf\xE9", 4), "caf\xC3\xA9");
#ifndef _WIN32  // Windows reads 0x81 as U+0081 there
    EXPECT_EQ(fs::SystemCodePageToUtf8(1258, "a\xE9\x81", 3), "a\xC3\xA9\xEF\xBF\xBD");
#endif
    EXPECT_EQ(fs::SystemCodePageToUtf8(1258, "\xE9~", 2), "\xC3\xA9~");
  }
}

TEST(DefaultOutputFolder, CutsTheExtensionOfTheFileNameOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"D:\\pkgs\\set1.ffl", "D:\\pkgs\\set1"},
      {"D:\\pkgs\\set1.old.ffl", "D:\\pkgs\\set1.old"},
      {"D:\\A.FFL", "D:\\A"},
      {"D:\\my.data\\pack", "D:\\my.data\\pack_files"},
      {"/home/u/my.data/pack", "/home/u/my.data/pack_files"},
      {"/home/u/set.ffl", "/home/u/set"},
      {"pack.ffl", "pack"},
      {"/home/u/.ffl", "/home/u/.ffl_files"},
      // A cut that leaves dots only would name the package's folder or one above.
      {"..ffl", "..ffl_files"},
      {"...ffl", "...ffl_files"},
      {"/home/u/Downloads/...ffl", "/home/u/Downloads/...ffl_files"},
      {"d\\..ffl", "d\\..ffl_files"},
      {"d/....ffl", "d/....ffl_files"},
      {"d/.a.ffl", "d/.a"},
      {"d/a..ffl", "d/a."},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(DefaultOutputFolder(path), folder) << path;
#ifdef _WIN32
  // Windows drops a name's trailing dots and spaces: ". " would name "d\\".
  EXPECT_EQ(DefaultOutputFolder("d\\. .ffl"), "d\\. .ffl_files");
#endif
}

}  // namespace
}  // namespace dovurur
