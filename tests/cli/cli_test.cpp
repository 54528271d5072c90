// The real program: exact bytes on both streams, exit statuses, options.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "conversion/file_system.h"
#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace dovurur::testing;
namespace fs = dovurur::fs;

const std::string kSep(1, fs::kSeparator);
constexpr char kNiHao936[] = "\xC4\xE3\xBA\xC3";  // 你好 in code page 936

// Log lines as the pane shows them: each ends with "\r\n".
std::string Log(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

// A warning on standard error, naming the package it is about.
std::string Warning(const std::string& package, const std::string& text) {
  return "dovurur-cli: " + package + ": " + text;
}

std::string Usage(const std::string& problem) {
  return "dovurur-cli: " + problem + "; try 'dovurur-cli --help'\n";
}

std::string FacesList() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<list>\r\n"
         "  <face Name=\"笑\" FileName=\"a.bin\" />\r\n"
         "  <face Name=\"哭\" FileName=\"b.bin\" />\r\n"
         "</list>\r\n";
}

// Two pictures with Chinese display names and a note with a Chinese stored name.
std::string FacesPackage() {
  return "<?xml version=\"1.0\"?>\r\n<package>\r\n" + Record("list.xml", Encode(FacesList())) +
         Record("a.bin", Encode("AAA")) + Record("b.bin", Encode("BB")) +
         Record(std::string(kNiHao936) + ".txt", Encode("note")) + "</package>\r\n";
}

// The log of FacesPackage converted into `f` with code page 936.
std::string FacesLog(const std::string& f) {
  return Log({f, "output file : " + f + "list.xml", "output file : " + f + "a.bin",
              "output file : " + f + "b.bin", "output file : " + f + "你好.txt", "文件总数：4.",
              "xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f});
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The first n code points of UTF-8 text (all of them in the BMP here).
std::string FirstCodePoints(const std::string& utf8, std::size_t n) {
  std::size_t i = 0;
  for (; i < utf8.size() && n > 0; --n) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return utf8.substr(0, i);
}

class CliTest : public ::testing::Test {
 protected:
  std::string Package(const std::string& name, const std::string& bytes) {
    std::string path = dir_ / name;
    WriteBytes(path, bytes);
    return path;
  }
  std::string Folder(const std::string& name) const { return (dir_ / name) + kSep; }
  std::string Work() const { return U8(dir_.path()); }
  std::vector<std::string> Tree() const { return ListTree(dir_.path()); }

  TempDir dir_;
};

TEST_F(CliTest, ConvertsWithTheLogOnStandardOutputAndNothingElse) {
  std::string package = Package("faces.ffl", FacesPackage());
  CliResult r = RunCli({"--codepage", "936", package});
  EXPECT_EQ(r.out, FacesLog(Folder("faces")));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Tree(), Sorted({"faces", "faces.ffl", "faces/list.xml", "faces/你好.txt",
                            "faces/笑.gif", "faces/哭.gif"}));
  EXPECT_EQ(ReadBytes(dir_ / "faces/笑.gif"), "AAA");
  EXPECT_EQ(ReadBytes(dir_ / "faces/哭.gif"), "BB");
  EXPECT_EQ(ReadBytes(dir_ / "faces/你好.txt"), "note");
}

TEST_F(CliTest, DefaultFolderOfARelativePackageIsRelativeToo) {
  Package("faces.ffl", FacesPackage());
  CliResult r = RunCli({"--codepage", "936", "faces.ffl"}, Work());
  EXPECT_EQ(r.out, FacesLog("faces" + kSep));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir_ / "faces/笑.gif"), "AAA");
}

TEST_F(CliTest, DoubleDashEndsTheOptions) {
  Package("-x.ffl", FacesPackage());
  CliResult r = RunCli({"--codepage", "936", "--", "-x.ffl"}, Work());
  EXPECT_EQ(r.out, FacesLog("-x" + kSep));
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(CliTest, OutputOptionInEachSpelling) {
  struct Case {
    std::vector<std::string> args;
    std::string folder;  // as the log shows it
    std::string file;    // a converted file below the work folder
  };
  const Case cases[] = {
      {{"-o", "out"}, "out" + kSep, "out/笑.gif"},
      {{"--output", "out"}, "out" + kSep, "out/笑.gif"},
      {{"--output=out"}, "out" + kSep, "out/笑.gif"},
      {{"-oout"}, "out" + kSep, "out/笑.gif"},
      {{"-o", "out" + kSep}, "out" + kSep, "out/笑.gif"},
      {{"-o", "deep" + kSep + "er"}, "deep" + kSep + "er" + kSep, "deep/er/笑.gif"},
      {{"-o", "输出"}, "输出" + kSep, "输出/笑.gif"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "faces.ffl", FacesPackage());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--codepage", "936", "faces.ffl"});
    CliResult r = RunCli(args, U8(dir.path()));
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    EXPECT_EQ(r.out, FacesLog(c.folder));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadBytes(dir / c.file), "AAA");
    EXPECT_FALSE(Exists(dir / "faces"));
  }
}

TEST_F(CliTest, ConvertsSeveralPackagesOneAfterTheOther) {
  std::string one = Package("one.ffl", FacesPackage());
  std::string two =
      Package("two.ffl", Record("list.xml", Encode("<f Name=\"二\" FileName=\"z\"/>")) +
                             Record("z", Encode("zz")));
  CliResult r = RunCli({"--codepage", "936", one, two});
  const std::string f = Folder("two");
  EXPECT_EQ(r.out,
            FacesLog(Folder("one")) +
                Log({f, "output file : " + f + "list.xml", "output file : " + f + "z",
                     "文件总数：2.", "xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir_ / "one/笑.gif"), "AAA");
  EXPECT_EQ(ReadBytes(dir_ / "two/二.gif"), "zz");
}

TEST_F(CliTest, OnePackageFailingDoesNotStopTheNextButSetsTheStatus) {
  std::string good = Package("good.ffl", FacesPackage());
  const std::string missing = dir_ / "missing.ffl";
  CliResult r = RunCli({"--codepage", "936", missing, good});
  const std::string f = Folder("missing");
  EXPECT_EQ(r.out, Log({f, "xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f}) +
                       FacesLog(Folder("good")));
  EXPECT_EQ(r.err,
            Warning(missing, "打开文件失败。\n") + Warning(missing, "打开list.xml文件失败。\n"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(Exists(dir_ / "missing"));
}

// One run of each outcome: all well, a warning, a usage error.
TEST_F(CliTest, EachOutcomeHasItsExitStatus) {
  Package("p.ffl", FacesPackage());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--codepage", "936", "p.ffl"}, 0, ""},
      {{"--codepage", "936", "missing.ffl"},
       1,
       "dovurur-cli: missing.ffl: 打开文件失败。\ndovurur-cli: missing.ffl: "
       "打开list.xml文件失败。\n"},
      {{"--frobnicate", "p.ffl"}, 2, Usage("unknown option '--frobnicate'")},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, Work());
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(ReadBytes(dir_ / "p/笑.gif"), "AAA");
}

TEST_F(CliTest, WarningsAndFailureLinesGiveStatusOne) {
  struct Case {
    const char* what;
    std::vector<std::string> optionsBefore;
    std::string package;  // bytes of p.ffl; the package argument is always p.ffl
    std::function<std::string(const std::string&)> out;  // from the folder
    std::string err;                                     // the warning text, without the prefix
  };
  auto tail = [](const std::string& f) {
    return Log({"xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f});
  };
  const Case cases[] = {
      {"no name list",
       {},
       Record("a.bin", Encode("x")),
       [&](const std::string& f) {
         return Log({f, "output file : " + f + "a.bin", "文件总数：1."}) + tail(f);
       },
       "打开list.xml文件失败。\n"},
      {"unsafe stored name",
       {},
       Record("list.xml", Encode("<x/>")) + Record("../evil.bin", Encode("x")),
       [&](const std::string& f) {
         return Log({f, "output file : " + f + "list.xml", "跳过不安全的文件名：../evil.bin",
                     "文件总数：1."}) +
                tail(f);
       },
       ""},
      {"unsafe display name",
       {},
       Record("list.xml", Encode("<f Name=\"a|b\" FileName=\"a.bin\"/>")) +
           Record("a.bin", Encode("x")),
       [&](const std::string& f) {
         return Log({f, "output file : " + f + "list.xml", "output file : " + f + "a.bin",
                     "文件总数：2."}) +
                Log({"xml : " + f + "list.xml", "跳过不安全的文件名：a|b.gif", "转换结束。",
                     "目标文件夹：" + f});
       },
       ""},
      {"empty output folder",
       {"-o", ""},
       FacesPackage(),
       [](const std::string&) { return std::string(); },
       "输出目录不能为空。\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "p.ffl", c.package);
    std::vector<std::string> args = c.optionsBefore;
    args.push_back("p.ffl");
    CliResult r = RunCli(args, U8(dir.path()));
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.out, c.out("p" + kSep));
    EXPECT_EQ(r.err, c.err.empty() ? "" : Warning("p.ffl", c.err));
    EXPECT_EQ(r.exitCode, 1);
  }
  EXPECT_FALSE(Exists(dir_ / "evil.bin"));
}

TEST_F(CliTest, AnEmptyPackagePathIsTheWindowsFirstWarning) {
  CliResult r = RunCli({""}, Work());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dovurur-cli: 请选择一个ffl文件。\n");  // no path to name
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(CliTest, ConvertingTwiceReportsTheRenamesThatFindTheirTargetsTaken) {
  std::string package = Package("faces.ffl", FacesPackage());
  ASSERT_EQ(RunCli({"--codepage", "936", package}).exitCode, 0);
  CliResult r = RunCli({"--codepage", "936", package});
  const std::string f = Folder("faces");
  EXPECT_EQ(
      r.out,
      Log({f, "output file : " + f + "list.xml", "output file : " + f + "a.bin",
           "output file : " + f + "b.bin", "output file : " + f + "你好.txt", "文件总数：4.",
           "xml : " + f + "list.xml", "重命名失败：" + f + "a.bin -> " + f + "笑.gif",
           "重命名失败：" + f + "b.bin -> " + f + "哭.gif", "转换结束。", "目标文件夹：" + f}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadBytes(dir_ / "faces/笑.gif"), "AAA");
}

TEST_F(CliTest, QuietKeepsOnlyWarningsAndFailureLines) {
  Package("clean.ffl", FacesPackage());
  Package("bad.ffl", Record("../evil.bin", Encode("x")) + Record("a.bin", Encode("y")));
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int exitCode;
  };
  const Case cases[] = {
      {{"-q", "--codepage", "936", "clean.ffl"}, "", "", 0},
      {{"--quiet", "--codepage", "936", "-o", "again", "clean.ffl"}, "", "", 0},
      {{"-q", "bad.ffl"},
       Log({"跳过不安全的文件名：../evil.bin"}),
       Warning("bad.ffl", "打开list.xml文件失败。\n"),
       1},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, Work());
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
  EXPECT_EQ(ReadBytes(dir_ / "clean/笑.gif"), "AAA");
  EXPECT_EQ(ReadBytes(dir_ / "bad/a.bin"), "y");
}

TEST_F(CliTest, UsageErrorsSayOneLineAndMakeNothing) {
  Package("p.ffl", FacesPackage());
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  const Case cases[] = {
      {{}, "no PACKAGE given"},
      {{"-q"}, "no PACKAGE given"},
      {{"--frobnicate", "p.ffl"}, "unknown option '--frobnicate'"},
      {{"--frobnicate=1", "p.ffl"}, "unknown option '--frobnicate'"},
      {{"-x", "p.ffl"}, "unknown option '-x'"},
      {{"-lé", "p.ffl"}, "unknown option '-é'"},
      {{"--out", "o", "p.ffl"}, "unknown option '--out'"},
      {{"p.ffl", "-o"}, "option '-o' needs a FOLDER"},
      {{"p.ffl", "--output"}, "option '--output' needs a FOLDER"},
      {{"p.ffl", "--codepage"}, "option '--codepage' needs a number"},
      {{"--codepage", "abc", "p.ffl"}, "unsupported code page 'abc'"},
      {{"--codepage", "0", "p.ffl"}, "unsupported code page '0'"},
      {{"--codepage=-936", "p.ffl"}, "unsupported code page '-936'"},
      {{"--codepage", "70000", "p.ffl"}, "unsupported code page '70000'"},
      {{"--codepage", "4294968232", "p.ffl"}, "unsupported code page '4294968232'"},
      {{"--codepage", "12345", "p.ffl"}, "unsupported code page '12345'"},
      {{"--codepage=", "p.ffl"}, "unsupported code page ''"},
      {{"-o", "out", "p.ffl", "p.ffl"}, "--output takes a single PACKAGE"},
      {{"-l", "-o", "out", "p.ffl"}, "--output has no use with --list"},
      {{"--list=yes", "p.ffl"}, "option '--list' takes no value"},
      {{"--quiet=no", "p.ffl"}, "option '--quiet' takes no value"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, Work());
    SCOPED_TRACE(c.problem);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Usage(c.problem));
    EXPECT_EQ(r.exitCode, 2);
  }
  EXPECT_EQ(Tree(), std::vector<std::string>{"p.ffl"});
}

TEST_F(CliTest, HelpIsShortWithAnExampleAndWins) {
  Package("p.ffl", FacesPackage());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"p.ffl", "--help"}, {"-qh", "p.ffl"}}) {
    CliResult r = RunCli(args, Work());
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.out.rfind("Usage: dovurur-cli [OPTIONS] PACKAGE...\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n  dovurur-cli -o out faces.ffl "), std::string::npos);
    EXPECT_NE(r.out.find("--codepage N"), std::string::npos);
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    std::size_t lines = 0, start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos;
         start = end + 1, ++lines) {
      EXPECT_LE(end - start, 79u) << r.out.substr(start, end - start);
    }
    EXPECT_LE(lines, 30u);
  }
  EXPECT_EQ(Tree(), std::vector<std::string>{"p.ffl"});
}

TEST_F(CliTest, VersionIsNameAndNumber) {
  for (const char* option : {"-V", "--version"}) {
    CliResult r = RunCli({option});
    EXPECT_EQ(r.out, "dovurur-cli 1.0.0.1\n") << option;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
}

// A package with something of every kind that a listing marks.
std::string MixedPackage(std::string& lastList) {
  std::string firstList = "<f Name=\"old\" FileName=\"a.bin\"/>";
  lastList =
      "<f Name=\"笑\" FileName=\"a.bin\"/><f Name=\"bad:name\" FileName=\"b.bin\"/>"
      "<f Name=\"子\\深\" FileName=\"sub\\c.bin\"/>";
  return Record("list.xml", Encode(firstList)) + Record("a.bin", Encode("AAA")) +
         Record("b.bin", Encode("BB")) + Record("sub/c.bin", Encode("C")) +
         Record("../evil", Encode("x")) + Record("odd.bin", "QUJD\r\nRA==") +
         Record(std::string(kNiHao936) + ".txt", Encode("note")) +
         Record("list.xml", Encode(lastList));
}

TEST_F(CliTest, ListShowsEveryRecordAndMarksRefusedNames) {
  std::string lastList;
  Package("p.ffl", MixedPackage(lastList));
  CliResult r = RunCli({"-l", "--codepage", "936", "p.ffl"}, Work());
  EXPECT_EQ(r.out,
            "list.xml\t32\t\t\n"
            "a.bin\t3\t笑\t笑.gif\n"
            "b.bin\t2\t*bad:name\tb.bin\n"
            "sub/c.bin\t1\t子\\深\t子" +
                kSep +
                "深.gif\n"
                "*../evil\t1\t\t\n"
                "odd.bin\t4\t\todd.bin\n"
                "你好.txt\t4\t\t你好.txt\n"
                "list.xml\t" +
                std::to_string(lastList.size()) + "\t\tlist.xml\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Tree(), std::vector<std::string>{"p.ffl"});

  r = RunCli({"-lq", "--codepage", "936", "p.ffl"}, Work());
  EXPECT_EQ(r.out, "b.bin\t2\t*bad:name\tb.bin\n*../evil\t1\t\t\n");
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(CliTest, ListOfACleanPackageSucceeds) {
  Package("faces.ffl", FacesPackage());
  Package("two.ffl", Record("z", Encode("zz")));
  const std::string faces = "list.xml\t" + std::to_string(FacesList().size()) +
                            "\t\tlist.xml\na.bin\t3\t笑\t笑.gif\nb.bin\t2\t哭\t哭.gif\n"
                            "你好.txt\t4\t\t你好.txt\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"--list", "--codepage", "936", "faces.ffl"}, faces},
      {{"-lq", "--codepage", "936", "faces.ffl"}, ""},
      {{"-l", "--codepage", "936", "faces.ffl", "two.ffl"},
       "faces.ffl:\n" + faces + "two.ffl:\nz\t2\t\tz\n"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, Work());
    SCOPED_TRACE(c.args.size());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
  EXPECT_EQ(Tree(), Sorted({"faces.ffl", "two.ffl"}));
}

TEST_F(CliTest, ListOfAMissingPackageWarns) {
  CliResult r = RunCli({"-l", "missing.ffl"}, Work());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Warning("missing.ffl", "打开文件失败。\n"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Tree(), std::vector<std::string>{});
}

TEST_F(CliTest, APackageThatCannotBeOpenedMakesNoFolder) {
  stdfs::create_directory(P(dir_ / "dir.ffl"));
  const std::vector<std::string> cases[] = {
      {"missing.ffl"},
      {"-q", "missing.ffl"},
      {"-o", "deep" + kSep + "er", "missing.ffl"},
      {"dir.ffl"},
  };
  for (const std::vector<std::string>& args : cases) {
    CliResult r = RunCli(args, Work());
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.err.rfind(Warning(args.back(), "打开文件失败。\n"), 0), 0u) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Tree(), std::vector<std::string>{"dir.ffl"});
  }
}

TEST_F(CliTest, WarningsOfABatchNameTheirPackage) {
  Package("nolist.ffl", Record("a.bin", Encode("x")));
  Package("good.ffl", FacesPackage());
  const std::string nested = "sub" + kSep + "gone.ffl";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-q", "--codepage", "936", "missing.ffl", "nolist.ffl", "good.ffl", nested},
       Warning("missing.ffl", "打开文件失败。\n") +
           Warning("missing.ffl", "打开list.xml文件失败。\n") +
           Warning("nolist.ffl", "打开list.xml文件失败。\n") + Warning(nested, "打开文件失败。\n") +
           Warning(nested, "打开list.xml文件失败。\n")},
      {{"-lq", "missing.ffl", "good.ffl", nested},
       Warning("missing.ffl", "打开文件失败。\n") + Warning(nested, "打开文件失败。\n")},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, Work());
    SCOPED_TRACE(c.args[1]);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, 1);
  }
  EXPECT_FALSE(Exists(dir_ / "missing"));
  EXPECT_FALSE(Exists(dir_ / "sub"));
  EXPECT_EQ(ReadBytes(dir_ / "good/笑.gif"), "AAA");
}

TEST_F(CliTest, CodePageChoosesHowStoredNamesRead) {
  Package("p.ffl", Record(std::string(kNiHao936) + ".txt", Encode("note")));
  struct Case {
    std::vector<std::string> args;
    std::string name;
  };
  const Case cases[] = {
      {{"--codepage", "936"}, "你好.txt"},
      {{"--codepage=936"}, "你好.txt"},
      {{"--codepage", "1252"}, "ÄãºÃ.txt"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-l", "p.ffl"});
    CliResult r = RunCli(args, Work());
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.out, c.name + "\t4\t\t" + c.name + "\n");
    EXPECT_EQ(r.exitCode, 0);

    TempDir out;
    args = c.args;
    args.insert(args.end(), {"-q", "-o", U8(out.path()), "p.ffl"});
    r = RunCli(args, Work());
    EXPECT_EQ(r.exitCode, 1);  // the package has no name list
    EXPECT_EQ(ListTree(out.path()), std::vector<std::string>{c.name});
  }
}

TEST_F(CliTest, DefaultCodePageIsThePlatforms) {
  Package("p.ffl", Record(std::string(kNiHao936) + ".txt", Encode("note")));
  CliResult byDefault = RunCli({"-l", "p.ffl"}, Work());
  CliResult chosen =
      RunCli({"-l", "--codepage", std::to_string(fs::DefaultCodePage()), "p.ffl"}, Work());
  EXPECT_EQ(byDefault.out, chosen.out);
#ifndef _WIN32
  EXPECT_EQ(byDefault.out, "你好.txt\t4\t\t你好.txt\n");
#endif
}

TEST_F(CliTest, LongLinesAreCutLikeThePaneCutsThem) {
  // 14 folders of 80 Chinese characters: far past 1023 UTF-16 units, and
  // a cut by bytes would land elsewhere.
  std::string part;
  for (int i = 0; i < 80; ++i) part += "长";
  std::string name;
  for (int i = 0; i < 14; ++i) name += part + "/";
  name += "x.bin";
  std::string package = Package("p.ffl", Record(name, Encode("x")));
  std::string out = dir_ / "o";
  CliResult r = RunCli({"-q", "--codepage", "65001", "-o", out, package});
  std::string platformName = name;
  std::replace(platformName.begin(), platformName.end(), '/', fs::kSeparator);
  const std::string f = out + kSep;
  std::string written = "output file : " + f + platformName;
  EXPECT_EQ(r.out, "");
  r = RunCli({"--codepage", "65001", "-o", out, package});
  EXPECT_EQ(r.out, Log({f, FirstCodePoints(written, 1023), "文件总数：1.",
                        "xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f}));
  EXPECT_EQ(ReadBytes(f + platformName), "x");
}

TEST_F(CliTest, TheSamplePackageConvertsCleanly) {
  CliResult r =
      RunCli({"--codepage", "936", "-o", dir_ / "sample", BesideTestProgram("sample.ffl")});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> names = ListTree(dir_.path() / "sample");
  EXPECT_EQ(names, Sorted({"list.xml", "微笑.gif", "眨眼.gif", "心跳.gif", "下雨.gif", "转圈.gif",
                           "说明.txt"}));
  for (const std::string& name : names) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".gif") != 0) continue;
    std::string gif = ReadBytes(dir_ / ("sample/" + name));
    EXPECT_EQ(gif.substr(0, 6), "GIF89a") << name;
    EXPECT_EQ(gif.back(), '\x3B') << name;
  }
}

#ifndef _WIN32
TEST_F(CliTest, InterruptStopsBeforeTheNextFileAndExits130) {
  // The package is a pipe: the program is blocked reading it when the
  // signal comes, so the flag is set before any record is looked at.
  const std::string pipe = dir_ / "p.ffl";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  StartedCli started = StartCli({"--codepage", "936", "-o", "out", "p.ffl"}, Work());
  int fd = open(pipe.c_str(), O_WRONLY);  // returns once the program has opened it
  ASSERT_GE(fd, 0);
  ASSERT_EQ(kill(started.pid, SIGINT), 0);
  std::string package = FacesPackage();
  ASSERT_EQ(write(fd, package.data(), package.size()), static_cast<ssize_t>(package.size()));
  close(fd);
  CliResult r = WaitCli(started);
  EXPECT_EQ(r.out, Log({"out/"}));
  EXPECT_EQ(r.err, "dovurur-cli: interrupted\n");
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(ListTree(dir_.path() / "out"), std::vector<std::string>{});
}
#endif

// Faults on disk reach the exit status as well as the log.
TEST_F(CliTest, FaultsOnDiskGiveStatusOne) {
  std::string package =
      Package("p.ffl", Record("a.bin", Encode("x")) + Record("list.xml", Encode("<x/>")));
  stdfs::create_directories(P(dir_ / "p/a.bin"));  // the name is taken by a folder
  CliResult r = RunCli({package});
  EXPECT_NE(r.out.find("写入文件失败：" + Folder("p") + "a.bin\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("文件总数：1.\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 1);

  stdfs::create_directory(P(dir_ / "d.ffl"));  // a package that is a folder
  r = RunCli({dir_ / "d.ffl"});
  EXPECT_EQ(r.err, Warning(dir_ / "d.ffl", "打开文件失败。\n") +
                       Warning(dir_ / "d.ffl", "打开list.xml文件失败。\n"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(Exists(dir_ / "d"));
}

}  // namespace
