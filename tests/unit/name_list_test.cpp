/*
 * Checks ReadNameList, which scans XML-like text for Name and FileName attributes and returns one
 * pair for each file that has a display name. Each case gives its text and the pairs expected, in
 * order, covering quoting, white space, comments, references, cut or odd bytes, and long runs of
 * ampersands.
 */
#include "conversion/name_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dovurur {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;  // fileName, displayName

// Reduces each result to a (fileName, displayName) pair, keeping the reader's order.
Pairs Read(const std::string& xml) {
  Pairs out;
  for (auto& p : ReadNameList(xml.data(), xml.size())) out.emplace_back(p.fileName, p.displayName);
  return out;
}

struct Layout {
  const char* what;
  std::string xml;
  Pairs pairs;
};

TEST(ReadNameList, PairsEachFileWithItsOwnDisplayName) {
  // Across tags, the most recent Name pairs with the next FileName and is used once: "all" on List
  // yields to "one", and 2.dat after it gets no pair. Within a tag, order does not matter and the
  // first of a repeated attribute counts. A numeric reference that is too long, names no
  // character, or has no digits stays as written, as do "&bogus;" and "&#0;".
  const Layout layouts[] = {
      {"Name before FileName",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<List>\r\n"
       "<Item Name=\"one\" FileName=\"1.dat\"/>\r\n<Item Name=\"two\" "
       "FileName=\"2.dat\"/>\r\n</List>",
       {{"1.dat", "one"}, {"2.dat", "two"}}},
      {"FileName before Name",
       "<List><Item FileName=\"1.dat\" Name=\"one\"/><Item FileName=\"2.dat\" "
       "Name=\"two\"/></List>",
       {{"1.dat", "one"}, {"2.dat", "two"}}},
      {"a stray Name on the root",
       "<List Name=\"all\"><Item Name=\"one\" FileName=\"1.dat\"/><Item "
       "FileName=\"2.dat\"/></List>",
       {{"1.dat", "one"}}},
      {"DisplayName is no Name",
       "<Item DisplayName=\"x\" FileName=\"1.dat\" Name=\"one\"/><Item DisplayName=\"y\" "
       "FileName=\"2.dat\"/>",
       {{"1.dat", "one"}}},
      {"a Name on a parent element",
       "<Group Name=\"one\"><File FileName=\"1.dat\"/><File FileName=\"2.dat\"/></Group>"
       "<Group Name=\"two\"><File FileName=\"3.dat\"/></Group>",
       {{"1.dat", "one"}, {"3.dat", "two"}}},
      {"single quotes and white space around =",
       "<Item Name = 'one' FileName\t=\r\n'1.dat' />",
       {{"1.dat", "one"}}},
      {"references",
       "<Item Name=\"a&amp;b &lt;&gt; &quot;q&quot; &apos;s&apos; &#20013;&#x6587; &bogus; &#0;\" "
       "FileName=\"x&amp;y\"/>",
       {{"x&y", "a&b <> \"q\" 's' \xE4\xB8\xAD\xE6\x96\x87 &bogus; &#0;"}}},
      {"a quoted > does not end the tag",
       "<Item Name=\"a>b\" FileName=\"1.dat\"/>",
       {{"1.dat", "a>b"}}},
      {"comments are skipped",
       "<!-- <Item Name=\"no\" FileName=\"no.dat\"/> --><Item Name=\"yes\" FileName=\"yes.dat\"/>",
       {{"yes.dat", "yes"}}},
      {"attributes must follow white space",
       "<Item x=\"1\"Name=\"no\" FileName=\"1.dat\"/><ItemName=\"no\" FileName=\"2.dat\"/>",
       {}},
      {"empty values are still pairs", "<Item Name=\"\" FileName=\"\"/>", {{"", ""}}},
      {"no closing quote runs to the end",
       "<Item Name=\"one\" FileName=\"1.dat",
       {{"1.dat", "one"}}},
      {"a zero byte cuts a value",
       std::string("<Item Name=\"o\0ne\" FileName=\"1.dat\"/>", 35),
       {{"1.dat", "o"}}},
      {"invalid UTF-8 becomes U+FFFD",
       "<Item Name=\"a\xFF\" FileName=\"1.dat\"/>",
       {{"1.dat", "a\xEF\xBF\xBD"}}},
      {"UTF-16 text has no tags to read",
       std::string("<\0I\0 \0N\0a\0m\0e\0=\0\"\0x\0\"\0", 22),
       {}},
      {"the first of a repeated attribute counts",
       "<Item Name=\"one\" Name=\"two\" FileName=\"1.dat\" FileName=\"2.dat\"/>",
       {{"1.dat", "one"}}},
      {"numeric references at their edges",
       "<Item Name=\"&#x10FFFF;&#x10000;&#xfe;&#XFF;&#x0010FFFF;&#65;&#xFFFD;\" FileName=\"1\"/>",
       {{"1",
         "\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\xC3\xBE\xC3\xBF\xF4\x8F\xBF\xBF"
         "A\xEF\xBF\xBD"}}},
      {"numeric references that name no character stay as written",
       "<Item Name=\"&#x110000;&#xD800;&#xDFFF;&#x000010FFFF;&#x;&#12a;\" FileName=\"1\"/>",
       {{"1", "&#x110000;&#xD800;&#xDFFF;&#x000010FFFF;&#x;&#12a;"}}},
      {"empty", "", {}},
  };
  // The case's description names any layout that fails.
  for (const auto& l : layouts) EXPECT_EQ(Read(l.xml), l.pairs) << l.what;
}

// A reference's ";" is looked for within its longest length only.
TEST(ReadNameList, LongRunsOfAmpersandsStayAsWritten) {
  // Each of the 10,000 ampersands starts a reference whose ";" is never found in reach, so the
  // whole run must come through unchanged.
  const std::string run(10000, '&');
  // "&gt" without its ";" at the value's end stays as written, while "&lt;;" decodes to "<;". A
  // run may also end the text with no closing quote.
  const Layout layouts[] = {
      {"a run alone", "<f Name=\"" + run + "\" FileName=\"1\"/>", {{"1", run}}},
      {"a run, then references, the last one cut by the value's end",
       "<f Name=\"" + run + "&amp;&#65;&#x42;&gt\" FileName=\"" + run + "&lt;;\"/>",
       {{run + "<;", run + "&AB&gt"}}},
      {"a run that ends the list", "<f FileName=\"1\" Name=\"" + run, {{"1", run}}},
      {"references at their longest, after a run",
       "<f Name=\"&&#x0010FFFF;&#00065536;\" FileName=\"&&&#x00000041;\"/>",
       {{"&&A", "&\xF4\x8F\xBF\xBF\xF0\x90\x80\x80"}}},
  };
  for (const auto& l : layouts) EXPECT_EQ(Read(l.xml), l.pairs) << l.what;
}

}  // namespace
}  // namespace dovurur
