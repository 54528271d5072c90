/*
 * Runs the conversion steps against a real temporary folder and checks exactly what a user would
 * see. RunConversion first checks its two paths, then extracts the package's records with
 * ExtractPackage, then renames the written files through RenameFromList, sending log lines and
 * warnings to a host. Fixture ties one package path and one output folder to a RecordingHost and
 * to options. The tests compare exact log lines, warning texts, recorded error causes and the
 * resulting file tree. The cases cover quirks of the record format, unsafe names, code page
 * conversion, existing files, cancellation and CreateFolderTree on paths it cannot cut further.
 */
#include "conversion/conversion.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conversion/base64/base64.h"
#include "conversion/messages.h"
#include "test_support.h"

namespace dovurur {
namespace {

using namespace testing;

// Expected paths are joined with the platform's own separator, so they match the paths the code
// under test builds.
constexpr char kSep = fs::kSeparator;

// A package and a folder in one temporary place, and a run over them.
struct Fixture {
  // Members are initialised in declaration order, so dir must come before the package and folder
  // paths that are built from it.
  TempDir dir;
  std::string package = dir / "pack.ffl";
  std::string folder = dir / "out";
  RecordingHost host;
  ConversionOptions options;

  // Gives the path of a name inside the output folder, which holds no trailing separator of its
  // own.
  std::string Out(const std::string& name) const { return folder + kSep + name; }
  void Run(const std::string& packageBytes) {
    WriteBytes(package, packageBytes);
    Run();
  }
  void Run() {
    // RunConversion takes the folder by non-const reference and appends a separator to it. Passing
    // a copy keeps f.folder unchanged, so that Out and later runs still work.
    std::string f = folder;
    RunConversion(host, testing::Disk(), package, f, options);
  }
  // The lines of ExtractPackage alone.
  Lines Extract(const std::string& packageBytes) {
    WriteBytes(package, packageBytes);
    // Because ExtractPackage is called alone here, the fixture makes the folder and adds the
    // trailing separator itself, as the full run would.
    CreateFolderTree(testing::Disk(), folder + kSep);
    ExtractPackage(host, testing::Disk(), package, folder + kSep, options);
    return host.Lines();
  }
};

TEST(RunConversion, ExtractsRenamesAndLogsEveryStepInOrder) {
  Fixture f;
  // The list's CRLF line ends and its non-ASCII Name must pass through both extraction and
  // renaming unchanged.
  std::string list =
      "<?xml version=\"1.0\"?>\r\n<List>\r\n"
      "  <Item Name=\"\xE7\x8C\xAB\" FileName=\"1.dat\"/>\r\n"
      "  <Item Name=\"dog\" FileName=\"2.dat\"/>\r\n</List>\r\n";
  f.Run("<?xml?><package>\r\n" + Record("1.dat", Encode("GIF89a-cat")) +
        Record("2.dat", Encode("GIF89a-dog!")) + Record("list.xml", Encode(list)) + "</package>");
  const std::string folder = f.folder + kSep;
  // The log order is: the folder, one "output file" line per record in package order, the count,
  // the list path, then the two closing lines. Each .dat is later renamed to its Name plus ".gif".
  EXPECT_EQ(f.host.Lines(),
            (Lines{folder, "output file : " + folder + "1.dat", "output file : " + folder + "2.dat",
                   "output file : " + folder + "list.xml", "文件总数：3.",
                   "xml : " + folder + "list.xml", "转换结束。", "目标文件夹：" + folder}));
  EXPECT_TRUE(f.host.warnings.empty());
  EXPECT_EQ(ListTree(f.folder), (Lines{"dog.gif", "list.xml", "\xE7\x8C\xAB.gif"}));
  EXPECT_EQ(ReadBytes(f.Out("\xE7\x8C\xAB.gif")), "GIF89a-cat");
  EXPECT_EQ(ReadBytes(f.Out("dog.gif")), "GIF89a-dog!");
  EXPECT_EQ(ReadBytes(f.Out("list.xml")), list);
}

TEST(RunConversion, TestsThePackageFirstThenTheFolder) {
  Fixture f;
  std::string empty;
  std::string folder;
  // With an empty package path the run only warns. The second call has a package but an empty
  // folder and gets the second warning. Neither call logs anything, and neither appends a
  // separator.
  RunConversion(f.host, testing::Disk(), empty, folder);
  EXPECT_EQ(f.host.warnings, (Lines{"请选择一个ffl文件。\n"}));
  RunConversion(f.host, testing::Disk(), f.package, folder);
  EXPECT_EQ(f.host.warnings, (Lines{"请选择一个ffl文件。\n", "输出目录不能为空。\n"}));
  EXPECT_TRUE(f.host.log.empty());
  EXPECT_TRUE(folder.empty());
}

TEST(RunConversion, AppendsOneSeparatorOnceAndMakesMissingLevels) {
  Fixture f;
  WriteBytes(f.package, Record("a", "QUJD"));
  // Neither x nor y exists yet, and no separator is given.
  std::string folder = f.dir / "x" + kSep + "y";
  RunConversion(f.host, testing::Disk(), f.package, folder);
  EXPECT_EQ(folder, f.dir / "x" + kSep + "y" + kSep);
  EXPECT_EQ(f.host.log.front().line, folder);
  EXPECT_EQ(ReadBytes(folder + "a"), "ABC");
  // The second run gets a folder that already ends in a separator and must not add another.
  RunConversion(f.host, testing::Disk(), f.package, folder);
  EXPECT_EQ(folder, f.dir / "x" + kSep + "y" + kSep);
}

TEST(RunConversion, AMissingPackageWarnsAndStillClosesTheRun) {
  Fixture f;
  // With no package, the run still reaches the rename step, which warns about the list, and still
  // logs its closing lines. The count line never appears because extraction never started.
  f.Run();  // no package file
  const std::string folder = f.folder + kSep;
  EXPECT_EQ(f.host.warnings, (Lines{"打开文件失败。\n", "打开list.xml文件失败。\n"}));
  EXPECT_EQ(f.host.Lines(),
            (Lines{folder, "xml : " + folder + "list.xml", "转换结束。", "目标文件夹：" + folder}));
}

// Log lines and warnings in the one order a user sees them.
class OrderedHost : public ConversionHost {
 public:
  // A single event list records the relative order of log lines and warning boxes, which
  // RecordingHost's separate lists cannot show.
  void AppendLog(const std::string& line, LogKind) override { events.push_back("log " + line); }
  void ShowWarning(const std::string& text) override { events.push_back("box " + text); }
  Lines events;
};

TEST(RunConversion, APackageThatCannotBeOpenedMakesNoFolderAndKeepsItsMessagesInOrder) {
  struct Case {
    const char* what;
    // Captureless lambdas convert to this function pointer.
    void (*prepare)(const std::string& package);
  };
  const Case cases[] = {
      {"no file", [](const std::string&) {}},
      {"a folder", [](const std::string& p) { testing::stdfs::create_directory(testing::P(p)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string package = dir / "pack.ffl";
    c.prepare(package);
    std::string folder = dir / "x" + kSep + "y";
    OrderedHost host;
    RunConversion(host, testing::Disk(), package, folder);
    // The expected lines are built after the call, from folder as RunConversion left it, with its
    // separator already appended.
    EXPECT_EQ(
        host.events,
        (Lines{"log " + folder, "box 打开文件失败。\n", "log xml : " + folder + "list.xml",
               "box 打开list.xml文件失败。\n", "log 转换结束。", "log 目标文件夹：" + folder}));
    // The folder is logged first but is never made when the package fails to open.
    EXPECT_FALSE(Exists(dir / "x"));
  }
}

TEST(RunConversion, APackageThatIsAFolderCannotBeOpened) {
  Fixture f;
  testing::stdfs::create_directory(testing::P(f.package));
  f.Run();
  ASSERT_FALSE(f.host.warnings.empty());
  EXPECT_EQ(f.host.warnings[0], "打开文件失败。\n");
}

TEST(RunConversion, ConvertingTwiceKeepsTheFirstRunsFilesAndReportsTheRenames) {
  Fixture f;
  f.Run(Record("1.dat", Encode("one")) +
        Record("list.xml", Encode("<I Name=\"a\" FileName=\"1.dat\"/>")));
  ASSERT_TRUE(f.host.warnings.empty());
  // A fresh host means the second run's log is counted alone. Run() without arguments reuses the
  // package written by the first run.
  f.host = RecordingHost();
  f.Run();
  const std::string folder = f.folder + kSep;
  EXPECT_EQ(ListTree(f.folder), (Lines{"1.dat", "a.gif", "list.xml"}));
  // The eight lines are: the folder, two output lines, the count, the list path, the rename
  // failure at index 5, and the two closing lines. The failure happens because a.gif from the
  // first run is still there.
  ASSERT_EQ(f.host.log.size(), 8u);
  EXPECT_EQ(f.host.log[5].line, "重命名失败：" + folder + "1.dat -> " + folder + "a.gif");
  EXPECT_EQ(f.host.log[5].kind, LogKind::kFailure);
}

#ifdef _WIN32
constexpr int kNotFound = 2;  // ERROR_FILE_NOT_FOUND
constexpr int kIsFolder = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int kNotFound = ENOENT;
constexpr int kIsFolder = EISDIR;
#endif

TEST(RunConversion, FailuresCarryTheSystemsError) {
  Fixture f;
  f.Run();  // no package yet
  ASSERT_EQ(f.host.causes.size(), 2u);
  EXPECT_EQ(f.host.causes[0].error, kNotFound);  // the package
  // Only a nonzero code is required for the list, since its folder was never made. It is still not
  // a name taken before the run.
  EXPECT_NE(f.host.causes[1].error, 0);          // the name list, in a folder never made
  EXPECT_FALSE(f.host.causes[1].takenBeforeRun);

  f.host = RecordingHost();
  // A folder at out/a makes writing record "a" fail. That failure is logged and carries a cause,
  // but it raises no warning box.
  testing::stdfs::create_directories(testing::P(f.Out("a")));  // a folder where a file goes
  f.Run(Record("a", Encode("x")) + Record("list.xml", Encode("<x/>")));
  EXPECT_EQ(f.host.warnings, Lines{});
  ASSERT_EQ(f.host.causes.size(), 1u);
  EXPECT_EQ(f.host.causes[0].error, kIsFolder);
  EXPECT_EQ(f.host.log[1].line, "写入文件失败：" + f.Out("a"));
}

// Renames into a folder that holds files already, with and without
// replacing: only what was there before the run is ever replaced.
TEST(RunConversion, ReplacingExistingFilesReplacesOnlyThoseFromBeforeTheRun) {
  // 1.dat and 2.dat are both named a, and 3.dat is named b. b.gif already holds "mine" before the
  // run.
  const std::string package =
      Record("1.dat", Encode("one")) + Record("2.dat", Encode("two")) +
      Record("3.dat", Encode("three")) +
      Record("list.xml", Encode("<I Name=\"a\" FileName=\"1.dat\"/><I Name=\"a\" "
                                "FileName=\"2.dat\"/><I Name=\"b\" FileName=\"3.dat\"/>"));
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    Fixture f;
    f.options.replaceExisting = replace;
    testing::stdfs::create_directories(testing::P(f.folder));
    WriteBytes(f.Out("b.gif"), "mine");
    f.Run(package);
    const std::string folder = f.folder + kSep;
    std::vector<std::string> failed;
    for (const auto& l : f.host.log)
      if (l.kind == LogKind::kFailure) failed.push_back(l.line);
    // 2.dat meets the a.gif that this run made: never replaced.
    Lines expected{"重命名失败：" + folder + "2.dat -> " + folder + "a.gif"};
    // Only with replace set does 3.dat overwrite b.gif. 2.dat always fails, because a.gif was made
    // by this same run.
    if (!replace) expected.push_back("重命名失败：" + folder + "3.dat -> " + folder + "b.gif");
    EXPECT_EQ(failed, expected);
    ASSERT_EQ(f.host.causes.size(), expected.size());
    EXPECT_TRUE(fs::IsNameTaken(f.host.causes[0].error));
    EXPECT_FALSE(f.host.causes[0].takenBeforeRun);
    if (!replace) {
      EXPECT_TRUE(fs::IsNameTaken(f.host.causes[1].error));
      EXPECT_TRUE(f.host.causes[1].takenBeforeRun);
    }
    EXPECT_EQ(ReadBytes(f.Out("a.gif")), "one");
    EXPECT_EQ(ReadBytes(f.Out("b.gif")), replace ? "three" : "mine");
    // A failed rename leaves the extracted file under its stored name.
    EXPECT_EQ(ReadBytes(f.Out("2.dat")), "two");
  }
}

TEST(RunConversion, StopsWhenCancelledLeavingNoPartialFile) {
  Fixture f;
  // Cancelling before the run starts means the 3 MiB record is stopped mid-extraction. No file is
  // left behind, and even the closing lines are never logged.
  std::atomic<bool> cancel{true};
  f.options.cancel = &cancel;
  f.Run(Record("big", Encode(std::string(3 << 20, 'x'))));
  EXPECT_EQ(ListTree(f.folder), Lines{});
  EXPECT_EQ(f.host.Lines(), (Lines{f.folder + kSep}));
}

struct RecordCase {
  const char* what;
  std::string package;
  // contents is index-aligned with files.
  Lines files;  // output files, in log order
  std::vector<std::string> contents;
};

TEST(ExtractPackage, FollowsTheRecordFormat) {
  // In "the byte after the closing quote" case, the skipped byte is Q, so "UJD" decodes: 010100
  // 001001 000011 gives 0x50, 0x90 and four dropped bits. In "QU=", Q and U give 0x41 alone.
  const RecordCase cases[] = {
      {"no marker", "just text <file> </file>", {}, {}},
      {"an empty package", "", {}, {}},
      {"upper case or two blanks make no marker",
       "<File filename=\"a\">QUJD</file><file  filename=\"b\">QUJD</file>",
       {},
       {}},
      {"the byte after the marker is skipped unseen",
       "<file filename=Xabc\">QUJD</file>",
       {"abc"},
       {"ABC"}},
      {"the byte after the closing quote is skipped unseen",
       "<file filename=\"a\"QUJD</file>",
       {"a"},
       {"P\x90"}},
      {"an empty name is skipped, the next record is not",
       Record("", "QUJD") + Record("b", "QUI="),
       {"b"},
       {"AB"}},
      {"a name cut at NUL",
       std::string("<file filename=\"ab\0c\">QUJD</file>", 33),
       {"ab"},
       {"ABC"}},
      {"a name that starts with NUL is empty",
       std::string("<file filename=\"\0c\">QUJD</file>", 31),
       {},
       {}},
      {"short texts give empty files",
       Record("a", "") + Record("b", "Q") + Record("c", "QU=") + Record("d", "Q==="),
       {"a", "b", "c", "d"},
       {"", "", "A", ""}},
      {"no end tag: the text ends at the next record",
       "<file filename=\"a\">QUJD<file filename=\"b\">QUI=",
       {"a", "b"},
       {"ABC", "AB"}},
      {"records without end tags, one end tag at the very end",
       "<file filename=\"a\">QQ==\r\n<file filename=\"b\">Qg==\r\n<file filename=\"c\">QUJD</file>",
       {"a", "b", "c"},
       {"A", "B", "ABC"}},
      {"a package ending inside a name", "<file filename=\"abc", {"abc"}, {""}},
      {"the same name twice: the later bytes",
       Record("a", "QUJD") + Record("a", "QUI="),
       {"a", "a"},
       {"AB", "AB"}},
      {"text around records is ignored",
       "head<x>" + Record("a", "QUJD") + "mid</y>" + Record("b", "QUJD") + "tail",
       {"a", "b"},
       {"ABC", "ABC"}},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case keeps files and log lines from carrying over between cases.
    Fixture f;
    Lines lines = f.Extract(c.package);
    Lines expected;
    for (const auto& name : c.files) expected.push_back("output file : " + f.Out(name));
    // The count line always closes extraction and counts only the files actually written.
    expected.push_back("文件总数：" + std::to_string(c.files.size()) + ".");
    EXPECT_EQ(lines, expected) << c.what;
    EXPECT_TRUE(f.host.warnings.empty()) << c.what;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(ReadBytes(f.Out(c.files[i])), c.contents[i]) << c.what << ": " << c.files[i];
    }
  }
}

TEST(ExtractPackage, WritesLongWrappedRecordsExactly) {
  Fixture f;
  std::string bytes;
  // The length is 3 MiB plus 7, and 7 mod 3 is 1, so the text ends in a short group with two '='
  // characters.
  for (int i = 0; i < (3 << 20) + 7; ++i) bytes += static_cast<char>(i * 7 + (i >> 9));
  std::string text = Encode(bytes);
  f.Extract(Record("big.bin", testing::Wrap(text)));
  EXPECT_EQ(ReadBytes(f.Out("big.bin")), bytes);
}

TEST(ExtractPackage, AFileThatCannotBeWrittenIsReportedNotCounted) {
  Fixture f;
  testing::stdfs::create_directories(testing::P(f.Out("taken")));
  // "taken" is a folder, so its write fails; only "ok" counts.
  Lines lines = f.Extract(Record("taken", "QUJD") + Record("ok", "QUJD"));
  EXPECT_EQ(lines, (Lines{"写入文件失败：" + f.Out("taken"), "output file : " + f.Out("ok"),
                          "文件总数：1."}));
  EXPECT_EQ(f.host.log[0].kind, LogKind::kFailure);
}

TEST(ExtractPackage, NamesWithSeparatorsGoIntoSubfoldersThatAreMade) {
  Fixture f;
  // Both '/' and '\\' split names into subfolders on every platform. ListTree reports them with
  // '/'.
  Lines lines = f.Extract(Record("a/b/c.dat", "QUJD") + Record("a\\d.dat", "QUI="));
  EXPECT_EQ(ListTree(f.folder), (Lines{"a", "a/b", "a/b/c.dat", "a/d.dat"}));
  std::string c = std::string("a") + kSep + "b" + kSep + "c.dat";
  EXPECT_EQ(lines[0], "output file : " + f.Out(c));
  EXPECT_EQ(lines[1], "output file : " + f.Out(std::string("a") + kSep + "d.dat"));
}

TEST(ExtractPackage, RefusesUnsafeNamesAndWritesNothingForThem) {
  TempDir outer;
  Fixture f;
  // Placing the folder inside outer puts "../sentinel" right on a real file, which must stay
  // untouched.
  f.folder = outer / "out";
  WriteBytes(outer / "sentinel", "keep");
  Lines lines =
      f.Extract(Record("../sentinel", "QUJD") + Record("/abs", "QUJD") + Record("CON.gif", "QUJD") +
                Record("a\x01"
                       "b",
                       "QUJD") +
                Record("ok", "QUJD"));
  // The control byte appears as '?' in the refusal line. Refused records are not counted.
  EXPECT_EQ(lines, (Lines{"跳过不安全的文件名：../sentinel", "跳过不安全的文件名：/abs",
                          "跳过不安全的文件名：CON.gif", "跳过不安全的文件名：a?b",
                          "output file : " + f.Out("ok"), "文件总数：1."}));
  EXPECT_EQ(ReadBytes(outer / "sentinel"), "keep");
  EXPECT_EQ(ListTree(f.folder), (Lines{"ok"}));
}

TEST(ExtractPackage, ConvertsStoredNamesFromTheCodePage) {
  Fixture f;
  f.options.codePage = 936;
  // A byte with no mapping in that code page becomes the three-byte sequence shown in the expected
  // listing.
  Lines lines = f.Extract(Record("\xC4\xE3\xBA\xC3.dat", "QUJD") + Record("x\xFF.dat", "QUJD"));
  EXPECT_EQ(ListTree(f.folder), (Lines{"x\xEF\xBF\xBD.dat", "\xE4\xBD\xA0\xE5\xA5\xBD.dat"}));
  EXPECT_EQ(lines[0], "output file : " + f.Out("\xE4\xBD\xA0\xE5\xA5\xBD.dat"));
}

#ifdef _WIN32
TEST(ExtractPackage, TakesTheSystemsAnsiCodePageByDefault) {
  // The Windows tests run with code page 936 as the ANSI code page.
  ASSERT_EQ(fs::SystemDefaultCodePage(), 936u);
  Fixture f;
  f.Extract(Record("\xC4\xE3\xBA\xC3.dat", "QUJD"));
  EXPECT_EQ(ListTree(f.folder), (Lines{"\xE4\xBD\xA0\xE5\xA5\xBD.dat"}));
}
#endif

TEST(RenameFromList, RenamesSafelyAndReportsFailures) {
  Fixture f;
  const std::string folder = f.folder + kSep;
  // The folder is passed with its trailing separator, as RunConversion would pass it.
  CreateFolderTree(testing::Disk(), folder);
  for (const char* name : {"1.dat", "2.dat", "3.dat", "4.dat", "5.dat", "6.dat", "same.gif"})
    WriteBytes(f.Out(name), name);
  WriteBytes(f.Out("taken.gif"), "old");
  WriteBytes(f.dir / "outside.gif", "outside");
  WriteBytes(f.Out("list.xml"),
             "<L>"
             "<I Name=\"sub/one\" FileName=\"1.dat\"/>"     // a subfolder is made
             "<I Name=\"taken\" FileName=\"2.dat\"/>"       // never replaces
             "<I Name=\"../outside\" FileName=\"3.dat\"/>"  // refused
             "<I Name=\"x\" FileName=\"..\\4.dat\"/>"       // refused
             "<I Name=\"same\" FileName=\"same.gif\"/>"     // same path: left alone
             "<I Name=\"empty\" FileName=\"\"/>"            // skipped
             "<I Name=\"missing\" FileName=\"none.dat\"/>"  // no such file
             "<I Name=\"\" FileName=\"6.dat\"/>"            // becomes .gif
             "</L>");
  RenameFromList(f.host, testing::Disk(), folder);
  std::string sub = std::string("sub") + kSep + "one.gif";
  // Only the list path, failures and refusals are logged. Successful renames, the same-path item
  // and the empty FileName produce no line, and refusals quote the name as given plus ".gif" where
  // it came from Name.
  EXPECT_EQ(f.host.Lines(),
            (Lines{"xml : " + folder + "list.xml",
                   "重命名失败：" + folder + "2.dat -> " + folder + "taken.gif",
                   "跳过不安全的文件名：../outside.gif", "跳过不安全的文件名：..\\4.dat",
                   "重命名失败：" + folder + "none.dat -> " + folder + "missing.gif"}));
  EXPECT_EQ(ReadBytes(f.Out(sub)), "1.dat");
  EXPECT_EQ(ReadBytes(f.Out("taken.gif")), "old");
  EXPECT_EQ(ReadBytes(f.Out("2.dat")), "2.dat");
  EXPECT_EQ(ReadBytes(f.dir / "outside.gif"), "outside");
  EXPECT_EQ(ReadBytes(f.Out(".gif")), "6.dat");
  EXPECT_EQ(ReadBytes(f.Out("same.gif")), "same.gif");
  EXPECT_TRUE(Exists(f.Out("3.dat")));
  EXPECT_TRUE(f.host.warnings.empty());
}

TEST(RenameFromList, WarnsWhenTheListCannotBeOpened) {
  Fixture f;
  const std::string folder = f.folder + kSep;
  CreateFolderTree(testing::Disk(), folder);
  RenameFromList(f.host, testing::Disk(), folder);
  // The first call finds no list; the second finds a folder under the list's name. Both give the
  // same warning.
  testing::stdfs::create_directory(testing::P(f.Out("list.xml")));
  RenameFromList(f.host, testing::Disk(), folder);
  EXPECT_EQ(f.host.warnings, (Lines{"打开list.xml文件失败。\n", "打开list.xml文件失败。\n"}));
}

// CreateFolderTree on `path`; a call that does not come back ends the
// program, since its thread cannot be stopped.
void CreateFolderTreeOrGiveUp(const std::string& path) {
#ifdef __EMSCRIPTEN__
  // The web build has no threads: a call that does not come back is left
  // to the test's time limit.
  CreateFolderTree(testing::Disk(), path);
#else
  // The promise sits in a shared_ptr so that the detached thread still owns it even after this
  // function has returned.
  auto done = std::make_shared<std::promise<void> >();
  std::future<void> returned = done->get_future();
  std::thread([path, done] {
    CreateFolderTree(testing::Disk(), path);
    done->set_value();
  }).detach();
  // On timeout the failure is recorded, output is flushed because _Exit may not flush streams, and
  // the process ends, since a thread stuck in the call cannot be joined.
  if (returned.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "CreateFolderTree(testing::Disk(), \"" << path << "\") did not return";
    std::fflush(nullptr);
    std::_Exit(1);
  }
#endif
}

TEST(CreateFolderTree, EndsOnPathsThatCannotBeCutFurther) {
  TempDir dir;
  CreateFolderTreeOrGiveUp(dir / "a" + kSep + "b" + kSep + "c" + kSep);
  EXPECT_TRUE(testing::Disk().IsDirectory(dir / "a" + kSep + "b" + kSep + "c"));
  // Paths whose first part has no parent to look at: the root alone, a
  // relative path (made below the working folder) and nothing at all.
  TempDir work;
  const testing::stdfs::path before = testing::stdfs::current_path();
  // Moving into work makes the relative path land inside it. The working folder is restored before
  // the checks below.
  testing::stdfs::current_path(work.path());
  for (std::string p :
       {std::string(1, kSep), std::string("rel") + kSep + "x" + kSep + "y", std::string("")}) {
    CreateFolderTreeOrGiveUp(p);
  }
  testing::stdfs::current_path(before);
  EXPECT_TRUE(testing::Disk().IsDirectory(work / "rel" + kSep + "x" + kSep + "y"));
  // The root and the empty path add nothing under work; only the rel chain appears.
  EXPECT_EQ(ListTree(work.path()), (Lines{"rel", "rel/x", "rel/x/y"}));
  // A deep folder of long names.
  std::string deep = dir / "";
  // Twenty levels of twelve letters each, from a to t, plus their separators, add 260 characters
  // to the path.
  for (int i = 0; i < 20; ++i) deep += std::string(12, static_cast<char>('a' + i)) + kSep;
  // This call goes straight to CreateFolderTree, without the time-limited guard.
  CreateFolderTree(testing::Disk(), deep);
  EXPECT_TRUE(testing::Disk().IsDirectory(deep));
}

}  // namespace
}  // namespace dovurur
