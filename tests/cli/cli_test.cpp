// The real program: exact bytes on both streams, exit statuses, options.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "conversion/file_system.h"
#include "conversion/text.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace dovurur::testing;
namespace fs = dovurur::fs;

// The platform's path separator as a one-character string; folders are written as the log shows
// them, with it at the end, as in "faces" + kSep.
const std::string kSep(1, fs::kSeparator);
// These bytes are used as a stored name that reads as 你好 only with --codepage 936.
// CodePageChoosesHowStoredNamesRead shows that under 1252 the same bytes read as ÄãboundÃ's
// neighbour ÄãºÃ.
constexpr char kNiHao936[] = "\xC4\xE3\xBA\xC3";  // 你好 in code page 936

// Log lines end as text lines do on the system: "\r\n", as in the window, on
// Windows; "\n" elsewhere.
#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

// Each line is followed by kLineEnd, so on POSIX Log({"a", "b"}) is "a\nb\n" and an empty list
// gives "". Log({line}) adds a single line to a longer log.
std::string Log(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += line + kLineEnd;
  return out;
}

// The system's errors that the tests meet.
#ifdef _WIN32
const int kNoFile = ERROR_FILE_NOT_FOUND;
// On Windows kNoFolder and kNotFolder share ERROR_PATH_NOT_FOUND, so there the tests cannot tell a
// missing folder from a file standing in the path.
const int kNoFolder = ERROR_PATH_NOT_FOUND;   // a folder on the way is missing
const int kNotFolder = ERROR_PATH_NOT_FOUND;  // a file on the way
// Opening a folder as a file is reported as access denied on Windows, not as a separate "is a
// folder" code.
const int kIsFolder = ERROR_ACCESS_DENIED;    // a folder opened as a file
const int kTaken = ERROR_ALREADY_EXISTS;
#else
// On POSIX the same situations map to errno values; a missing folder on the way is ENOENT, just
// like a missing file.
const int kNoFile = ENOENT;
const int kNoFolder = ENOENT;
const int kNotFolder = ENOTDIR;
const int kIsFolder = EISDIR;
const int kTaken = EEXIST;
#endif

// " (REASON)": what the system says about an error, in the language of the
// locale the program runs in.
std::string Because(int error, const std::string& locale = kChinese) {
#ifdef _WIN32
  // The locale's language where the system has it, else the user's.
  const bool chinese = locale.rfind("zh", 0) == 0;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER, FormatMessageW allocates the text itself. It stores the
  // pointer through lpBuffer, which is why &text is cast to the buffer type.
  wchar_t* text = nullptr;
  auto format = [&](DWORD language) {
    return FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), language, reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
  };
  // The locale's own language is tried first: simplified Chinese for a "zh…" locale, US English
  // otherwise.
  DWORD size = format(chinese ? MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)
                              : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // A size of 0 means the message is not available in that language. Language 0 lets the system
  // choose its own order of fallbacks.
  if (size == 0) size = format(0);
  // The returned size counts characters without the terminator, so the whole message is taken as
  // it stands.
  std::wstring reason(text, size);
  LocalFree(text);
  while (!reason.empty() && wcschr(L"\r\n .\u3002", reason.back()) != nullptr) reason.pop_back();
  // An empty reason would make every comparison fail in a confusing way. This check names the
  // error code instead.
  EXPECT_FALSE(reason.empty()) << error;
  // The reason is converted to UTF-8 because both streams are compared byte for byte with the
  // program's UTF-8 output.
  return " (" + dovurur::WideToUtf8(reason) + ")";
#else
  // The program's own way: the locale's texts where it is installed.
  locale_t user = newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, locale.c_str(), locale_t{});
  // When the locale cannot be created, for example because it is not installed, the reason comes
  // from strerror in the test's own locale. That matches the default reasons the header promises
  // for that case.
  if (user == locale_t{}) return " (" + std::string(strerror(error)) + ")";
  // The text is copied into a std::string before freelocale. POSIX allows freeing the locale to
  // invalidate the string strerror_l returned.
  const std::string reason = strerror_l(error, user);
  freelocale(user);
  return " (" + reason + ")";
#endif
}

// A warning on standard error, naming the package it is about, and ending
// with the system's reason when there is one.
std::string Warning(const std::string& package, std::string text, int error = 0,
                    const std::string& locale = kChinese) {
  // One trailing newline is dropped, so a text given as "打开文件失败。\n" and the same text without "\n"
  // produce the same single-line warning.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  // An error of 0 means there is no system reason, so nothing is added in parentheses. Any other
  // value appends " (REASON)" in the locale's language.
  return "dovurur-cli: " + package + ": " + text + (error != 0 ? Because(error, locale) : "") +
         "\n";
}

// A usage error is one line on standard error: the problem, then a pointer to --help.
std::string Usage(const std::string& problem) {
  return "dovurur-cli: " + problem + "; try 'dovurur-cli --help'\n";
}

// The name list uses CRLF line ends and maps display names to stored names. a.bin becomes 笑 and
// b.bin becomes 哭. The tests expect each picture to end up as its display name plus ".gif".
std::string FacesList() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<list>\r\n"
         "  <face Name=\"笑\" FileName=\"a.bin\" />\r\n"
         "  <face Name=\"哭\" FileName=\"b.bin\" />\r\n"
         "</list>\r\n";
}

// Two pictures with Chinese display names and a note with a Chinese stored name.
std::string FacesPackage() {
  // The note's stored name has no entry in the list. The conversion test therefore expects it to
  // keep its stored name, read through the code page, as 你好.txt.
  return "<?xml version=\"1.0\"?>\r\n<package>\r\n" + Record("list.xml", Encode(FacesList())) +
         Record("a.bin", Encode("AAA")) + Record("b.bin", Encode("BB")) +
         Record(std::string(kNiHao936) + ".txt", Encode("note")) + "</package>\r\n";
}

// The log of FacesPackage converted into `f` with code page 936.
std::string FacesLog(const std::string& f) {
  // The log lists the folder first, then one "output file" line per record in package order, then
  // the count, the xml line, the end line and the target folder. The output lines name stored
  // names such as a.bin, not the 笑.gif that the tests then find on disk.
  return Log({f, "output file : " + f + "list.xml", "output file : " + f + "a.bin",
              "output file : " + f + "b.bin", "output file : " + f + "你好.txt", "文件总数：4.",
              "xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f});
}

// Returns a sorted copy, so the expected trees can be written in any order in the literals.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The first n code points of UTF-8 text (all of them in the BMP here).
std::string FirstCodePoints(const std::string& utf8, std::size_t n) {
  // Each step moves past a lead byte, then past every continuation byte (10xxxxxx). For example,
  // "长x" with n = 1 yields the 3 bytes of 长. If n exceeds the number of code points, the whole
  // text is returned; n = 0 gives "".
  std::size_t i = 0;
  for (; i < utf8.size() && n > 0; --n) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
  }
  return utf8.substr(0, i);
}

// Each test gets a fresh temporary folder, dir_. Packages, output folders and the work folder
// passed to RunCli all live inside it, so Tree() shows everything a run created.
class CliTest : public ::testing::Test {
 protected:
  // Writes the package bytes into dir_ and returns the path, which is absolute whenever dir_ is.
  std::string Package(const std::string& name, const std::string& bytes) {
    std::string path = dir_ / name;
    WriteBytes(path, bytes);
    return path;
  }
  // The output folder as the log names it: dir_/name followed by the separator.
  std::string Folder(const std::string& name) const { return (dir_ / name) + kSep; }
  // The work folder as UTF-8, which is what RunCli's workDir expects.
  std::string Work() const { return U8(dir_.path()); }
  std::vector<std::string> Tree() const { return ListTree(dir_.path()); }

  TempDir dir_;
};

// With no -o, the folder is the package path without ".ffl". Pictures take their display names
// plus ".gif", the note keeps its stored name, list.xml stays, and standard error must stay empty.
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

// The package is given relative to the work folder, so the log names the folder relatively as
// "faces/" rather than as an absolute path.
TEST_F(CliTest, DefaultFolderOfARelativePackageIsRelativeToo) {
  Package("faces.ffl", FacesPackage());
  CliResult r = RunCli({"--codepage", "936", "faces.ffl"}, Work());
  EXPECT_EQ(r.out, FacesLog("faces" + kSep));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadBytes(dir_ / "faces/笑.gif"), "AAA");
}

// After "--", "-x.ffl" is a package rather than an option, and its default folder is "-x/".
TEST_F(CliTest, DoubleDashEndsTheOptions) {
  Package("-x.ffl", FacesPackage());
  CliResult r = RunCli({"--codepage", "936", "--", "-x.ffl"}, Work());
  EXPECT_EQ(r.out, FacesLog("-x" + kSep));
  EXPECT_EQ(r.exitCode, 0);
}

// The table covers the separate, attached and "=" forms of -o and --output, a trailing separator,
// a nested folder and a non-ASCII folder. The log shows each folder with exactly one separator at
// its end.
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
  // Each case gets its own folder. A second conversion into the same output would meet its own
  // earlier files, and the rename failures would change the log (see
  // ForceMakesASecondRunLeaveWhatTheFirstLeft).
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "faces.ffl", FacesPackage());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--codepage", "936", "faces.ffl"});
    CliResult r = RunCli(args, U8(dir.path()));
    // The trace names the option and its value, or only the option when it is written in a single
    // argument.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    EXPECT_EQ(r.out, FacesLog(c.folder));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(ReadBytes(dir / c.file), "AAA");
    // -o replaces the default folder entirely, so no "faces" folder may appear beside the package.
    EXPECT_FALSE(Exists(dir / "faces"));
  }
}

// Packages are converted in argument order, and their logs follow one another without separators.
// The second package's list uses a different element, <f …/>, and still maps z to 二.gif.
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

// The missing package comes first. Its warning goes to standard error, the good package still
// converts, and the single failure is enough for status 1.
TEST_F(CliTest, OnePackageFailingDoesNotStopTheNextButSetsTheStatus) {
  std::string good = Package("good.ffl", FacesPackage());
  const std::string missing = dir_ / "missing.ffl";
  CliResult r = RunCli({"--codepage", "936", missing, good});
  EXPECT_EQ(r.out, FacesLog(Folder("good")));
  EXPECT_EQ(r.err, Warning(missing, "打开文件失败。\n", kNoFile));
  EXPECT_EQ(r.exitCode, 1);
  // No folder is made for a package that could not be opened.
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
       "dovurur-cli: missing.ffl: 打开文件失败。" + Because(kNoFile) + "\n"},
      {{"--frobnicate", "p.ffl"}, 2, Usage("unknown option '--frobnicate'")},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, Work());
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  // Only the first case converts p.ffl. The missing package and the usage error must leave p/ as
  // it was.
  EXPECT_EQ(ReadBytes(dir_ / "p/笑.gif"), "AAA");
}

// Each case gets status 1 for a different reason. A missing name list warns on standard error. A
// refused stored name only gets a log line, with standard error empty. A refused display name
// ("a|b") leaves the file under its stored name a.bin, and its line follows the xml line.
TEST_F(CliTest, WarningsAndFailureLinesGiveStatusOne) {
  struct Case {
    const char* what;
    std::string package;  // bytes of p.ffl; the package argument is always p.ffl
    std::function<std::string(const std::string&)> out;  // from the folder
    std::string err;                                     // the warning text, without the prefix
    int error;                                           // the system's reason for it
  };
  // These last three log lines are common to the first two cases. In the third, the refusal line
  // comes between the xml line and the end line, so that case writes its tail in full.
  auto tail = [](const std::string& f) {
    return Log({"xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f});
  };
  const Case cases[] = {
      {"no name list", Record("a.bin", Encode("x")),
       [&](const std::string& f) {
         return Log({f, "output file : " + f + "a.bin", "文件总数：1."}) + tail(f);
       },
       "打开list.xml文件失败。\n", kNoFile},
      {"unsafe stored name",
       Record("list.xml", Encode("<x/>")) + Record("../evil.bin", Encode("x")),
       [&](const std::string& f) {
         return Log({f, "output file : " + f + "list.xml", "跳过不安全的文件名：../evil.bin",
                     "文件总数：1."}) +
                tail(f);
       },
       "", 0},
      {"unsafe display name",
       Record("list.xml", Encode("<f Name=\"a|b\" FileName=\"a.bin\"/>")) +
           Record("a.bin", Encode("x")),
       [&](const std::string& f) {
         return Log({f, "output file : " + f + "list.xml", "output file : " + f + "a.bin",
                     "文件总数：2."}) +
                Log({"xml : " + f + "list.xml", "跳过不安全的文件名：a|b.gif", "转换结束。",
                     "目标文件夹：" + f});
       },
       "", 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "p.ffl", c.package);
    CliResult r = RunCli({"p.ffl"}, U8(dir.path()));
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.out, c.out("p" + kSep));
    // An empty err means the case expects nothing on standard error at all, not a warning with an
    // empty text.
    EXPECT_EQ(r.err, c.err.empty() ? "" : Warning("p.ffl", c.err, c.error));
    EXPECT_EQ(r.exitCode, 1);
  }
  EXPECT_FALSE(Exists(dir_ / "evil.bin"));
}

// Converting into a folder that holds files already: again after a first
// run, and over files of the user's, with and without --force.
TEST_F(CliTest, ForceMakesASecondRunLeaveWhatTheFirstLeft) {
  // The tree after one clean conversion of FacesPackage, in the order ListTree is compared
  // against.
  const std::vector<std::string> clean = {"faces",          "faces.ffl",    "faces/list.xml",
                                          "faces/你好.txt", "faces/哭.gif", "faces/笑.gif"};
  // Adds the files a failed run leaves behind, such as faces/a.bin, to the clean tree and sorts
  // the result.
  auto withClean = [&](std::vector<std::string> more) {
    more.insert(more.end(), clean.begin(), clean.end());
    return Sorted(more);
  };
  // One log line per failed rename. Stored name "a" was meant to become 笑.gif and "b" to become
  // 哭.gif, and each line ends with the "already exists" reason.
  auto failed = [](const std::string& f, const std::vector<std::string>& stored) {
    std::vector<std::string> lines;
    for (const std::string& name : stored)
      lines.push_back("重命名失败：" + f + name + ".bin -> " + f + (name == "a" ? "笑" : "哭") +
                      ".gif" + Because(kTaken));
    return lines;
  };
  // The log of a run whose renames of `stored` fail.
  auto log = [&](const std::string& f, const std::vector<std::string>& stored) {
    // Builds the log by cutting FacesLog's last two lines and appending the failure lines, then
    // putting the two lines back. For stored = {"a"}, "重命名失败：faces/a.bin -> faces/笑.gif (…)" ends
    // up between the xml line and "转换结束。". The resize relies on FacesLog ending with exactly those
    // two lines.
    std::string out = FacesLog(f);
    const std::string tail = Log({"转换结束。", "目标文件夹：" + f});
    out.resize(out.size() - tail.size());
    for (const std::string& line : failed(f, stored)) out += Log({line});
    return out + tail;
  };
  const std::string taken = Because(kTaken) + "\n";
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> before;  // the folder before the run
    std::vector<std::string> options;
    std::vector<std::string> stored;  // the renames that fail
    std::string err;
    int exitCode;
    std::vector<std::string> tree;
    std::string laugh;  // what faces/笑.gif holds
  };
  // Runs a clean first conversion into the case's folder. The ASSERT ends only this lambda, so the
  // case still goes on to its own run.
  auto convert = [](const TempDir& dir) {
    ASSERT_EQ(RunCli({"--codepage", "936", "faces.ffl"}, U8(dir.path())).exitCode, 0);
  };
  // Puts a file holding "mine" at the given name in faces/ before the run, standing for a file the
  // user already had.
  auto mine = [](const std::string& name) {
    return [name](const TempDir& dir) {
      stdfs::create_directory(dir.path() / "faces");
      WriteBytes(dir / ("faces/" + name), "mine");
    };
  };
  // A second run without --force finds 笑.gif and 哭.gif already made, so both renames fail. a.bin
  // and b.bin stay, and one summary warning counts the failures. With --force, -f or the combined
  // "-qf", the result matches the first run. A user's file at a stored name is overwritten either
  // way.
  const Case cases[] = {
      {"first run", [](const TempDir&) {}, {}, {}, "", 0, clean, "AAA"},
      {"first run, --force", [](const TempDir&) {}, {"--force"}, {}, "", 0, clean, "AAA"},
      {"second run",
       convert,
       {},
       {"a", "b"},
       "dovurur-cli: faces.ffl: 2个重命名失败，因为它们的最终名称已被占用；--force "
       "会替换那里的文件" +
           taken,
       1,
       withClean({"faces/a.bin", "faces/b.bin"}),
       "AAA"},
      {"second run, --force", convert, {"--force"}, {}, "", 0, clean, "AAA"},
      {"second run, -f", convert, {"-qf"}, {}, "", 0, clean, "AAA"},
      {"a file of the user's at a final name",
       mine("笑.gif"),
       {},
       {"a"},
       "dovurur-cli: faces.ffl: 1个重命名失败，因为其最终名称已被占用；--force "
       "会替换那里的文件" +
           taken,
       1,
       withClean({"faces/a.bin"}),
       "mine"},
      {"a file of the user's at a final name, --force",
       mine("笑.gif"),
       {"-f"},
       {},
       "",
       0,
       clean,
       "AAA"},
      // As in the window: files are written under their stored names whatever is there.
      {"a file of the user's at a stored name", mine("a.bin"), {}, {}, "", 0, clean, "AAA"},
      {"a file of the user's at a stored name, --force",
       mine("a.bin"),
       {"-f"},
       {},
       "",
       0,
       clean,
       "AAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBytes(dir / "faces.ffl", FacesPackage());
    c.before(dir);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--codepage", "936", "faces.ffl"});
    CliResult r = RunCli(args, U8(dir.path()));
    // Only the "-qf" case is quiet, so only it expects an empty standard output.
    const bool quiet = c.options == std::vector<std::string>{"-qf"};
    EXPECT_EQ(r.out, quiet ? "" : log("faces" + kSep, c.stored));
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(ListTree(dir.path()), c.tree);
    EXPECT_EQ(ReadBytes(dir / "faces/笑.gif"), c.laugh);
    // 哭.gif holds "BB" in every case. No case places a file of its own at that name.
    EXPECT_EQ(ReadBytes(dir / "faces/哭.gif"), "BB");
  }
}

// --force replaces only what was there before the run: two names alike in
// one package still leave the second file under its stored name.
TEST_F(CliTest, ForceReplacesNoFileOfTheSameRun) {
  Package("p.ffl", Record("list.xml", Encode("<f Name=\"x\" FileName=\"a\"/><f Name=\"x\" "
                                             "FileName=\"b\"/><f Name=\"y\" FileName=\"c\"/>")) +
                       Record("a", Encode("AAA")) + Record("b", Encode("BB")) +
                       Record("c", Encode("C")) + Record("y.gif", Encode("Y")));
  const std::string f = "p" + kSep;
  // The "-qf" pass runs over the folder the "-q" pass left, yet the expected results are the same.
  // With -q the failure lines move to standard error as warnings.
  for (const char* force : {"-q", "-qf"}) {
    SCOPED_TRACE(force);
    CliResult r = RunCli({force, "p.ffl"}, Work());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Warning("p.ffl", "重命名失败：" + f + "b -> " + f + "x.gif", kTaken) +
                         Warning("p.ffl", "重命名失败：" + f + "c -> " + f + "y.gif", kTaken));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ListTree(dir_.path() / "p"), Sorted({"b", "c", "list.xml", "x.gif", "y.gif"}));
    EXPECT_EQ(ReadBytes(dir_ / "p/x.gif"), "AAA");
    EXPECT_EQ(ReadBytes(dir_ / "p/y.gif"), "Y");
  }
}

// Quiet drops the whole log. What remains are warnings, including a refused name, which the log
// would otherwise carry, and the missing name list.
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
       "",
       Warning("bad.ffl", "跳过不安全的文件名：../evil.bin") +
           Warning("bad.ffl", "打开list.xml文件失败。\n", kNoFile),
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
  // bad.ffl has no name list, so a.bin keeps its stored name.
  EXPECT_EQ(ReadBytes(dir_ / "bad/a.bin"), "y");
}

// Every usage error gives status 2, empty standard output and nothing on disk. A bad short option
// is reported as a whole UTF-8 character ('-é' from "-lé"). 4294968232 exceeds 2^32 by 936, so a
// parser that wrapped the value would wrongly accept it as 936. "--out" is not taken as a
// shortening of --output.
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
      {{"-l", "-t", "p.ffl"}, "--list and --test cannot go together"},
      {{"-tf", "p.ffl"}, "--force has no use with --test"},
      {{"--list=yes", "p.ffl"}, "option '--list' takes no value"},
      {{"--quiet=no", "p.ffl"}, "option '--quiet' takes no value"},
      {{"--force=yes", "p.ffl"}, "option '--force' takes no value"},
      {{"-lf", "p.ffl"}, "--force has no use with --list"},
      {{""}, "an empty PACKAGE"},
      {{"p.ffl", ""}, "an empty PACKAGE"},
      {{"--", ""}, "an empty PACKAGE"},
      {{"-o", "", "p.ffl"}, "option '-o' needs a FOLDER, not an empty one"},
      {{"-qo", "", "p.ffl"}, "option '-o' needs a FOLDER, not an empty one"},
      {{"--output", "", "p.ffl"}, "option '--output' needs a FOLDER, not an empty one"},
      {{"--output=", "p.ffl"}, "option '--output' needs a FOLDER, not an empty one"},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, Work());
    SCOPED_TRACE(c.problem);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Usage(c.problem));
    EXPECT_EQ(r.exitCode, 2);
  }
  // After all the cases, the folder still holds only the package.
  EXPECT_EQ(Tree(), std::vector<std::string>{"p.ffl"});
}

// Help is printed to standard output with status 0. It appears even when a package is also given
// or when -h is combined as "-qh", and nothing is converted.
TEST_F(CliTest, HelpIsShortWithAnExampleAndWins) {
  Package("p.ffl", FacesPackage());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"p.ffl", "--help"}, {"-qh", "p.ffl"}}) {
    CliResult r = RunCli(args, Work());
    SCOPED_TRACE(args[0]);
    // rfind(…, 0) == 0 checks that the output begins with the usage line.
    EXPECT_EQ(r.out.rfind("Usage: dovurur-cli [OPTIONS] PACKAGE...\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n  dovurur-cli -o out faces.ffl "), std::string::npos);
    EXPECT_NE(r.out.find("--codepage N"), std::string::npos);
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    // The loop counts only lines ended by '\n'; the check just above requires the last line to
    // have one too. Each line may be at most 79 bytes, counted as bytes, not screen columns.
    std::size_t lines = 0, start = 0;
    for (std::size_t end; (end = r.out.find('\n', start)) != std::string::npos;
         start = end + 1, ++lines) {
      EXPECT_LE(end - start, 79u) << r.out.substr(start, end - start);
    }
    EXPECT_LE(lines, 30u);
  }
  EXPECT_EQ(Tree(), std::vector<std::string>{"p.ffl"});
}

// Both spellings print the name and the number on one line, and standard error stays empty.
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

// The columns are stored name, decoded size, display name and final name. A '*' marks a refused
// name. "bad:name" keeps b.bin as its final name, and "../evil" gets none. The display name 子\深
// becomes a subfolder path with the platform separator. The first list.xml's 32 is the length of
// firstList, and it has no final name because a later record has the same name.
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
  // Refused names make the listing end with status 1, even though nothing is written.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Tree(), std::vector<std::string>{"p.ffl"});

  // With -q the listing keeps only the lines marked with '*'.
  r = RunCli({"-lq", "--codepage", "936", "p.ffl"}, Work());
  EXPECT_EQ(r.out, "b.bin\t2\t*bad:name\tb.bin\n*../evil\t1\t\t\n");
  EXPECT_EQ(r.exitCode, 1);
}

// A damaged package converts as the makers' tools read it, byte for byte,
// and says which records are damaged: the conversion and -t on standard
// error, -l in a fifth column. -t writes nothing and ends with one line.
TEST_F(CliTest, DamageIsSaidAndTheBytesStay) {
  // Each case adds one damaged record after a clean list and a.bin, so the summary counts 1 of 3
  // records. The English locale fixes the language of the expected texts.
  const std::string list = Record("list.xml", Encode("<l><f Name=\"x\" FileName=\"a.bin\"/></l>"));
  const std::string clean = list + Record("a.bin", Encode("AAA"));
  struct Case {
    const char* what;
    std::string package;
    std::string damaged;  // the record, then what is wrong with it
    std::string text;     // its text, which the lenient rules decode
    std::string summary;
  };
  const Case cases[] = {
      {"a download that stopped", clean + "<file filename=\"b.bin\">QUJDREVG", "b.bin: no end tag",
       "QUJDREVG", "Damage found in p.ffl: 1 of 3 records.\n"},
      {"a text cut inside a group", clean + Record("b.bin", "QUJDR"),
       "b.bin: one character left over after the last whole group", "QUJDR",
       "Damage found in p.ffl: 1 of 3 records.\n"},
      {"plain words in a text", clean + Record("b.bin", "QUJD!!!@@@ plain"),
       "b.bin: 6 bytes outside the Base64 alphabet", "QUJD!!!@@@ plain",
       "Damage found in p.ffl: 1 of 3 records.\n"},
      {"a package cut inside a name", clean + "<file filename=\"b.b",
       "b.b: the package ends inside the record's name", "",
       "Damage found in p.ffl: 1 of 3 records.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Package("p.ffl", c.package);
    const std::string said = Warning("p.ffl", "damaged record " + c.damaged);

    // -t prints a one-line summary on standard output, says the damage on standard error, and
    // writes nothing.
    CliResult r = RunCli({"-t", "p.ffl"}, Work(), kEnglish);
    EXPECT_EQ(r.out, c.summary);
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Tree(), std::vector<std::string>{"p.ffl"}) << "a test writes nothing";

    // -tq drops the summary but keeps the damage warning.
    r = RunCli({"-tq", "p.ffl"}, Work(), kEnglish);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.exitCode, 1);

    r = RunCli({"-l", "p.ffl"}, Work(), kEnglish);
    // The phrase is what follows the first ": ". For example, "b.bin: no end tag" gives "no end
    // tag", which -l shows in a fifth column after "damaged: ".
    const std::string phrase = c.damaged.substr(c.damaged.find(": ") + 2);
    EXPECT_NE(r.out.find("\tdamaged: " + phrase + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 1);

    // A conversion of the damaged package still writes the clean records.
    r = RunCli({"-q", "p.ffl"}, Work(), kEnglish);
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadBytes(dir_ / "p/x.gif"), "AAA");
    const std::string name = c.damaged.substr(0, c.damaged.find(": "));
    // The damaged record's file must hold exactly what the reference decoder makes of its text.
    // For the package cut inside a name, that is the empty text under the name "b.b".
    EXPECT_EQ(ReadBytes(dir_ / ("p/" + name)), dovurur::testing::ReferenceDecode(c.text));
    // The output is removed so the next case converts into an empty folder.
    stdfs::remove_all(dir_ / "p");
  }

  Package("p.ffl", clean);
  CliResult r = RunCli({"--test", "p.ffl"}, Work(), kEnglish);
  EXPECT_EQ(r.out, "No errors found in p.ffl.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  // Here the package ends inside an opening tag, so no third record is counted. The summary names
  // "its end" instead of a count.
  Package("cut.ffl", clean + "<file filen");
  r = RunCli({"-t", "cut.ffl"}, Work(), kEnglish);
  EXPECT_EQ(r.out, "Damage found in cut.ffl: its end.\n");
  EXPECT_EQ(r.err, Warning("cut.ffl", "the package ends inside a record's opening tag"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Tree(), Sorted({"cut.ffl", "p.ffl"}));
}

// Names written in another code page than the one they are read in get
// one hint, which changes nothing: not the names, not the exit status.
TEST_F(CliTest, NamesInAnotherCodePageGetAHint) {
  const std::string list = Record("list.xml", Encode("<l/>"));
  Package("utf8.ffl", Record("\xE8\xA1\xA8\xE6\x83\x85.gif", Encode("A")) + list);
  Package("gbk.ffl", Record("\xC4\xE3\xBA\xC3.gif", Encode("A")) + list);
  Package("ascii.ffl", Record("plain.gif", Encode("A")) + list);
  struct Case {
    std::vector<std::string> args;
    std::string hint;  // the code page suggested, if any
  };
  const Case cases[] = {
      {{"--codepage", "936", "utf8.ffl"}, "65001"}, {{"--codepage", "65001", "utf8.ffl"}, ""},
      {{"--codepage", "936", "gbk.ffl"}, ""},       {{"--codepage", "1252", "gbk.ffl"}, "936"},
      {{"--codepage", "1252", "ascii.ffl"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // -q is put in front so that standard error holds at most the hint.
    args.insert(args.begin(), "-q");
    // The trace uses c.args, which does not include -q, so indices 1 and 2 are the code page and
    // the package.
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    CliResult r = RunCli(args, Work(), kEnglish);
    EXPECT_EQ(r.err, c.hint.empty()
                         ? ""
                         : Warning(c.args[2], "stored names look like code page " + c.hint +
                                                  ": try --codepage " + c.hint));
    EXPECT_EQ(r.exitCode, 0);
  }
}

TEST_F(CliTest, ListOfACleanPackageSucceeds) {
  Package("faces.ffl", FacesPackage());
  Package("two.ffl", Record("z", Encode("zz")));
  // The listing of FacesPackage. list.xml's size is FacesList's length, and the note's final name
  // is its stored name as read in 936.
  const std::string faces = "list.xml\t" + std::to_string(FacesList().size()) +
                            "\t\tlist.xml\na.bin\t3\t笑\t笑.gif\nb.bin\t2\t哭\t哭.gif\n"
                            "你好.txt\t4\t\t你好.txt\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // -o has no effect on a listing, and -lq prints nothing for a package with no refused names.
  const Case cases[] = {
      {{"--list", "--codepage", "936", "faces.ffl"}, faces},
      {{"-lq", "--codepage", "936", "faces.ffl"}, ""},
      {{"-l", "--codepage", "936", "-o", "elsewhere", "faces.ffl"}, faces},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli(c.args, Work());
    SCOPED_TRACE(c.args.size());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
  }
  // A package without a name list converts with a warning, and lists so.
  CliResult r = RunCli({"-l", "--codepage", "936", "faces.ffl", "two.ffl"}, Work());
  // With several packages, each listing is headed by "NAME:". The package without a name list is
  // still listed, with an empty display name.
  EXPECT_EQ(r.out, "faces.ffl:\n" + faces + "two.ffl:\nz\t2\t\tz\n");
  EXPECT_EQ(r.err, Warning("two.ffl", "打开list.xml文件失败。", kNoFile));
  EXPECT_EQ(r.exitCode, 1);
  // Listing creates nothing beside the packages.
  EXPECT_EQ(Tree(), Sorted({"faces.ffl", "two.ffl"}));
}

// A package that cannot be opened produces no listing lines, only the warning.
TEST_F(CliTest, ListOfAMissingPackageWarns) {
  CliResult r = RunCli({"-l", "missing.ffl"}, Work());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Warning("missing.ffl", "打开文件失败。\n", kNoFile));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Tree(), std::vector<std::string>{});
}

// The cases are a missing file, a folder in place of the package, and a missing folder on the
// path. None of them may create an output folder, not even the -o "deep/er" path.
TEST_F(CliTest, APackageThatCannotBeOpenedMakesNoFolder) {
  stdfs::create_directory(P(dir_ / "dir.ffl"));
  struct Case {
    std::vector<std::string> args;
    int error;
  };
  const Case cases[] = {
      {{"missing.ffl"}, kNoFile},
      {{"-q", "missing.ffl"}, kNoFile},
      {{"-o", "deep" + kSep + "er", "missing.ffl"}, kNoFile},
      {{"dir.ffl"}, kIsFolder},
      {{"gone" + kSep + "p.ffl"}, kNoFolder},
  };
  for (const Case& c : cases) {
    const std::vector<std::string>& args = c.args;
    CliResult r = RunCli(args, Work());
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Warning(args.back(), "打开文件失败。\n", c.error));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Tree(), std::vector<std::string>{"dir.ffl"});
  }
}

// In a batch, each warning names its own package as it was typed, nested path included. The
// listing case shows that -l warns in the same way for packages it cannot open.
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
       Warning("missing.ffl", "打开文件失败。\n", kNoFile) +
           Warning("nolist.ffl", "打开list.xml文件失败。\n", kNoFile) +
           Warning(nested, "打开文件失败。\n", kNoFolder)},
      {{"-lq", "missing.ffl", "good.ffl", nested},
       Warning("missing.ffl", "打开文件失败。\n", kNoFile) +
           Warning(nested, "打开文件失败。\n", kNoFolder)},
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

// The same stored bytes read as 你好.txt under 936 and as ÄãºÃ.txt under 1252, both in the listing
// and on disk. Status 1 comes only from the missing name list.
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
    EXPECT_EQ(r.exitCode, 1);  // the package has no name list

    // Each case converts into its own empty folder, so the tree shows just the one file that was
    // written.
    TempDir out;
    args = c.args;
    args.insert(args.end(), {"-q", "-o", U8(out.path()), "p.ffl"});
    r = RunCli(args, Work());
    EXPECT_EQ(r.exitCode, 1);  // the package has no name list
    EXPECT_EQ(ListTree(out.path()), std::vector<std::string>{c.name});
  }
}

// Leaving out --codepage must behave like passing the platform's default code page explicitly.
TEST_F(CliTest, DefaultCodePageIsThePlatforms) {
  Package("p.ffl", Record(std::string(kNiHao936) + ".txt", Encode("note")));
  CliResult byDefault = RunCli({"-l", "p.ffl"}, Work());
  CliResult chosen =
      RunCli({"-l", "--codepage", std::to_string(fs::SystemDefaultCodePage()), "p.ffl"}, Work());
  EXPECT_EQ(byDefault.out, chosen.out);
#ifndef _WIN32
  // Outside Windows the default is expected to read these bytes as 936 does.
  EXPECT_EQ(byDefault.out, "你好.txt\t4\t\t你好.txt\n");
#endif
}

// Each 长 is 3 bytes in UTF-8 and one UTF-16 unit, so 14 × 80 = 1120 characters already exceed
// 1023. The log line is expected to be cut after its first 1023 code points, which FirstCodePoints
// counts.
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
  // The quiet run must print nothing, however long the lines would have been.
  CliResult r = RunCli({"-q", "--codepage", "65001", "-o", out, package});
  std::string platformName = name;
  // Stored names use '/', but on disk and in the log the path uses the platform separator.
  std::replace(platformName.begin(), platformName.end(), '/', fs::kSeparator);
  const std::string f = out + kSep;
  std::string written = "output file : " + f + platformName;
  EXPECT_EQ(r.out, "");
  r = RunCli({"--codepage", "65001", "-o", out, package});
  EXPECT_EQ(r.out, Log({f, FirstCodePoints(written, 1023), "文件总数：1.",
                        "xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f}));
  // Only the log line is shortened; the file is written under its full path.
  EXPECT_EQ(ReadBytes(f + platformName), "x");
}

// The sample package beside the test program must convert with no warning into exactly these six
// files.
TEST_F(CliTest, TheSamplePackageConvertsCleanly) {
  CliResult r =
      RunCli({"--codepage", "936", "-o", dir_ / "sample", BesideTestProgram("sample.ffl")});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  std::vector<std::string> names = ListTree(dir_.path() / "sample");
  EXPECT_EQ(names, Sorted({"list.xml", "微笑.gif", "眨眼.gif", "心跳.gif", "下雨.gif", "转圈.gif",
                           "说明.txt"}));
  for (const std::string& name : names) {
    // Only the .gif files are checked: each must start with the "GIF89a" signature and end with
    // the GIF trailer byte 0x3B.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".gif") != 0) continue;
    std::string gif = ReadBytes(dir_ / ("sample/" + name));
    EXPECT_EQ(gif.substr(0, 6), "GIF89a") << name;
    EXPECT_EQ(gif.back(), '\x3B') << name;
  }
}

#ifndef _WIN32
// The interrupted program must print its folder line and the message in its locale's language. It
// must exit with 130 (128 + SIGINT's 2) and leave the output folder empty.
TEST_F(CliTest, InterruptStopsBeforeTheNextFileAndExits130) {
  const struct {
    const char* locale;
    const char* said;
  } cases[] = {{kChinese, "已中断"}, {kEnglish, "interrupted"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    // The package is a pipe: the program is blocked reading it when the
    // signal comes, so the flag is set before any record is looked at.
    const std::string pipe = dir / "p.ffl";
    // The package is a FIFO, so the program blocks while opening or reading it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    StartedCli started =
        StartCli({"--codepage", "936", "-o", "out", "p.ffl"}, U8(dir.path()), c.locale);
    // Opening a FIFO for writing blocks until a reader has it open, so SIGINT comes only after the
    // program has started on the package.
    int fd = open(pipe.c_str(), O_WRONLY);  // returns once the program has opened it
    ASSERT_GE(fd, 0);
    ASSERT_EQ(kill(started.pid, SIGINT), 0);
    // The package bytes are written only after the signal, so no record can have been read before
    // it.
    std::string package = FacesPackage();
    ASSERT_EQ(write(fd, package.data(), package.size()), static_cast<ssize_t>(package.size()));
    close(fd);
    CliResult r = WaitCli(started);
    EXPECT_EQ(r.out, Log({"out/"}));
    EXPECT_EQ(r.err, "dovurur-cli: p.ffl: " + std::string(c.said) + "\n");
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(ListTree(dir.path() / "out"), std::vector<std::string>{});
  }
}
#endif

// Faults on disk reach the exit status as well as the log.
TEST_F(CliTest, FaultsOnDiskGiveStatusOne) {
  std::string package =
      Package("p.ffl", Record("a.bin", Encode("x")) + Record("list.xml", Encode("<x/>")));
  // A folder already holds the stored name a.bin, so writing that record fails with the "is a
  // folder" reason.
  stdfs::create_directories(P(dir_ / "p/a.bin"));  // the name is taken by a folder
  CliResult r = RunCli({package});
  // Without -q, the write failure is a log line on standard output, standard error stays empty,
  // and the count is 1 because only list.xml was written.
  const std::string failed = "写入文件失败：" + Folder("p") + "a.bin";
  EXPECT_NE(r.out.find(failed + Because(kIsFolder) + kLineEnd), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("文件总数：1." + kLineEnd), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 1);
  // With -q the same text moves to standard error as a warning naming the package.
  r = RunCli({"-q", package});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Warning(package, failed, kIsFolder));
  EXPECT_EQ(r.exitCode, 1);

  // A package that is itself a folder fails to open, and no output folder "d" is made.
  stdfs::create_directory(P(dir_ / "d.ffl"));  // a package that is a folder
  r = RunCli({dir_ / "d.ffl"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Warning(dir_ / "d.ffl", "打开文件失败。\n", kIsFolder));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(Exists(dir_ / "d"));
}

// The folder's own errors, which the system says of an output folder that
// a file stands in the way of.
#ifdef _WIN32
const int kFolderIsFile = ERROR_PATH_NOT_FOUND;  // the folder's path, ending in a separator
#else
// On POSIX, a path whose final part is a file gives ENOTDIR when used as a folder.
const int kFolderIsFile = ENOTDIR;
#endif

// A folder that cannot be made, or that takes no file: one line with its
// cause, however many records the package holds, and the batch goes on.
TEST_F(CliTest, AFolderThatCannotBeUsedIsSaidOnce) {
  // 2000 records show that the folder's failure is said once, not once per record.
  std::string big = Record("list.xml", Encode("<l/>"));
  for (int i = 0; i < 2000; ++i) big += Record("f" + std::to_string(i) + ".bin", Encode("x"));
  Package("big.ffl", big);
  WriteBytes(dir_ / "file", "x");
  stdfs::create_directory(P(dir_ / "locked"));
  struct Case {
    const char* what;
    std::string folder;
    std::string text;  // before the folder
    int error;
    std::string locale;
    bool needsPermissions;  // a folder without write permission, which root writes into
  };
  const Case cases[] = {
      {"a file", "file", "创建文件夹失败：", kFolderIsFile, kChinese, false},
      {"a file, in English", "file", "Failed to make the folder: ", kFolderIsFile, kEnglish, false},
      {"below a file", "file" + kSep + "below", "创建文件夹失败：", kNotFolder, kChinese, false},
#ifndef _WIN32
      {"below a folder without write permission", "locked" + kSep + "new", "创建文件夹失败：",
       EACCES, kChinese, true},
      {"a folder without write permission", "locked", "写入文件夹失败：", EACCES, kChinese, true},
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(chmod((dir_ / "locked").c_str(), 0555), 0);
  // root ignores the missing write permission, so the cases that need it are skipped when running
  // as root.
  const bool permissionsHold = geteuid() != 0;
#else
  const bool permissionsHold = false;
#endif
  for (const Case& c : cases) {
    if (c.needsPermissions && !permissionsHold) continue;
    SCOPED_TRACE(c.what);
    CliResult r = RunCli({"-o", c.folder, "big.ffl"}, Work(), c.locale);
    EXPECT_EQ(r.out, "");
    // The folder is named as given, followed by the separator, after the locale's text.
    EXPECT_EQ(r.err, Warning("big.ffl", c.text + c.folder + kSep, c.error, c.locale));
    EXPECT_EQ(r.exitCode, 1);
  }
#ifndef _WIN32
  // Write permission is restored so the rest of the test and the removal of the temporary folder
  // can work in it.
  chmod((dir_ / "locked").c_str(), 0755);
#endif
  // No case may create a folder; only the files made before the loop remain.
  EXPECT_EQ(Tree(), Sorted({"big.ffl", "file", "locked"}));

  // In a batch: the next package converts.
  Package("faces.ffl", FacesPackage());
  // A file named "big" blocks big.ffl's default folder. faces.ffl, converted after it in the same
  // run, must still succeed.
  WriteBytes(dir_ / "big", "x");
  CliResult r = RunCli({"-q", "--codepage", "936", "big.ffl", "faces.ffl"}, Work());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, Warning("big.ffl", "创建文件夹失败：big" + kSep, kFolderIsFile));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadBytes(dir_ / "faces/笑.gif"), "AAA");
}

// Failures of one cause past the tenth are counted, in one line on
// standard error at the end of the package.
TEST_F(CliTest, FailuresOfOneCausePastTenAreCounted) {
  std::string records;
  // 25 names blocked by folders and 12 refused stored names. Only the first 10 of each cause
  // appear in the log. The rest are counted on standard error, 25 − 10 = 15 and 12 − 10 = 2.
  for (int i = 0; i < 25; ++i) {
    const std::string name = "n" + std::to_string(i);
    records += Record(name, Encode("x"));
    stdfs::create_directories(P(dir_ / ("p/" + name)));  // a folder holds the name
  }
  for (int i = 0; i < 12; ++i) records += Record("../u" + std::to_string(i), Encode("x"));
  // list.xml comes last and is the only record written, so the count is 1.
  Package("p.ffl", records + Record("list.xml", Encode("<l/>")));
  const std::string f = "p" + kSep;
  std::string out = Log({f});
  for (int i = 0; i < 10; ++i)
    out += Log({"写入文件失败：" + f + "n" + std::to_string(i) + Because(kIsFolder)});
  for (int i = 0; i < 10; ++i) out += Log({"跳过不安全的文件名：../u" + std::to_string(i)});
  out += Log({"output file : " + f + "list.xml", "文件总数：1.", "xml : " + f + "list.xml",
              "转换结束。", "目标文件夹：" + f});
  // The counted failures keep their cause's reason. Refused names have no system reason, so their
  // count line has none either.
  const std::string more = Warning("p.ffl", "另有15个失败，原因相同", kIsFolder) +
                           Warning("p.ffl", "另有2个失败，原因相同");
  CliResult r = RunCli({"p.ffl"}, Work());
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, more);
  EXPECT_EQ(r.exitCode, 1);

  // Under -q every line goes to standard error: 10 write failures, 10 refusals and the 2 count
  // lines, 22 in all. The count lines come last.
  r = RunCli({"-q", "p.ffl"}, Work());
  EXPECT_EQ(r.out, "");
  const auto lines = std::count(r.err.begin(), r.err.end(), '\n');
  EXPECT_EQ(lines, 22) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - more.size()), more);
  EXPECT_EQ(r.exitCode, 1);
}

// Files that hold no record: an empty one, a text, a picture. Each is said
// to be no package, once, and no folder is made for it.
TEST_F(CliTest, AFileWithNoRecordsIsNoPackage) {
  // An empty file, a text whose tags hold no records, and the start of a PNG with its NUL bytes
  // kept by the explicit length.
  const std::string notPackages[][2] = {
      {"empty.ffl", ""},
      {"text.ffl", "<file name=\"a\">QUJD</file>\n"},
      {"picture.ffl", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
  };
  Package("faces.ffl", FacesPackage());
  for (const auto& [name, bytes] : notPackages) {
    SCOPED_TRACE(name);
    Package(name, bytes);
    // The same single warning is expected from listing, testing, forcing and converting, and none
    // of them makes a folder.
    const std::string said = Warning(name, "不是ffl文件 (没有找到记录)");
    CliResult r = RunCli({"-l", name}, Work());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.exitCode, 1);

    r = RunCli({"-lq", name, "faces.ffl"}, Work());
    // In a listing batch, the header is still printed for a file that is no package. It is
    // followed by nothing because -q drops the unmarked lines.
    EXPECT_EQ(r.out, name + ":\nfaces.ffl:\n");
    EXPECT_EQ(r.err, said);
    EXPECT_EQ(r.exitCode, 1);

    for (const char* option : {"-t", "-f"}) {
      r = RunCli({option, name}, Work());
      EXPECT_EQ(r.out, "") << option;
      EXPECT_EQ(r.err, said) << option;
      EXPECT_EQ(r.exitCode, 1) << option;
    }
    r = RunCli({name}, Work(), kEnglish);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Warning(name, "not a package (no records found)"));
    EXPECT_EQ(r.exitCode, 1);
  }
  EXPECT_EQ(Tree(), Sorted({"empty.ffl", "faces.ffl", "picture.ffl", "text.ffl"}));
}

// The program speaks the user's language: the window's texts in a Chinese
// locale, English in any other. Names, paths and the system's reasons stay
// as they are. Each line is said once: the log on standard output, or with
// -q every line on standard error, naming its package.
TEST_F(CliTest, MessagesSpeakTheUsersLanguage) {
  // The texts each locale is expected to produce. The "C" locale is expected to get the same
  // English as en_US.
  struct Words {
    const char* locale;
    const char* total;
    const char* renameFailed;
    const char* unsafe;
    const char* done;
    const char* target;
    const char* openList;
    const char* openFailed;
    const char* notPackage;
    const char* taken;
  };
  const Words languages[] = {
      {kChinese, "文件总数：", "重命名失败：", "跳过不安全的文件名：", "转换结束。", "目标文件夹：",
       "打开list.xml文件失败。", "打开文件失败。", "不是ffl文件 (没有找到记录)",
       "1个重命名失败，因为其最终名称已被占用；--force 会替换那里的文件"},
      {kEnglish, "Total files: ", "Failed to rename: ", "Skipped an unsafe file name: ",
       "Conversion finished.", "Target folder: ", "Failed to open the list.xml file.",
       "Failed to open the file.", "not a package (no records found)",
       "1 rename failed because its final name is taken; --force replaces the file there"},
      {"C", "Total files: ", "Failed to rename: ", "Skipped an unsafe file name: ",
       "Conversion finished.", "Target folder: ", "Failed to open the list.xml file.",
       "Failed to open the file.", "not a package (no records found)",
       "1 rename failed because its final name is taken; --force replaces the file there"},
  };
  // Failed renames and a refused display name; a refused stored name and no
  // name list; no package; no file at all.
  const std::string renames =
      Record("list.xml",
             Encode("<f Name=\"x\" FileName=\"a.bin\"/><f Name=\"a|b\" FileName=\"b.bin\"/>")) +
      Record("a.bin", Encode("A")) + Record("b.bin", Encode("B"));
  const std::string nolist = Record("../evil.bin", Encode("E")) + Record("c.bin", Encode("C"));
  // The batch has a package whose rename meets a file of the user's and whose display name is
  // refused, a package with a refused stored name and no name list, a text file, and a missing
  // file.
  const std::vector<std::string> batch = {"renames.ffl", "nolist.ffl", "text.ffl", "missing.ffl"};
  for (const Words& w : languages) {
    SCOPED_TRACE(w.locale);
    // r and n are the two output folders as the log names them.
    const std::string r = "renames" + kSep, n = "nolist" + kSep;
    const std::string failed = w.renameFailed + r + "a.bin -> " + r + "x.gif";
    const std::string taken = Because(kTaken, w.locale);
    for (bool quiet : {false, true}) {
      SCOPED_TRACE(quiet ? "-q" : "");
      TempDir dir;
      WriteBytes(dir / "renames.ffl", renames);
      WriteBytes(dir / "nolist.ffl", nolist);
      WriteBytes(dir / "text.ffl", "just words\n");
      stdfs::create_directory(dir.path() / "renames");
      WriteBytes(dir / "renames/x.gif", "mine");
      std::vector<std::string> args = batch;
      if (quiet) args.insert(args.begin(), "-q");
      CliResult result = RunCli(args, U8(dir.path()), w.locale);
      const std::string closing = Warning("text.ffl", w.notPackage) +
                                  Warning("missing.ffl", w.openFailed, kNoFile, w.locale);
      // Under -q every line, including the rename failure and the refused names, goes to standard
      // error in order and names its package. Without -q those lines stay in the log, and only the
      // rename summary, the missing list and the closing warnings reach standard error.
      if (quiet) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, Warning("renames.ffl", failed + taken) +
                                  Warning("renames.ffl", w.unsafe + std::string("a|b.gif")) +
                                  Warning("renames.ffl", w.taken, kTaken, w.locale) +
                                  Warning("nolist.ffl", w.unsafe + std::string("../evil.bin")) +
                                  Warning("nolist.ffl", w.openList, kNoFile, w.locale) + closing);
      } else {
        EXPECT_EQ(result.out,
                  Log({r, "output file : " + r + "list.xml", "output file : " + r + "a.bin",
                       "output file : " + r + "b.bin", w.total + std::string("3."),
                       "xml : " + r + "list.xml", failed + taken, w.unsafe + std::string("a|b.gif"),
                       w.done, w.target + r}) +
                      Log({n, w.unsafe + std::string("../evil.bin"), "output file : " + n + "c.bin",
                           w.total + std::string("1."), "xml : " + n + "list.xml", w.done,
                           w.target + n}));
        EXPECT_EQ(result.err, Warning("renames.ffl", w.taken, kTaken, w.locale) +
                                  Warning("nolist.ffl", w.openList, kNoFile, w.locale) + closing);
      }
      EXPECT_EQ(result.exitCode, 1);
      // Outside the Chinese locale, all output must be ASCII. Every name, path and reason here is
      // ASCII, so any other byte would be a stray translated text.
      if (w.locale != std::string(kChinese)) {
        // No Chinese, nor any other text past ASCII: every name here is ASCII.
        const std::string all = result.out + result.err;
        EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x80;
        })) << all;
      }
      // The user's x.gif survives, because the run has no --force.
      EXPECT_EQ(ReadBytes(dir / "renames/x.gif"), "mine");
      // A text file that is no package gets no folder.
      EXPECT_FALSE(Exists(dir / "text"));
    }
  }
}

#ifndef _WIN32
TEST_F(CliTest, ReasonsSpeakTheUsersLanguage) {
  locale_t chinese = newlocale(LC_ALL_MASK, "zh_CN.UTF-8", static_cast<locale_t>(0));
  // The test is skipped when the locale is missing, or when the C library has no Chinese text for
  // ENOENT and would give the English reason anyway.
  if (chinese == static_cast<locale_t>(0)) GTEST_SKIP() << "no zh_CN.UTF-8 locale here";
  const std::string translated = strerror_l(ENOENT, chinese);
  freelocale(chinese);
  if (translated == strerror(ENOENT)) GTEST_SKIP() << "no Chinese texts of the C library here";
  CliResult r = WaitCli(StartCli({"-l", "missing.ffl"}, Work(), "zh_CN.UTF-8"));
  // Only the system's reason changes language inside the parentheses; the program's own text stays
  // the Chinese one it uses in this locale.
  EXPECT_EQ(r.err, "dovurur-cli: missing.ffl: 打开文件失败。 (没有那个文件或目录)\n");
  EXPECT_EQ(r.exitCode, 1);
}

#endif

}  // namespace
