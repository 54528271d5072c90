/*
 * Tests that IsSafeName accepts plain names, subfolders with either separator, and words that only
 * resemble device names. It must refuse names that could leave the output folder or name a drive,
 * stream or device, and names with characters or endings Windows rejects. It also checks that
 * ToPlatformSeparators turns both separators into the platform's.
 */
#include "conversion/safe_name.h"

#include <gtest/gtest.h>

namespace dovurur {
namespace {

TEST(IsSafeName, AcceptsPlainNamesAndSubfolders) {
  // CONSOLE, COM10, LPT, COMx and x.CON pass; only a device name alone, or followed by an
  // extension, is refused.
  for (const char* name :
       {"a.gif", "list.xml", "sub/a.gif", "sub\\deeper\\a", "\xE4\xB8\xAD\xE6\x96\x87.gif", ".gif",
        "a..b", "CONSOLE", "COM10", "LPT", "COMx", "nul-not", "a b", "x.CON"}) {
    EXPECT_TRUE(IsSafeName(name)) << name;
  }
}

TEST(IsSafeName, RefusesWhatCouldLeaveTheFolderOrNameADevice) {
  // Names ending in a dot or a space are refused, in a folder part as well as at the end, and so
  // is a device name inside a subfolder.
  const char* refused[] = {
      "",
      "/etc/passwd",
      "\\windows",
      "..",
      ".",
      "../x",
      "a/../../x",
      "a\\..\\x",
      "a//b",
      "a/",
      "a\\",
      "C:x",
      "C:\\x",
      "\\\\?\\C:\\x",
      "a:stream",
      "x.gif:$DATA",
      "a*b",
      "a?b",
      "a\"b",
      "a<b",
      "a>b",
      "a|b",
      "a\x01"
      "b",
      "tab\tname",
      "del\x7f",
      "name.",
      "con.",
      "name ",
      "dir./x",
      "dir /x",
      "CON",
      "con",
      "Con.gif",
      "PRN.txt",
      "aux",
      "NUL.tar.gz",
      "nul .txt",
      "COM1",
      "com9.gif",
      "LPT0",
      "lpt5",
      "COM\xC2\xB9",
      "com\xC2\xB2.gif",
      "lpt\xC2\xB3.x",
      "a\x1F"
      "b",
      "CONIN$",
      "conout$.gif",
      "sub/CON",
      "sub\\aux.gif",
  };
  for (const char* name : refused) EXPECT_FALSE(IsSafeName(name)) << name;
}

TEST(ToPlatformSeparators, WritesBothSeparatorsAsThePlatforms) {
#ifdef _WIN32
  EXPECT_EQ(ToPlatformSeparators("a/b\\c"), "a\\b\\c");
#else
  EXPECT_EQ(ToPlatformSeparators("a/b\\c"), "a/b/c");
#endif
}

}  // namespace
}  // namespace dovurur
