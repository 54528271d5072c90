// The message catalog: every text in both languages, and the core speaking
// the one it is asked for.
#include "conversion/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/file_system_memory.h"
#include "test_support.h"

namespace dovurur {
namespace {

using testing::Encode;
using testing::Record;
using testing::RecordingHost;

bool Ascii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::set<std::string> Arguments(const std::string& text) {
  std::set<std::string> found;
  static const std::regex argument(R"(\{\d\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), argument);
       it != std::sregex_iterator(); ++it)
    found.insert(it->str());
  return found;
}

std::vector<msg::Entry> Entries() {
  std::size_t size = 0;
  const msg::Entry* entries = msg::Catalog(size);
  return std::vector<msg::Entry>(entries, entries + size);
}

// Each text has its English: taking the same arguments, ending in a line
// feed where the key does, plain ASCII where a terminal may show it (all
// but the page's own texts).
TEST(MessagesTest, EveryTextHasItsEnglish) {
  std::set<std::string> keys;
  for (const msg::Entry& entry : Entries()) {
    const std::string key = entry.key, english = entry.english;
    SCOPED_TRACE(key);
    EXPECT_TRUE(keys.insert(key).second) << "a key twice";
    EXPECT_FALSE(english.empty());
    if (entry.page == nullptr) EXPECT_TRUE(Ascii(english)) << english;
    EXPECT_EQ(Arguments(key), Arguments(english));
    EXPECT_EQ(key.back() == '\n', english.back() == '\n');
    EXPECT_STREQ(msg::Text(entry.key, msg::Language::kChinese), entry.key);
    // Found by its text too, not only by the constant's address.
    EXPECT_EQ(msg::Text(key.c_str(), msg::Language::kEnglish), english);
  }
  EXPECT_GE(keys.size(), 30u);
  EXPECT_STREQ(msg::Text("not in the catalog", msg::Language::kEnglish), "not in the catalog");
}

TEST(MessagesTest, FormatPutsEachArgumentWhereTheLanguageHasIt) {
  struct Case {
    const char* key;
    msg::Language language;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {msg::kRecordsOf, msg::Language::kEnglish, {"2", "9"}, "2 of 9 records"},
      {msg::kRecordsOf, msg::Language::kChinese, {"2", "9"}, "9个记录中的2个"},
      {msg::kCodePageHint,
       msg::Language::kEnglish,
       {"65001"},
       "stored names look like code page 65001: try --codepage 65001"},
      {msg::kNotThroughLink,
       msg::Language::kEnglish,
       {"a/{1}"},
       "not written through the link a/{1}"},
      {msg::kItsEnd, msg::Language::kEnglish, {}, "its end"},
  };
  for (const Case& c : cases) {
    std::string got;
    switch (c.args.size()) {
      case 0:
        got = msg::Format(c.key, c.language, {});
        break;
      case 1:
        got = msg::Format(c.key, c.language, {c.args[0]});
        break;
      default:
        got = msg::Format(c.key, c.language, {c.args[0], c.args[1]});
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST(MessagesTest, OnlyAChineseLocaleGetsTheWindowsTexts) {
  const std::pair<const char*, msg::Language> cases[] = {
      {"zh_CN.UTF-8", msg::Language::kChinese},
      {"zh_TW.Big5", msg::Language::kChinese},
      {"zh", msg::Language::kChinese},
      {"en_US.UTF-8", msg::Language::kEnglish},
      {"C", msg::Language::kEnglish},
      {"C.UTF-8", msg::Language::kEnglish},
      {"POSIX", msg::Language::kEnglish},
      {"z", msg::Language::kEnglish},
      {"", msg::Language::kEnglish},
      {nullptr, msg::Language::kEnglish},
  };
  for (const auto& [locale, language] : cases)
    EXPECT_EQ(msg::LanguageOfLocale(locale), language) << (locale ? locale : "(none)");
}

TEST(MessagesTest, TheJsonHoldsEveryTextInBothLanguages) {
  const std::string json = msg::CatalogJson();
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
  for (const msg::Entry& entry : Entries()) {
    std::string key = entry.key, english = entry.english;
    for (std::string* text : {&key, &english}) {
      std::size_t at;
      while ((at = text->find('\n')) != std::string::npos) text->replace(at, 1, "\\n");
    }
    const std::string page =
        entry.page == nullptr ? "" : std::string(",\"page\":\"") + entry.page + "\"";
    EXPECT_NE(json.find("\"" + key + "\":{\"zh\":\"" + key + "\",\"en\":\"" + english + "\"" +
                        page + "}"),
              std::string::npos)
        << key;
  }
}

// The page asks for its own texts by name: one name each, a JavaScript
// identifier, none for a text of the core (whose lines the page shows as
// the core wrote them).
TEST(MessagesTest, ThePageNamesEachOfItsTexts) {
  std::set<std::string> names;
  static const std::regex identifier("[a-z][A-Za-z]*");
  const std::vector<msg::Entry> entries = Entries();
  for (const msg::Entry& entry : entries) {
    if (entry.page == nullptr) continue;
    SCOPED_TRACE(entry.key);
    EXPECT_TRUE(names.insert(entry.page).second) << "a name twice: " << entry.page;
    EXPECT_TRUE(std::regex_match(entry.page, identifier)) << entry.page;
  }
  EXPECT_GE(names.size(), 30u);
  for (const char* core : {msg::kConversionDone, msg::kNotAPackage, msg::kReadFailed}) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const msg::Entry& e) { return e.key == core; });
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(found->page, nullptr) << core;
  }
}

// The same run in each language says the same lines; in English no line
// holds anything past ASCII when the names do not.
TEST(MessagesTest, TheCoreSpeaksTheLanguageItIsGiven) {
  const std::string package = Record("a.bin", Encode("A")) + Record("../up", Encode("U")) +
                              Record("list.xml", Encode("<f Name=\"x\" FileName=\"gone\"/>"));
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> warnings;
  for (msg::Language language : {msg::Language::kChinese, msg::Language::kEnglish}) {
    fs::MemoryFileSystem disk;
    ASSERT_TRUE(disk.PutFile("p.ffl", package));
    ConversionOptions options;
    options.language = language;
    RecordingHost host;
    std::string folder = "out";
    RunConversion(host, disk, "p.ffl", folder, options);
    runs.push_back(host.Lines());
    warnings.insert(warnings.end(), host.warnings.begin(), host.warnings.end());
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(runs[0].back(), std::string(msg::kTargetFolder) + "out" + fs::kSeparator);
  for (const std::string& line : runs[1]) EXPECT_TRUE(Ascii(line)) << line;
  EXPECT_EQ(runs[1].back(), std::string("Target folder: out") + fs::kSeparator);
  EXPECT_EQ(warnings, std::vector<std::string>{});
}

// A folder that a file holds: the window goes on and fails each file; a host
// that asks to end there hears one report and nothing after it.
TEST(MessagesTest, AnUnusableFolderEndsTheRunWhereTheHostAsks) {
  for (bool end : {false, true}) {
    SCOPED_TRACE(end);
    fs::MemoryFileSystem disk;
    ASSERT_TRUE(disk.PutFile("p.ffl", Record("a.bin", Encode("A")) + Record("b.bin", Encode("B"))));
    ASSERT_TRUE(disk.PutFile("out", "a file"));
    ConversionOptions options;
    options.endAtUnusableFolder = end;
    RecordingHost host;
    std::string folder = "out";
    RunConversion(host, disk, "p.ffl", folder, options);
    const std::string f = "out" + std::string(1, fs::kSeparator);
    if (end) {
      EXPECT_EQ(host.Lines(), std::vector<std::string>{f});
      EXPECT_EQ(host.warnings, std::vector<std::string>{msg::kFolderNotMade + f + "\n"});
      ASSERT_EQ(host.causes.size(), 1u);
      EXPECT_NE(host.causes[0].error, 0);
    } else {
      const std::vector<std::string> lines = host.Lines();
      EXPECT_EQ(
          std::count_if(lines.begin(), lines.end(),
                        [](const std::string& l) { return l.rfind(msg::kWriteFailed, 0) == 0; }),
          2);
      EXPECT_EQ(lines.back(), msg::kTargetFolder + f);
    }
  }
}

}  // namespace
}  // namespace dovurur
