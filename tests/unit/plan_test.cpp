/*
 * Tests PlanConversion, which works out from a package's bytes what each record would be named and
 * how large it would be. Package and List build packages in which list.xml records map display
 * names to stored names, and the Cases table gives each record's final name under exact and
 * ignore-case rules. ExpectThePlanIsTheRun converts the same package for real into a temporary
 * folder. It then checks that the plan's log, warnings, causes and files match that run. Other
 * tests cover system name limits, case-only renames, long chains of folder renames, text sizes,
 * code pages and the path helpers.
 */
#include "conversion/plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "conversion/conversion.h"
#include "test_support.h"

namespace dovurur {
namespace {

using testing::Encode;
using testing::ReadBytes;
using testing::Record;
using testing::RecordingHost;
using testing::TempDir;
using testing::WriteBytes;
using Names = std::vector<std::string>;

// One record to store: its name as written in the package, and its raw bytes, which Package passes
// through Encode.
struct Stored {
  std::string name;
  std::string bytes;
};

// Keeps the given order, which matters: in the cases below a later record with the same name, and
// the last list.xml, are the ones that count.
std::string Package(const std::vector<Stored>& records) {
  std::string out = "<package>\r\n";
  for (const Stored& r : records) out += Record(r.name, Encode(r.bytes));
  return out + "</package>\r\n";
}

// Each <f> entry renames the stored name on its right to the display name on its left plus ".gif".
// Names are inserted as they are, with no escaping, so cases can hold characters such as "|".
std::string List(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out = "<list>\r\n";
  for (const auto& [display, stored] : pairs)
    out += "<f Name=\"" + display + "\" FileName=\"" + stored + "\"/>\r\n";
  return out + "</list>\r\n";
}

// Final names with "/" between folders, as the table writes them.
Names FinalNames(const std::vector<PlannedRecord>& plan) {
  Names out;
  for (const PlannedRecord& r : plan) {
    std::string name = r.finalName;
    // Where the separator is already "/", this loop changes nothing.
    for (char& c : name) {
      if (c == fs::kSeparator) c = '/';
    }
    out.push_back(name);
  }
  return out;
}

// The files (not folders) below a folder, "/" between parts, sorted.
Names FilesBelow(const testing::stdfs::path& root) {
  Names out;
  // Only regular files are collected, so the folders a run creates on the way are not compared.
  for (auto& e : testing::stdfs::recursive_directory_iterator(root)) {
    if (e.is_regular_file())
      out.push_back(testing::stdfs::relative(e.path(), root).generic_u8string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// exact and ignoreCase run in step with records: entry i is record i's final name, or empty when
// that record ends up with no file of its own.
struct Case {
  const char* what;
  std::vector<Stored> records;
  Names exact;       // final name of each record where names differ in case
  Names ignoreCase;  // where they do not
};

// GivesTheDisplayNameThatActs takes entry 3 by index, so the order of the cases must stay as it
// is.
const std::vector<Case>& Cases() {
  // Traces from the display-name case: f.bin becomes f1.gif, and the next pair names f1.gif, so it
  // moves on to f2.gif. e.bin, listed twice, keeps the first name, e1.gif. h.bin keeps its own
  // name because g.bin already took same.gif. Under ignore-case rules Case.bin and case.bin are
  // one file, so the first loses its name, and the later list.xml's low pair renames the survivor.
  static const std::vector<Case> cases = {
      {"subfolders, and a folder renamed with what it holds",
       {{"sub/a.bin", "A"},
        {"sub\\b.bin", "B"},
        {"deep/c.bin", "C"},
        {"list.xml", List({{"x\\y", "sub/a.bin"}, {"top", "sub\\b.bin"}, {"moved", "deep"}})}},
       {"x/y.gif", "top.gif", "moved.gif/c.bin", "list.xml"},
       {"x/y.gif", "top.gif", "moved.gif/c.bin", "list.xml"}},
      {"duplicate stored names: the last record's bytes stay",
       {{"a.bin", "first"}, {"a.bin", "second"}, {"list.xml", List({{"A", "a.bin"}})}},
       {"", "A.gif", "list.xml"},
       {"", "A.gif", "list.xml"}},
      {"several name lists: the last one written is read",
       {{"list.xml", List({{"one", "a.bin"}})},
        {"a.bin", "a"},
        {"list.xml", List({{"two", "a.bin"}, {"lst", "list.xml"}})}},
       {"", "two.gif", "lst.gif"},
       {"", "two.gif", "lst.gif"}},
      {"empty and unsafe display names, several pairs for one file",
       {{"a.bin", "a"},
        {"b.bin", "b"},
        {"c.bin", "c"},
        {"d.bin", "d"},
        {"e.bin", "e"},
        {"f.bin", "f"},
        {"g.bin", "g"},
        {"h.bin", "h"},
        {"list.xml", List({{"", "a.bin"},
                           {"bad:name", "b.bin"},
                           {"../up", "c.bin"},
                           {"x|y", "d.bin"},
                           {"d2", "d.bin"},
                           {"e1", "e.bin"},
                           {"e2", "e.bin"},
                           {"f1", "f.bin"},
                           {"f2", "f1.gif"},
                           {"same", "g.bin"},
                           {"same", "h.bin"},
                           {"gone", "missing.bin"},
                           {"gone", "../a.bin"}})}},
       {".gif", "b.bin", "c.bin", "d2.gif", "e1.gif", "f2.gif", "same.gif", "h.bin", "list.xml"},
       {".gif", "b.bin", "c.bin", "d2.gif", "e1.gif", "f2.gif", "same.gif", "h.bin", "list.xml"}},
      {"refused and unwritable stored names",
       {{"../evil", "x"},
        {"f", "file"},
        {"f/g", "under a file"},
        {"d/e", "in a folder"},
        {"d", "a folder's name"},
        {"con.txt", "device"}},
       {"", "f", "", "d/e", "", ""},
       {"", "f", "", "d/e", "", ""}},
      {"a folder renamed into itself, and a folder kept as first spelled",
       {{"sub/a", "A"}, {"Dir/b", "B"}, {"dir/c", "C"}, {"list.xml", List({{"sub/in", "sub"}})}},
       {"sub/a", "Dir/b", "dir/c", "list.xml"},
       {"sub/a", "Dir/b", "Dir/c", "list.xml"}},
      {"names that differ in case only",
       {{"Case.bin", "1"},
        {"case.bin", "2"},
        {"Dir/a", "a"},
        {"dir/b", "b"},
        {"\xC3\x84.bin", "A umlaut"},
        {"\xC3\xA4.bin", "a umlaut"},
        {"LIST.XML", List({{"up", "CASE.BIN"}})},
        {"list.xml", List({{"low", "case.bin"}, {"Sub", "DIR"}})}},
       {"Case.bin", "low.gif", "Dir/a", "dir/b", "\xC3\x84.bin", "\xC3\xA4.bin", "LIST.XML",
        "list.xml"},
       {"", "low.gif", "Sub.gif/a", "Sub.gif/b", "", "\xC3\xA4.bin", "", "list.xml"}},
  };
  return cases;
}

TEST(PlanConversion, FollowsTheRunUnderEitherCaseRule) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const std::string package = Package(c.records);
    // The same package is planned under both case rules; code page 65001 is UTF-8, so stored names
    // keep their bytes.
    for (fs::NameCase names : {fs::NameCase::kExact, fs::NameCase::kIgnoreCase}) {
      PlanOptions options;
      options.codePage = 65001;
      options.rules.names = names;
      std::vector<PlannedRecord> plan = PlanConversion(package.data(), package.size(), options);
      // The plan has one entry per record, in package order, even for records that end with no
      // file, so index i lines up with records[i].
      ASSERT_EQ(plan.size(), c.records.size());
      for (std::size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].storedName, c.records[i].name);
        EXPECT_EQ(plan[i].size, c.records[i].bytes.size());
      }
      EXPECT_EQ(FinalNames(plan), names == fs::NameCase::kExact ? c.exact : c.ignoreCase);
    }
  }
}

// The plan under this system's rules against a real run into an empty
// folder: the same log, warnings and causes line for line, and each
// record's bytes under its final name, with its size.
void ExpectThePlanIsTheRun(const std::vector<Stored>& records, bool troubled) {
  TempDir dir;
  const std::string package = Package(records);
  WriteBytes(dir / "p.ffl", package);
  RecordingHost real;
  std::string folder = dir / "out";
  ConversionOptions conversion;
  conversion.codePage = 65001;
  RunConversion(real, testing::Disk(), dir / "p.ffl", folder, conversion);

  RecordingHost dry;
  PlanOptions options;
  options.codePage = 65001;
  options.outputFolder = dir / "out";
  // The dry plan gets the same package path and output folder as the real run, so the two hosts'
  // logs can be compared line for line.
  std::vector<PlannedRecord> plan =
      PlanConversion(dry, dir / "p.ffl", package.data(), package.size(), options);
  EXPECT_EQ(dry.Lines(), real.Lines());
  EXPECT_EQ(dry.warnings, real.warnings);
  ASSERT_EQ(dry.causes.size(), real.causes.size());
#ifndef _WIN32  // Wine says a name too long is not there; Windows says it is too long
  for (std::size_t i = 0; i < dry.causes.size(); ++i)
    EXPECT_EQ(dry.causes[i].error, real.causes[i].error) << i;
#endif
  // A failure line or any warning shows that a troubled case really met trouble; cases passed as
  // untroubled are not checked for this.
  const bool failed = std::any_of(real.log.begin(), real.log.end(), [](const testing::Logged& l) {
    return l.kind == LogKind::kFailure;
  });
  if (troubled) {
    EXPECT_TRUE(failed || !real.warnings.empty()) << "a case that goes well tells nothing";
  }
  Names planned;
  ASSERT_EQ(plan.size(), records.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(plan[i].size, records[i].bytes.size());
    // A record with no final name left no file of its own, so it is kept out of both the byte
    // check and the list of planned files.
    if (plan[i].finalName.empty()) continue;
    planned.push_back(testing::P(plan[i].finalName).generic_u8string());
    EXPECT_EQ(ReadBytes(folder + plan[i].finalName), records[i].bytes) << plan[i].finalName;
  }
  std::sort(planned.begin(), planned.end());
  // The planned names must equal the files on disk exactly, so a run that writes any extra file
  // fails here too.
  EXPECT_EQ(FilesBelow(testing::P(folder)), planned);
}

TEST(PlanConversion, AgreesWithARealRun) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    ExpectThePlanIsTheRun(c.records, false);
  }
}

// Packages the listing once got wrong: each converts with failure lines or
// warnings, which the dry run must say just as the real one does.
TEST(PlanConversion, SaysWhatARealRunSaysLineForLine) {
  // 300 is past the 255 that the Linux and Windows rules accept for one name part, as
  // RefusesWhatEachSystemRefuses shows.
  const std::string longName(300, 'n');
  const struct {
    const char* what;
    std::vector<Stored> records;
  } cases[] = {
      {"no name list", {{"a.bin", "A"}}},
      {"two display names alike",
       {{"a.bin", "A"},
        {"b.bin", "B"},
        {"list.xml", List({{"same", "a.bin"}, {"same", "b.bin"}})}}},
      {"a file listed twice",
       {{"a.bin", "A"}, {"list.xml", List({{"one", "a.bin"}, {"two", "a.bin"}})}}},
      {"a listed file that is missing", {{"list.xml", List({{"gone", "none.bin"}})}}},
      {"a stored name longer than a name can be",
       {{longName, "L"}, {"ok.bin", "O"}, {"list.xml", List({{"x", longName}})}}},
      {"a display name longer than a name can be",
       {{"a.bin", "A"}, {"list.xml", List({{longName, "a.bin"}})}}},
      {"a folder longer than a name can be", {{longName + "/a.bin", "A"}}},
      {"a file where a folder is wanted",
       {{"d", "D"}, {"d/a.bin", "A"}, {"list.xml", List({{"d/x", "d"}})}}},
  };
  // Emscripten's files take names of any length (and its folder listing
  // cuts them at 255 bytes): the long ones tell nothing there.
  const bool bounded = fs::NameRules::System().partMax != 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Long-name cases are picked out by the word "longer" in their label, so that word must stay
    // in those labels and out of all the others.
    if (!bounded && std::string(c.what).find("longer") != std::string::npos) continue;
    ExpectThePlanIsTheRun(c.records, true);
  }
}

// The dry tree refuses what the system it stands for refuses: a name's
// length counted as that system counts it, and Windows' own names.
TEST(PlanConversion, RefusesWhatEachSystemRefuses) {
  const std::string chinese85 = [] {
    std::string s;
    for (int i = 0; i < 85; ++i) s += "\xE7\xAC\x91";  // 255 bytes, 85 UTF-16 units
    return s;
  }();
  const std::string chinese86 = chinese85 + "\xE7\xAC\x91";  // 258 bytes, 86 units
  const std::string package = Package({{chinese85, "a"},
                                       {chinese86, "b"},
                                       {std::string(255, 'x'), "c"},
                                       {std::string(256, 'y'), "d"},
                                       {"Case.bin", "e"},
                                       {"case.BIN", "f"}});
  PlanOptions options;
  options.codePage = 65001;
  options.rules = fs::NameRules::Linux();
  std::vector<PlannedRecord> linux = PlanConversion(package.data(), package.size(), options);
  options.rules = fs::NameRules::Windows();
  std::vector<PlannedRecord> windows = PlanConversion(package.data(), package.size(), options);
  ASSERT_EQ(linux.size(), 6u);
  ASSERT_EQ(windows.size(), 6u);
  // Linux rules count bytes, so the 258-byte name fails and 255 x's pass; Windows rules count
  // UTF-16 units, so 86 units pass there; 256 y's fail under both.
  const bool linuxFailed[] = {false, true, false, true, false, false};
  const bool windowsFailed[] = {false, false, false, true, false, false};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(linux[i].failed, linuxFailed[i]) << i;
    EXPECT_EQ(windows[i].failed, windowsFailed[i]) << i;
  }
  // Linux rules tell names apart by case, so Case.bin and case.BIN are two files; Windows rules
  // take them as one.
  EXPECT_EQ(linux[4].finalName, "Case.bin");
  EXPECT_EQ(linux[5].finalName, "case.BIN");
  EXPECT_EQ(windows[4].finalName, "") << "written over by the next record";
  EXPECT_EQ(windows[5].finalName, "case.BIN");
}

// Windows gives a name that changes in case only its new spelling (Wine keeps
// the old one, so no run under Wine can check this).
TEST(PlanConversion, ARenameInCaseOnlyTakesTheNewSpelling) {
  const std::string package =
      Package({{"x.gif", "x"}, {"list.xml", List({{"X", "x.gif"}, {"Y", "X.GIF"}})}});
  for (fs::NameCase names : {fs::NameCase::kExact, fs::NameCase::kIgnoreCase}) {
    PlanOptions options;
    options.rules.names = names;
    std::vector<PlannedRecord> plan = PlanConversion(package.data(), package.size(), options);
    // x.gif first becomes X.gif; the pair naming X.GIF matches it only when case is ignored, which
    // moves it on to Y.gif.
    EXPECT_EQ(FinalNames(plan),
              (Names{names == fs::NameCase::kExact ? "X.gif" : "Y.gif", "list.xml"}));
    // The rename in case only, alone.
    const std::string alone = Package({{"x.gif", "x"}, {"list.xml", List({{"X", "x.gif"}})}});
    plan = PlanConversion(alone.data(), alone.size(), options);
    EXPECT_EQ(FinalNames(plan), (Names{"X.gif", "list.xml"}));
  }
}

TEST(PlanConversion, GivesTheDisplayNameThatActs) {
  // Entry 3 has nine records, a.bin to h.bin and then list.xml, which line up with the nine
  // expected entries below.
  const Case& c = Cases()[3];
  const std::string package = Package(c.records);
  PlanOptions options;
  options.codePage = 65001;
  std::vector<PlannedRecord> plan = PlanConversion(package.data(), package.size(), options);
  struct Shown {
    std::string display;
    bool refused;
  };
  // displayName is the pair that took effect. For d.bin, x|y is refused and d2 acts, so d2 shows
  // with no refusal. b.bin and c.bin show their refused names with displayRefused set. a.bin's
  // empty display name is reported as empty and not refused, and list.xml has none.
  const Shown expected[] = {{"", false},     {"bad:name", true}, {"../up", true},
                            {"d2", false},   {"e1", false},      {"f2", false},
                            {"same", false}, {"same", false},    {"", false}};
  ASSERT_EQ(plan.size(), std::size(expected));
  for (std::size_t i = 0; i < plan.size(); ++i) {
    SCOPED_TRACE(plan[i].storedName);
    EXPECT_EQ(plan[i].displayName, expected[i].display);
    EXPECT_EQ(plan[i].displayRefused, expected[i].refused);
    // The stored names themselves are all accepted, whatever became of their display names.
    EXPECT_FALSE(plan[i].refused);
  }
}

// A folder of many files renamed again and again, between the top and a
// subfolder and at last back to its first new name, ends up under the last
// name with everything it holds.
struct Chain {
  std::string package;
  Names finalNames;  // "/" between parts
};

// d is renamed in turn to a0, s/a1, a2, s/a3 and so on, alternating between the top and subfolder
// s, each pair naming the previous step's .gif name. A last pair moves it back to a0, so every
// file ends under a0.gif.
Chain RenameChain(int files, int renames) {
  std::vector<Stored> records;
  Chain chain;
  for (int i = 0; i < files; ++i) records.push_back({"d/f" + std::to_string(i), "x"});
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string from = "d";
  std::string display;
  for (int i = 0; i < renames; ++i) {
    display = (i % 2 ? "s/a" : "a") + std::to_string(i);
    pairs.emplace_back(display, from);
    from = display + ".gif";
  }
  pairs.emplace_back("a0", from);
  from = "a0.gif";
  records.push_back({"list.xml", List(pairs)});
  chain.package = Package(records);
  for (int i = 0; i < files; ++i) chain.finalNames.push_back(from + "/f" + std::to_string(i));
  chain.finalNames.push_back("list.xml");
  return chain;
}

TEST(PlanConversion, ALongChainOfFolderRenamesEndsUnderTheLastName) {
  const Chain chain = RenameChain(2000, 2000);
  // Checks the builder before planning: file 0 must be expected under a0.gif.
  ASSERT_EQ(chain.finalNames.front(), "a0.gif/f0");
  for (fs::NameCase names : {fs::NameCase::kExact, fs::NameCase::kIgnoreCase}) {
    PlanOptions options;
    options.rules.names = names;
    const std::vector<PlannedRecord> plan =
        PlanConversion(chain.package.data(), chain.package.size(), options);
    EXPECT_EQ(FinalNames(plan), chain.finalNames);
  }
}

// A text without an end tag ends at the next record: sizes are each record's own.
TEST(PlanConversion, SizesEndWhereEachRecordsTextEnds) {
  // QUJD, QUI= and QQ== decode to 3, 2 and 1 bytes; the CRLF between the first text and the next
  // marker adds nothing to the first size.
  const std::string package =
      "<file filename=\"a\">QUJD\r\n<file filename=\"b\">QUI=<file filename=\"c\">QQ==</file>";
  const std::vector<PlannedRecord> plan = PlanConversion(package.data(), package.size());
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].size, 3u);
  EXPECT_EQ(plan[1].size, 2u);
  EXPECT_EQ(plan[2].size, 1u);
}

TEST(PlanConversion, ReadsStoredNamesWithTheCodePage) {
  // The records are written with no <package> wrapper. The first stored name's bytes are read
  // through code page 936 into the name expected below, and ../x is refused and gets no final
  // name.
  const std::string package = Record("\xC4\xE3\xBA\xC3.txt", Encode("note")) + Record("../x", "");
  PlanOptions options;
  options.codePage = 936;
  std::vector<PlannedRecord> plan = PlanConversion(package.data(), package.size(), options);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].storedName, "你好.txt");
  EXPECT_EQ(plan[0].finalName, "你好.txt");
  EXPECT_TRUE(plan[1].refused);
  EXPECT_EQ(plan[1].finalName, "");
}

TEST(NameRules, RelativePathAndTargetName) {
  // Both separators become the platform's own; a name that climbs with ".." or is empty is refused
  // with nullopt.
  EXPECT_EQ(SafeRelativePath("a\\b/c"),
            std::string("a") + fs::kSeparator + "b" + fs::kSeparator + "c");
  EXPECT_EQ(SafeRelativePath("../a"), std::nullopt);
  EXPECT_EQ(SafeRelativePath(""), std::nullopt);
  EXPECT_EQ(GifFileName(""), ".gif");
  // ".gif" is appended even to a name that already ends in it.
  EXPECT_EQ(GifFileName("x.gif"), "x.gif.gif");
  const std::string sep(1, fs::kSeparator);
  // FoldersFor lists each parent folder, shortest first, and none for a bare name.
  EXPECT_EQ(FoldersFor("a" + sep + "b" + sep + "c"), (Names{"a", "a" + sep + "b"}));
  EXPECT_EQ(FoldersFor("c"), Names{});
}

}  // namespace
}  // namespace dovurur
