#include "conversion/package.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dovurur {
namespace {

using namespace std::string_literals;

using Records = std::vector<std::pair<std::string, std::string>>;  // name, text

Records Scan(const std::string& package) {
  Records out;
  PackageScanner scanner(package.data(), package.size());
  PackageRecord r;
  while (scanner.Next(r))
    out.emplace_back(std::string(r.name, r.nameSize), std::string(r.text, r.textSize));
  return out;
}

struct Case {
  const char* what;
  std::string package;
  Records records;
};

// Records without end tags, one after another, and one end tag at the very end.
Case Chain(int count) {
  Case c{"a long chain without end tags, one end tag at the very end", "", {}};
  for (int i = 0; i < count; ++i) {
    const std::string name = "r" + std::to_string(i);
    const std::string text =
        "QUJD" + std::string(static_cast<std::size_t>(i % 5) * 4, 'A') + "\r\n";
    c.package += "<file filename=\"" + name + "\">" + text;
    c.records.emplace_back(name, text);
  }
  c.package += "</file>";
  return c;
}

TEST(PackageScanner, ATextEndsAtItsEndTagOrAtTheNextMarker) {
  const Case cases[] = {
      {"end tags",
       "<file filename=\"a\">QUJD</file>\r\n<file filename=\"b\">QUI=</file>",
       {{"a", "QUJD"}, {"b", "QUI="}}},
      {"a record without end tag, then another",
       "<file filename=\"a\">QUJD\r\n<file filename=\"b\">QUI=</file>",
       {{"a", "QUJD\r\n"}, {"b", "QUI="}}},
      {"a chain without end tags, one end tag at the very end",
       "<file filename=\"a\">QUE=<file filename=\"b\">QUI=<file filename=\"c\">QUM=</file>",
       {{"a", "QUE="}, {"b", "QUI="}, {"c", "QUM="}}},
      {"a marker inside a text ends it",
       "<file filename=\"a\">QU<file filename=\"b\">JD</file>",
       {{"a", "QU"}, {"b", "JD"}}},
      {"no end tag at all: the last text runs to the end",
       "<file filename=\"a\">QUJD<file filename=\"b\">QUI=",
       {{"a", "QUJD"}, {"b", "QUI="}}},
      {"a \"<\" that starts neither stays in the text",
       "<file filename=\"a\">QU<fil</fi <File filename=\"x\">JD</file>",
       {{"a", "QU<fil</fi <File filename=\"x\">JD"}}},
      {"a marker cut short by the end stays in the text",
       "<file filename=\"a\">QUJD<file filenam",
       {{"a", "QUJD<file filenam"}}},
      {"a marker inside a name is a part of the name",
       "<file filename=\"a<file filename=\">QUJD</file>",
       {{"a<file filename=", "QUJD"}}},
      {"names that begin with NUL are skipped, and no far quote is needed",
       "<file filename=X\0<file filename=X\0<file filename=\"a\">QUJD"s,
       {{"a", "QUJD"}}},
      Chain(1000),
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.package), c.records) << c.what;
}

}  // namespace
}  // namespace dovurur
