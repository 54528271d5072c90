// An output folder is trusted no further than the folder itself: links on
// the way are not entered, what holds a record's name is replaced and never
// written through, and nothing there can hold a run up.
#include <gtest/gtest.h>

#include <string>

#include "conversion/conversion.h"
#include "conversion/file_system.h"
#include "conversion/text.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dovurur {
namespace {

using namespace testing;

constexpr char kSep = fs::kSeparator;

#ifdef _WIN32
// The Unix path of a Windows path under Wine; empty elsewhere.
std::string UnixPath(const std::string& path) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return "";
  char* name = unixName(P(path).wstring().c_str());
  if (name == nullptr) return "";
  std::string out = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

// Wine 8 makes no Windows links, but shows the system's own: a link to a
// folder as a reparse point, a link to a file as the file. Wine starts Unix
// programs too.
bool MakeUnixLink(const std::string& target, const std::string& link) {
  const std::string from = UnixPath(target), to = UnixPath(link);
  if (from.empty() || to.empty()) return false;
  std::wstring command = Utf8ToWide("/bin/ln -s \"" + from + "\" \"" + to + "\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // (Wine does not tell when a Unix program ends: look for the link.)
  for (int i = 0; i < 500; ++i) {
    if (::GetFileAttributesW(P(link).wstring().c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(10);
  }
  return false;
}
#endif

// Links are made by the system, or under Wine by the host beneath it.
enum class Made { kNone, kLink, kHostLink };

// Makes `link` lead to `target` (a folder when `folder`); none where the
// system or the user's rights make no links.
Made MakeLink(const std::string& target, const std::string& link, bool folder) {
#ifdef _WIN32
  using Create = BOOLEAN(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
  const auto create = reinterpret_cast<Create>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW")));
  constexpr DWORD kFolder = 1, kUnprivileged = 2;
  const DWORD flags = (folder ? kFolder : 0) | kUnprivileged;
  if (create != nullptr && create(P(link).wstring().c_str(), P(target).wstring().c_str(), flags)) {
    const DWORD attributes = ::GetFileAttributesW(P(link).wstring().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      return Made::kLink;
  }
  return MakeUnixLink(target, link) ? Made::kHostLink : Made::kNone;
#elif defined(__EMSCRIPTEN__)
  // The page's files are its own, in memory: no link is ever among them.
  (void)target, (void)link, (void)folder;
  return Made::kNone;
#else
  (void)folder;
  return ::symlink(target.c_str(), link.c_str()) == 0 ? Made::kLink : Made::kNone;
#endif
}

bool IsLinkThere(const std::string& path) { return testing::Disk().IsLink(path); }

struct Scene {
  TempDir dir;
  std::string outside = dir / "outside";
  std::string folder = dir / "out";
  std::string package = dir / "p.ffl";
  Scene() {
    stdfs::create_directories(P(outside + kSep + "dir"));
    stdfs::create_directories(P(folder));
    WriteBytes(outside + kSep + "secret.txt", "secret");
  }
  std::string Out() const { return folder + kSep; }
};

TEST(UntrustedFolder, ALinkAtARecordsNameIsReplacedNotWrittenThrough) {
  Scene s;
  const Made made = MakeLink(s.outside + kSep + "secret.txt", s.Out() + "victim.txt", false);
  if (made == Made::kNone) GTEST_SKIP() << "no links can be made here";
  WriteBytes(s.package, Record("victim.txt", Encode("from the package")));
  RecordingHost host;
  std::string folder = s.folder;
  RunConversion(host, testing::Disk(), s.package, folder);
  EXPECT_EQ(ReadBytes(s.outside + kSep + "secret.txt"), "secret");
  if (made == Made::kHostLink) {
    // Wine shows the host's link as the file it leads to and could only
    // remove that file: the record is refused instead.
    EXPECT_EQ(host.log.at(1).line, "写入文件失败：" + folder + "victim.txt");
    ASSERT_FALSE(host.causes.empty());
    EXPECT_TRUE(fs::IsLinkOnTheWay(host.causes[0].error));
    return;
  }
  EXPECT_FALSE(IsLinkThere(folder + "victim.txt"));
  EXPECT_EQ(ReadBytes(folder + "victim.txt"), "from the package");
  EXPECT_EQ(host.log.at(1).line, "output file : " + folder + "victim.txt");
}

// A linked folder on the way refuses the record or the rename, naming the link.
TEST(UntrustedFolder, ALinkedFolderOnTheWayIsNeverEntered) {
  Scene s;
  if (MakeLink(s.outside + kSep + "dir", s.Out() + "sub", true) == Made::kNone)
    GTEST_SKIP() << "no links to folders can be made here";
  const std::string list =
      "<l><i Name=\"sub/y\" FileName=\"a.bin\"/>"
      "<i Name=\"z\" FileName=\"sub/old.bin\"/></l>";
  WriteBytes(s.outside + kSep + "dir" + kSep + "old.bin", "outside's own");
  WriteBytes(s.package, Record("sub/x.txt", Encode("x")) + Record("sub/new/x.txt", Encode("x")) +
                            Record("a.bin", Encode("a")) + Record("list.xml", Encode(list)));
  RecordingHost host;
  std::string f = s.folder;
  RunConversion(host, testing::Disk(), s.package, f);
  EXPECT_EQ(ListTree(P(s.outside)),
            (Lines{"dir", "dir/old.bin", "secret.txt"}));  // nothing made, moved or written there
  EXPECT_EQ(ReadBytes(f + "a.bin"), "a");
  const std::string link = f + "sub";
  EXPECT_EQ(host.Lines(), (Lines{f, "写入文件失败：" + f + "sub" + kSep + "x.txt",
                                 "写入文件失败：" + f + "sub" + kSep + "new" + kSep + "x.txt",
                                 "output file : " + f + "a.bin", "output file : " + f + "list.xml",
                                 "文件总数：2.", "xml : " + f + "list.xml",
                                 "重命名失败：" + f + "a.bin -> " + f + "sub" + kSep + "y.gif",
                                 "重命名失败：" + f + "sub" + kSep + "old.bin -> " + f + "z.gif",
                                 "转换结束。", "目标文件夹：" + f}));
  ASSERT_EQ(host.causes.size(), 4u);
  for (const FailureCause& cause : host.causes) {
    EXPECT_EQ(cause.link, link);
    EXPECT_TRUE(fs::IsLinkOnTheWay(cause.error)) << cause.error;
  }
  EXPECT_TRUE(host.warnings.empty());
}

// A name list that is a link is not read: it is no list the package gave.
TEST(UntrustedFolder, ANameListThatIsALinkIsNotRead) {
  Scene s;
  WriteBytes(s.outside + kSep + "list.xml", "<i Name=\"b\" FileName=\"a\"/>");
  if (MakeLink(s.outside + kSep + "list.xml", s.Out() + "list.xml", false) == Made::kNone)
    GTEST_SKIP() << "no links can be made here";
  WriteBytes(s.package, Record("a", Encode("a")));
  RecordingHost host;
  std::string f = s.folder;
  RunConversion(host, testing::Disk(), s.package, f);
  EXPECT_EQ(host.warnings, Lines{"打开list.xml文件失败。\n"});
  EXPECT_TRUE(Exists(f + "a"));
  EXPECT_FALSE(Exists(f + "b.gif"));
}

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
// FIFOs and device nodes hold names too: none is opened, so none can hold
// the run up or take the bytes.
TEST(UntrustedFolder, SpecialFilesAreReplacedAndNeverOpened) {
  Scene s;
  const std::string out = s.Out();
  ASSERT_EQ(::mkfifo((out + "fifo.bin").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", (out + "null.bin").c_str()), 0);
  ASSERT_EQ(::mkfifo((out + "list.xml").c_str(), 0600), 0);  // and no list in the package
  WriteBytes(s.package, Record("fifo.bin", Encode("f")) + Record("null.bin", Encode("n")));
  RecordingHost host;
  std::string f = s.folder;
  RunConversion(host, testing::Disk(), s.package, f);
  EXPECT_EQ(ReadBytes(out + "fifo.bin"), "f");
  EXPECT_EQ(ReadBytes(out + "null.bin"), "n");
  EXPECT_FALSE(testing::Disk().IsLink(out + "null.bin"));
  EXPECT_EQ(host.warnings, Lines{"打开list.xml文件失败。\n"});
}

// A hard link shares its bytes with a file outside: the record gets a file
// of its own.
TEST(UntrustedFolder, AHardLinkIsReplacedNotWrittenThrough) {
  Scene s;
  ASSERT_EQ(::link((s.outside + "/secret.txt").c_str(), (s.Out() + "secret.txt").c_str()), 0);
  WriteBytes(s.package, Record("secret.txt", Encode("from the package")));
  RecordingHost host;
  ExtractPackage(host, testing::Disk(), s.package, s.Out());
  EXPECT_EQ(ReadBytes(s.outside + "/secret.txt"), "secret");
  EXPECT_EQ(ReadBytes(s.Out() + "secret.txt"), "from the package");
}

// A file made anew never writes into what held its name, and one that is
// never committed is taken away, whatever held the name before.
TEST(UntrustedFolder, AFileNotCommittedLeavesNothing) {
  Scene s;
  WriteBytes(s.Out() + "a.bin", "old");
  std::unique_ptr<fs::OutputFile> out;
  ASSERT_EQ(testing::Disk().Create(s.Out(), "a.bin", out), 0);
  ASSERT_EQ(out->Write("new, not yet whole", 18), 0);
  out.reset();  // never committed
  EXPECT_FALSE(Exists(s.Out() + "a.bin"));
  ASSERT_EQ(testing::Disk().Create(s.Out(), "a.bin", out), 0);
  ASSERT_EQ(out->Write("new", 3), 0);
  ASSERT_EQ(out->Commit(), 0);
  EXPECT_EQ(ReadBytes(s.Out() + "a.bin"), "new");
}

// A regular file whose size is not what it reads to: /proc gives size 0
// and then its text, /sys a page and then less. Both are files that change
// while they are read, as far as a reader can tell.
TEST(UntrustedFolder, AFileThatChangesWhileItIsReadIsSaidSo) {
  const char* grows = "/proc/self/status";
  const char* shrinks = "/sys/kernel/mm/transparent_hugepage/enabled";
  int tried = 0;
  for (const char* path : {grows, shrinks}) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ++tried;
    RecordingHost host;
    TempDir dir;
    ExtractPackage(host, testing::Disk(), path, dir.Folder());
    EXPECT_EQ(host.warnings, Lines{"读取文件失败。\n"}) << path;
    ASSERT_EQ(host.causes.size(), 1u) << path;
    EXPECT_EQ(host.causes[0].error, fs::kChangedWhileRead) << path;
    EXPECT_TRUE(host.log.empty()) << path;
  }
  if (tried == 0) GTEST_SKIP() << "no /proc or /sys here";
}
#endif

}  // namespace
}  // namespace dovurur
