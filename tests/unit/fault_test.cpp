// Faults a real disk can show: no room, no write access, a package that
// cannot be read or goes away, names and paths beyond the usual limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#endif

// The web build's in-memory file system has no mounts, no other processes
// and no files past 4 GiB: the POSIX disk faults below are for real disks.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#define DOVURUR_DISK_FAULTS 1
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace dovurur {
namespace {

using namespace testing;

constexpr char kSep = fs::kSeparator;

TEST(Faults, APackageThatGoesAwayBetweenTwoRuns) {
  TempDir dir;
  std::string package = dir / "p.ffl";
  WriteBytes(package, Record("a", "QUJD"));
  RecordingHost host;
  std::string folder = dir / "out";
  RunConversion(host, testing::Disk(), package, folder);
  ASSERT_TRUE(host.warnings == Lines{"打开list.xml文件失败。\n"});
  testing::stdfs::remove(testing::P(package));
  RunConversion(host, testing::Disk(), package, folder);
  EXPECT_EQ(host.warnings,
            (Lines{"打开list.xml文件失败。\n", "打开文件失败。\n", "打开list.xml文件失败。\n"}));
  EXPECT_EQ(ReadBytes(folder + "a"), "ABC");  // the first run's file stays
}

TEST(Faults, AStoredNameOfTenThousandBytesIsReportedNotWritten) {
#ifdef __EMSCRIPTEN__
  GTEST_SKIP() << "the in-memory file system takes names of any length";
#endif
  TempDir dir;
  std::string package = dir / "p.ffl";
  std::string longName(10000, 'n');
  std::string deepName;
  for (int i = 0; i < 1000; ++i) deepName += "abcdefghi/";
  deepName += "x";
  WriteBytes(package, Record(longName, "QUJD") + Record(deepName, "QUJD") + Record("ok", "QUJD"));
  RecordingHost host;
  std::string folder = dir.Folder();
  ExtractPackage(host, testing::Disk(), package, folder);
  ASSERT_EQ(host.log.size(), 4u);
  EXPECT_EQ(host.log[0].line, "写入文件失败：" + folder + longName);
  EXPECT_EQ(host.log[0].kind, LogKind::kFailure);
  EXPECT_EQ(host.log[1].line.rfind("写入文件失败：", 0), 0u);
  EXPECT_EQ(host.log[2].line, "output file : " + folder + "ok");
  EXPECT_EQ(host.log[3].line, "文件总数：1.");
}

// How many more bytes a path below `base` may take. Linux takes at most
// 4,096 in a path; under Wine a Windows path is a Unix path below the prefix,
// which may lie deep; Windows itself takes 32,767 characters.
std::size_t RoomBelow(const std::string& base) {
  constexpr std::size_t kUnixPathMax = 4096;
#ifdef _WIN32
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return 32767 - base.size();
  char* name = unixName(testing::P(base).wstring().c_str());
  if (name == nullptr) return 0;
  std::size_t used = std::strlen(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
#else
  std::size_t used = base.size();
#endif
  return used < kUnixPathMax ? kUnixPathMax - used : 0;
}

TEST(Faults, AFolderPathOfFourThousandCharactersIsMadeAndFilled) {
  TempDir dir;
  std::string folder = dir / "";
  // Far past 260, and as near 4,000 as the base path leaves room for.
  const std::size_t room = RoomBelow(folder);
  ASSERT_GT(room, 600u) << "the temporary folder lies too deep for this test";
  const std::size_t length = std::min<std::size_t>(4000, room - 300);
  const std::string base = folder;
  while (folder.size() - base.size() + 100 <= length) folder += std::string(99, 'd') + kSep;
  ASSERT_GT(folder.size() - base.size(), 260u);
  std::string package = dir / "p.ffl";
  WriteBytes(package, Record("a.dat", "QUJD") +
                          Record("list.xml", Encode("<i Name=\"b\" FileName=\"a.dat\"/>")));
  RecordingHost host;
  RunConversion(host, testing::Disk(), package, folder);
  EXPECT_TRUE(host.warnings.empty());
  EXPECT_EQ(host.log.size(), 7u);
  EXPECT_EQ(ReadBytes(folder + "b.gif"), "ABC");
}

#ifdef _WIN32
// Names that mean something else to Windows never reach the file system.
TEST(Faults, WindowsPathHazardsAreRefused) {
  TempDir outer;
  std::string folder = outer / "out" + kSep;
  std::string package = outer / "p.ffl";
  const char* hazards[] = {"C:x",
                           "C:\\x",
                           "\\\\?\\C:\\x",
                           "\\\\.\\x",
                           "//?/C:/x",
                           "x:stream",
                           "x::$DATA",
                           "x.",
                           "x ",
                           "CON",
                           "nul.txt",
                           "COM1",
                           "LPT\xC2\xB9.gif",
                           "conin$",
                           "..\\x",
                           "sub\\..\\..\\x",
                           "x\\.\\y",
                           "AUX .txt"};
  std::string bytes;
  for (const char* h : hazards) bytes += Record(h, "QUJD");
  WriteBytes(package, bytes);
  RecordingHost host;
  std::string f = folder;
  ConversionOptions utf8;
  utf8.codePage = 65001;  // so that the superscript digit arrives as such
  RunConversion(host, testing::Disk(), package, f, utf8);
  Lines refused;
  for (const auto& l : host.log) {
    if (l.kind == LogKind::kFailure) refused.push_back(l.line);
  }
  EXPECT_EQ(refused.size(), std::size(hazards));
  EXPECT_EQ(ListTree(outer.path()), (Lines{"out", "p.ffl"}));
  EXPECT_EQ(ListTree(outer.path() / "out"), Lines{});
  EXPECT_FALSE(Exists("C:\\x"));
  EXPECT_FALSE(Exists("x"));
}
#endif

#ifdef _WIN32
// A 32-bit process has 2 GiB of addresses: a bigger package, read a window
// at a time, converts all the same (offsets past 4 GiB included).
TEST(Faults, APackageBeyondTheAddressSpaceConvertsInPieces) {
  if (sizeof(void*) != 4) GTEST_SKIP() << "a 64-bit process has room for such a package";
  for (unsigned long long size : {3ull << 30, 5ull << 30}) {
    TempDir dir;
    std::string package = dir / "p.ffl";
    WriteBytes(package, Record("a", "QUJD"));
    {
      // Grown without being written: the file system leaves the rest sparse.
      HANDLE file = ::CreateFileW(testing::P(package).wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      LARGE_INTEGER end;
      end.QuadPart = static_cast<LONGLONG>(size);
      DWORD ignored = 0;
      ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
      EXPECT_TRUE(::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file));
      ::CloseHandle(file);
    }
    RecordingHost host;
    ExtractPackage(host, testing::Disk(), package, dir.Folder());
    SCOPED_TRACE(size);
    EXPECT_TRUE(host.warnings.empty());
    EXPECT_EQ(ReadBytes(dir / "a"), "ABC");
  }
}
#endif

#ifdef DOVURUR_DISK_FAULTS
// A tmpfs mounted for one test; root only.
class Mount {
 public:
  Mount(const std::string& where, unsigned long flags, const char* options) : where_(where) {
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", flags, options) == 0;
  }
  ~Mount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_;
};

TEST(Faults, AFullDiskLeavesNoPartialFile) {
  TempDir dir;
  std::string folder = dir / "out";
  testing::stdfs::create_directory(folder);
  Mount disk(folder, 0, "size=256k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  std::string package = dir / "p.ffl";
  WriteBytes(package, Record("small", Encode("abc")) +
                          Record("big", Encode(std::string(1 << 20, 'x'))) +
                          Record("after", Encode("def")));
  RecordingHost host;
  ExtractPackage(host, testing::Disk(), package, folder + kSep);
  EXPECT_EQ(host.Lines(),
            (Lines{"output file : " + folder + "/small", "写入文件失败：" + folder + "/big",
                   "output file : " + folder + "/after", "文件总数：2."}));
  EXPECT_EQ(ListTree(folder), (Lines{"after", "small"}));
}

TEST(Faults, AReadOnlyFolderGetsNothingAndSaysSo) {
  TempDir dir;
  std::string folder = dir / "out";
  testing::stdfs::create_directory(folder);
  Mount readOnly(folder, MS_RDONLY, "size=64k");
  if (!readOnly.mounted()) ::chmod(folder.c_str(), 0555);
  std::string package = dir / "p.ffl";
  WriteBytes(package,
             Record("a", "QUJD") + Record("list.xml", Encode("<i Name=\"b\" FileName=\"a\"/>")));
  if (::access(folder.c_str(), W_OK) == 0 && !readOnly.mounted())
    GTEST_SKIP() << "cannot make a read-only folder";
  RecordingHost host;
  std::string f = folder;
  RunConversion(host, testing::Disk(), package, f);
  EXPECT_EQ(host.Lines(),
            (Lines{f, "写入文件失败：" + f + "a", "写入文件失败：" + f + "list.xml", "文件总数：0.",
                   "xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f}));
  EXPECT_EQ(host.warnings, (Lines{"打开list.xml文件失败。\n"}));
  EXPECT_EQ(ListTree(folder), Lines{});
}

// A folder that cannot be made says why (the system's own cause), not that
// each file's folder is missing.
TEST(Faults, AFolderThatCannotBeMadeGivesItsOwnCause) {
  TempDir dir;
  std::string ro = dir / "ro";
  testing::stdfs::create_directory(ro);
  Mount readOnly(ro, MS_RDONLY, "size=64k");
  if (!readOnly.mounted()) GTEST_SKIP() << "mounting a read-only disk needs root";
  std::string package = dir / "p.ffl";
  WriteBytes(package,
             Record("a", "QUJD") + Record("list.xml", Encode("<i Name=\"b\" FileName=\"a\"/>")));
  RecordingHost host;
  std::string f = ro + "/new/deeper";
  RunConversion(host, testing::Disk(), package, f);
  EXPECT_EQ(host.Lines(),
            (Lines{f, "写入文件失败：" + f + "a", "写入文件失败：" + f + "list.xml", "文件总数：0.",
                   "xml : " + f + "list.xml", "转换结束。", "目标文件夹：" + f}));
  EXPECT_EQ(host.warnings, (Lines{"打开list.xml文件失败。\n"}));
  ASSERT_EQ(host.causes.size(), 3u);
  for (const FailureCause& cause : host.causes) EXPECT_EQ(cause.error, EROFS);
}

TEST(Faults, AnUnreadablePackageCannotBeOpened) {
  TempDir dir;
  std::string package = dir / "p.ffl";
  WriteBytes(package, Record("a", "QUJD"));
  ::chmod(package.c_str(), 0);
  // Root reads anything: check in a child that has given up root.
  constexpr int kStillRoot = 3;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(kStillRoot);
    RecordingHost host;
    ExtractPackage(host, testing::Disk(), package, dir.Folder());
    bool ok = host.warnings == Lines{"打开文件失败。\n"} && host.log.empty();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // (A user namespace that maps root alone has no other user to become.)
  if (WEXITSTATUS(status) == kStillRoot) GTEST_SKIP() << "root cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__i386__)
TEST(Faults, APackageOverFourGibibytesIsReadToItsEnd) {
  TempDir dir;
  std::string package = dir / "p.ffl";
  const std::string first = Record("first", "QUJD");
  const std::string last = Record("last", "QUI=");
  const off_t at = (off_t{1} << 32) + 16;
  {
    int fd = ::open(package.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(), at), static_cast<ssize_t>(last.size()));
    ::close(fd);
  }
  RecordingHost host;
  ExtractPackage(host, testing::Disk(), package, dir.Folder());
  // A 64-bit process maps the whole file: no warning about memory.
  EXPECT_EQ(host.warnings, Lines{});
  EXPECT_EQ(host.Lines(), (Lines{"output file : " + dir.Folder() + "first",
                                 "output file : " + dir.Folder() + "last", "文件总数：2."}));
  EXPECT_EQ(ReadBytes(dir / "last"), "AB");
}
#endif
#endif

}  // namespace
}  // namespace dovurur
