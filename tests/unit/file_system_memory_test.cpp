// The seam kept in memory, on its own and under a whole conversion.
#include "conversion/file_system_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/arriving_package.h"
#include "conversion/conversion.h"
#include "conversion/file_system.h"
#include "conversion/messages.h"
#include "test_support.h"

namespace dovurur::fs {
namespace {

using testing::Encode;
using testing::Record;
using testing::RecordingHost;

// Each test starts from an empty tree of its own. The calls below keep the
// error of the last one that failed, as the tests compare it.
class MemorySeam : public ::testing::Test {
 protected:
  // Records a nonzero error in last_ and reports success only for zero. A success leaves last_ as
  // it was, so LastError gives the most recent failure even after later calls succeed.
  bool Ok(Error error) {
    if (error != 0) last_ = error;
    return error == 0;
  }
  Error LastError() const { return last_; }

  // Each wrapper that gets an Error passes it through Ok, so its failure becomes LastError.
  // IsDirectory returns a plain bool and records nothing.
  bool MakeDirectory(const std::string& path) { return Ok(disk.MakeDirectory(path)); }
  bool IsDirectory(const std::string& path) { return disk.IsDirectory(path); }
  bool RenameNoReplace(const std::string& folder, const std::string& from, const std::string& to) {
    return Ok(disk.RenameNoReplace(folder, from, to));
  }
  bool RenameReplacing(const std::string& folder, const std::string& from, const std::string& to) {
    return Ok(disk.RenameReplacing(folder, from, to));
  }
  // The folder and the path relative to it go to the seam separately. After a refusal, out stays
  // null, as FilesAreWrittenWholeReplacedOrDiscarded checks.
  bool Create(std::unique_ptr<OutputFile>& out, const std::string& folder,
              const std::string& relative) {
    return Ok(disk.Create(folder, relative, out));
  }
  bool Load(const std::string& path) {
    FileContents contents;
    return Ok(disk.Load(path, contents).error);
  }
  // An empty folder makes the path relative to the root. The && chain stops at the first failing
  // step, and a file created but never committed is dropped with out.
  bool Write(const std::string& path, const std::string& bytes) {
    std::unique_ptr<OutputFile> out;
    return Create(out, "", path) && Ok(out->Write(bytes.data(), bytes.size())) && Ok(out->Commit());
  }
  std::string Read(const std::string& path) {
    FileContents contents;
    if (!disk.Load(path, contents).ok()) return "<none>";
    return std::string(contents.data(), static_cast<std::size_t>(contents.size()));
  }
  // Paths come back relative to folder, in the order FilesBelow yields them, which the tests below
  // show is plain string order.
  std::vector<std::pair<std::string, std::string>> Files(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const MemoryFileSystem::FileView& f : disk.FilesBelow(folder))
      out.emplace_back(f.path, std::string(f.data, f.size));
    return out;
  }

  // gtest builds a new fixture for each test, so every test starts from an empty tree.
  MemoryFileSystem disk;
  // Zero means no call has failed yet.
  Error last_ = 0;
};

// Paths are normalized on their text: repeated and trailing slashes and "." vanish, and ".." drops
// the part before it.
TEST_F(MemorySeam, SpellingsOfOnePathAreOnePath) {
  ASSERT_TRUE(MakeDirectory("a"));
  ASSERT_TRUE(MakeDirectory("a/b/"));
  struct Case {
    const char* path;
    bool folder;
  } cases[] = {
      {"a", true},        {"a/", true},     {"./a//b", true}, {"/a/b/", true},
      {"a/b/../b", true}, {"", true},       {"/", true},      {"a/c/../b", true},
      {"b", false},       {"a/b/c", false}, {"ab", false},
  };
  // "a/c/../b" counts as a folder although "a/c" was never made, so ".." is resolved on the text
  // and not by walking the tree. "" and "/" both name the root, which is always a folder.
  for (const Case& c : cases) EXPECT_EQ(IsDirectory(c.path), c.folder) << c.path;
  // "a/./b" normalizes to "a/b", which already exists.
  EXPECT_FALSE(MakeDirectory("a/./b")) << "made twice";
  EXPECT_FALSE(MakeDirectory("x/y")) << "no parent";
  // The root already exists and cannot be made.
  EXPECT_FALSE(MakeDirectory("")) << "the root";
  ASSERT_TRUE(Write("a/b/f.txt", "bytes"));
  EXPECT_EQ(Read("a//b/./f.txt"), "bytes");
  // A file's path is taken, so no folder can be made there.
  EXPECT_FALSE(MakeDirectory("a/b/f.txt")) << "a file is there";
}

TEST_F(MemorySeam, FilesAreWrittenWholeReplacedOrDiscarded) {
  ASSERT_TRUE(MakeDirectory("out"));
  {
    std::unique_ptr<OutputFile> out;
    ASSERT_TRUE(Create(out, "", "out/one.gif"));
    // Two writes to one open file append: "GIF8" then "9a" commit as "GIF89a".
    ASSERT_EQ(out->Write("GIF8", 4), 0);
    ASSERT_EQ(out->Write("9a", 2), 0);
    ASSERT_EQ(out->Commit(), 0);
  }
  EXPECT_EQ(Read("out/one.gif"), "GIF89a");
  // A second Create of the same path starts from empty and replaces the old bytes on commit.
  ASSERT_TRUE(Write("out/one.gif", "new"));
  EXPECT_EQ(Read("out/one.gif"), "new") << "created anew, not appended to";
  {
    std::unique_ptr<OutputFile> out;
    ASSERT_TRUE(Create(out, "", "out/part.bin"));
    ASSERT_EQ(out->Write("half", 4), 0);
  }  // never committed: gone
  // Dropping an uncommitted file leaves nothing at its path.
  EXPECT_EQ(Read("out/part.bin"), "<none>");
  // Every byte handed to Write counts, the discarded file's too: 6 committed, 3 replacing and 4
  // never committed, 13 in all.
  EXPECT_EQ(disk.BytesWritten(), 6u + 3u + 4u);

  std::unique_ptr<OutputFile> refused;
  EXPECT_FALSE(Create(refused, "missing/", "file.txt")) << "no folder";
  // A folder's path cannot be created as a file.
  EXPECT_FALSE(Create(refused, "", "out"));
  // Neither refusal sets the out-parameter.
  EXPECT_EQ(refused, nullptr);
  FileContents folder;
  // Loading a folder and loading a missing file both give the same kOpenFailed status.
  EXPECT_EQ(disk.Load("out", folder).status, ReadStatus::kOpenFailed);
  EXPECT_EQ(disk.Load("out/none", folder).status, ReadStatus::kOpenFailed);
}

TEST_F(MemorySeam, RenamesNeverReplaceAndTakeFoldersWithEverythingInThem) {
  ASSERT_TRUE(MakeDirectory("d"));
  ASSERT_TRUE(MakeDirectory("d/sub"));
  ASSERT_TRUE(Write("d/a", "A"));
  ASSERT_TRUE(Write("d/b", "B"));
  ASSERT_TRUE(Write("d/sub/c", "C"));
  // '0' sorts after '/', so "d0" comes after every "d/..." path. It shows that moving folder "d"
  // takes only paths below "d/" and not a neighbour that merely starts with "d".
  ASSERT_TRUE(Write("d0", "after d in order"));

  // A no-replace rename onto an existing file fails and leaves the target's bytes alone.
  EXPECT_FALSE(RenameNoReplace("", "d/a", "d/b")) << "replaced a file";
  EXPECT_EQ(Read("d/b"), "B");
  EXPECT_FALSE(RenameNoReplace("", "d/none", "d/c"));
  // A file named as a folder on the target path refuses the rename.
  EXPECT_FALSE(RenameNoReplace("", "d/a", "d/b/a")) << "a file on the way";
  EXPECT_FALSE(RenameNoReplace("", "d", "d/sub/d")) << "a folder into itself";

  // A file may move into a subfolder under a new non-ASCII name.
  EXPECT_TRUE(RenameNoReplace("", "d/a", "d/sub/甲.gif"));
  // Renaming a folder carries everything below it, subfolders included.
  EXPECT_TRUE(RenameNoReplace("", "d", "e"));
  EXPECT_FALSE(IsDirectory("d"));
  EXPECT_TRUE(IsDirectory("e/sub"));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Files("e"), (Pairs{{"b", "B"}, {"sub/c", "C"}, {"sub/甲.gif", "A"}}));
  EXPECT_EQ(Read("d0"), "after d in order");

  // Remove deletes a folder with its contents. A second Remove of the same path returns false.
  EXPECT_TRUE(disk.Remove("e/sub"));
  EXPECT_EQ(Files("e"), (Pairs{{"b", "B"}}));
  EXPECT_FALSE(disk.Remove("e/sub"));
  EXPECT_EQ(Files(""), (Pairs{{"d0", "after d in order"}, {"e/b", "B"}}));
  // Listing below a file's path gives nothing rather than the file.
  EXPECT_TRUE(Files("d0").empty()) << "a file is no folder";
}

// Paths sort as strings, so that "a-c" and "a.x" come between folder "a" and
// what it holds.
TEST_F(MemorySeam, FilesAndFoldersAreListedInPathOrder) {
  // '-' and '.' sort before '/', which is why "a-c" and "a.x" are listed ahead of "a/b".
  ASSERT_TRUE(MakeDirectory("a"));
  ASSERT_TRUE(MakeDirectory("a/d"));
  for (const char* name : {"a/d/e", "a/b", "a-c", "a.x", "b", "a/d-f"})
    ASSERT_TRUE(Write(name, name));
  std::vector<std::string> files;
  for (const MemoryFileSystem::FileView& f : disk.FilesBelow("")) files.push_back(f.path);
  EXPECT_EQ(files, (std::vector<std::string>{"a-c", "a.x", "a/b", "a/d-f", "a/d/e", "b"}));
  // Nested folders are listed too, relative to the given folder, and the folder itself is not.
  EXPECT_EQ(disk.FoldersBelow(""), (std::vector<std::string>{"a", "a/d"}));
  EXPECT_EQ(disk.FoldersBelow("a"), std::vector<std::string>{"d"});
}

// Each failure keeps the reason the system's own files would give, so that
// a host can say why; replacing renames take a file's place as rename(2) does.
TEST_F(MemorySeam, FailuresKeepTheSystemsReasonAndReplacingRenamesTakeAFilesPlace) {
  ASSERT_TRUE(MakeDirectory("d"));
  ASSERT_TRUE(MakeDirectory("d/full"));
  ASSERT_TRUE(MakeDirectory("d/empty"));
  ASSERT_TRUE(Write("d/a", "A"));
  ASSERT_TRUE(Write("d/b", "B"));
  ASSERT_TRUE(Write("d/full/c", "C"));
  std::unique_ptr<OutputFile> out;
  struct Case {
    const char* what;
    std::function<bool()> fails;
    Error reason;  // the platform's number, as its own seam gives it
  };
  // Every lambda captures by reference and runs against the same tree. The checks after the loop
  // need d/a, d/b, d/full and d/empty still as made, so each failing call must leave the tree
  // unchanged. A missing file gives kNoFile, while a missing folder on the way gives kNotFound.
  const Case cases[] = {
      {"open a missing file", [&] { return !Load("d/none"); }, Errors::kNoFile},
      {"open a folder", [&] { return !Load("d"); }, Errors::kIsFolder},
      {"create in a missing folder", [&] { return !Create(out, "none/", "x"); }, Errors::kNotFound},
      {"create below a file", [&] { return !Create(out, "", "d/a/x"); }, Errors::kFileOnTheWay},
      {"create over a folder", [&] { return !Create(out, "", "d/full"); }, Errors::kIsFolder},
      {"make a folder twice", [&] { return !MakeDirectory("d/full"); }, Errors::kNameTaken},
      {"make a folder in a missing one", [&] { return !MakeDirectory("none/x"); },
       Errors::kNotFound},
      {"rename onto a file", [&] { return !RenameNoReplace("", "d/a", "d/b"); },
       Errors::kNameTaken},
      {"rename a missing file", [&] { return !RenameNoReplace("", "d/none", "d/x"); },
       Errors::kNoFile},
      {"rename into a missing folder", [&] { return !RenameNoReplace("none/", "a", "b"); },
       Errors::kNotFound},
      {"replace a folder with a file", [&] { return !RenameReplacing("", "d/a", "d/empty"); },
       Errors::kIsFolder},
      {"replace a file with a folder", [&] { return !RenameReplacing("", "d/empty", "d/a"); },
       Errors::kNotFolder},
      {"replace a folder that holds files",
       [&] { return !RenameReplacing("", "d/empty", "d/full"); }, Errors::kNotEmpty},
  };
  // If a case wrongly succeeded, LastError would still hold the previous case's reason.
  // EXPECT_TRUE on fails() catches that first.
  for (const Case& c : cases) {
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(LastError(), c.reason) << c.what;
  }

  // A replacing rename onto a file takes its place, and nothing remains at the source path.
  EXPECT_TRUE(RenameReplacing("", "d/a", "d/b"));
  EXPECT_EQ(Read("d/b"), "A");
  EXPECT_FALSE(IsDirectory("d/a"));
  EXPECT_FALSE(Load("d/a"));
  // A folder may replace an empty folder, and its files move with it.
  EXPECT_TRUE(RenameReplacing("", "d/full", "d/empty")) << "a folder onto an empty one";
  EXPECT_EQ(Read("d/empty/c"), "C");
}

TEST_F(MemorySeam, PutFileBringsAFileInWhole) {
  // PutFile needs the parent folder to exist, replaces an existing file and refuses a folder's
  // path.
  EXPECT_FALSE(disk.PutFile("in/pack.ffl", "x")) << "no folder";
  ASSERT_TRUE(MakeDirectory("in"));
  ASSERT_TRUE(disk.PutFile("in/pack.ffl", "first"));
  ASSERT_TRUE(disk.PutFile("in/pack.ffl", "second"));
  EXPECT_EQ(Read("in/pack.ffl"), "second");
  EXPECT_FALSE(disk.PutFile("in", "x")) << "a folder is there";
}

// The core on this seam, from a package put in memory: its folder, the
// renames of its name list, refused names, and the log of a run on disk.
TEST_F(MemorySeam, AWholeConversionWritesItsFolderInMemory) {
  // Three display names: a plain one, one that names a subfolder, and one that climbs out with
  // "..".
  const std::string list =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<faces>\r\n"
      "  <face Name=\"好\" FileName=\"a.gif\" />\r\n  <face Name=\"sub/深\" FileName=\"b.gif\" "
      "/>\r\n"
      "  <face Name=\"../逃\" FileName=\"c.gif\" />\r\n</faces>\r\n";
  // Besides the list and the three GIFs, the package holds a record whose own name climbs out and
  // one in a subfolder whose name has a space.
  const std::string package =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<package>\r\n" +
      Record("list.xml", Encode(list)) + Record("a.gif", Encode("GIF89a-a")) +
      Record("b.gif", Encode("GIF89a-b")) + Record("c.gif", Encode("GIF89a-c")) +
      Record("../up.txt", Encode("up")) + Record("notes/read me.txt", Encode("kept")) +
      "</package>\r\n";
  ASSERT_TRUE(MakeDirectory("in"));
  ASSERT_TRUE(disk.PutFile("in/pack.ffl", package));

  RecordingHost host;
  std::string folder = "out/pack";
  RunConversion(host, disk, "in/pack.ffl", folder);
  // The unsafe name is logged as a line below, not raised as a warning.
  EXPECT_TRUE(host.warnings.empty());
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // a.gif and b.gif take their display names plus ".gif", "sub/深" making a subfolder. c.gif keeps
  // its own name, since its display name would leave the folder. "../up.txt" is written nowhere,
  // and list.xml is written as it came.
  EXPECT_EQ(Files("out/pack"), (Pairs{{"c.gif", "GIF89a-c"},
                                      {"list.xml", list},
                                      {"notes/read me.txt", "kept"},
                                      {"sub/深.gif", "GIF89a-b"},
                                      {"好.gif", "GIF89a-a"}}));
  const std::vector<std::string> lines = host.Lines();
  ASSERT_FALSE(lines.empty());
  // The log opens with the target folder and its separator and closes with the target-folder
  // message.
  EXPECT_EQ(lines.front(), "out/pack" + std::string(1, kSeparator));
  EXPECT_EQ(lines.back(), std::string(msg::kTargetFolder) + "out/pack" + kSeparator);
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(msg::kUnsafeName) + "../up.txt"),
            lines.end());
  // Five files are written: list.xml, the three GIFs and the note.
  EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(msg::kFileCount) + "5."),
            lines.end());
  // The list's bytes, three 8-byte GIFs and the 4 bytes of "kept". The refused "../up.txt" adds
  // nothing.
  EXPECT_EQ(disk.BytesWritten(), list.size() + 8 * 3 + 4);
}

// A folder of many files renamed again and again by the name list, between
// the top and a subfolder and at last back to its first new name.
TEST_F(MemorySeam, ALongChainOfFolderRenamesEndsUnderTheLastName) {
  const int files = 2000, renames = 2000;
  std::string package;
  for (int i = 0; i < files; ++i)
    package += Record("d/f" + std::to_string(i), Encode(std::to_string(i)));
  std::string list = "<l>";
  std::string from = "d";
  // The list has renames + 1 entries, and entry i renames what entry i − 1 produced. Entry 0 moves
  // "d" to "a0.gif" and entry 1 moves that to "s/a1.gif", odd entries going under "s". The last
  // entry, 2000, moves "s/a1999.gif" back to "a0.gif".
  for (int i = 0; i <= renames; ++i) {
    const std::string display = i == renames ? "a0" : (i % 2 ? "s/a" : "a") + std::to_string(i);
    list += "<f Name=\"" + display + "\" FileName=\"" + from + "\"/>";
    from = display + ".gif";
  }
  package += Record("list.xml", Encode(list + "</l>"));
  // Records of the package are read from the root, so no folder has to be made.
  ASSERT_TRUE(disk.PutFile("p.ffl", package));

  RecordingHost host;
  std::string folder = "out";
  RunConversion(host, disk, "p.ffl", folder);
  EXPECT_TRUE(host.warnings.empty());
  std::vector<std::pair<std::string, std::string>> expected;
  // All 2000 files end below the final "a0.gif" folder. Sorting puts expected in the string order
  // that Files returns.
  for (int i = 0; i < files; ++i)
    expected.emplace_back("a0.gif/f" + std::to_string(i), std::to_string(i));
  expected.emplace_back("list.xml", list + "</l>");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files("out"), expected);
  // "s" stays behind, empty, after the last rename moves the folder out of it.
  EXPECT_EQ(disk.FoldersBelow("out"), (std::vector<std::string>{"a0.gif", "s"}));
}

// A file written from the start of an offered buffer keeps the buffer
// itself, and reads, renames and appends as any file does; any other write
// copies, as ever.
TEST_F(MemorySeam, AFileKeepsAnOfferedBufferItIsWrittenFromWhole) {
  struct Case {
    const char* what;
    const char* before;  // written into the file first
    std::size_t from, size;
    const char* after;  // written after the buffer's bytes
    bool kept;
  } cases[] = {
      {"from its start", "", 0, 6, "", true},
      {"and then more", "", 0, 6, "yz", true},
      {"not from its start", "", 1, 6, "", false},
      {"less than half of it", "", 0, 3, "", false},
      {"into a file not empty", "x", 0, 6, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clear must reset the byte count too, as the check on BytesWritten in each round relies on
    // it.
    disk.Clear();
    ASSERT_TRUE(MakeDirectory("f"));
    auto buffer = std::make_unique<unsigned char[]>(8);
    std::memcpy(buffer.get(), "abcdefgh", 8);
    // The pointer is taken before the move, since buffer is null afterwards.
    const unsigned char* at = buffer.get();
    // The seam is handed an 8-byte buffer it may keep as a file's bytes.
    disk.Offer(std::move(buffer), 8);
    std::unique_ptr<OutputFile> out;
    ASSERT_TRUE(Create(out, "", "f/big"));
    ASSERT_EQ(out->Write(c.before, std::strlen(c.before)), 0);
    // Kept cases write 6 of the 8 bytes from the buffer's start into an empty file. An offset of
    // 1, only 3 bytes, or a file already holding a byte each make a copy.
    ASSERT_EQ(out->Write(at + c.from, c.size), 0);
    ASSERT_EQ(out->Write(c.after, std::strlen(c.after)), 0);
    ASSERT_EQ(out->Commit(), 0);
    const std::string content = c.before + std::string("abcdefgh").substr(c.from, c.size) + c.after;
    EXPECT_EQ(Read("f/big"), content);
    // A rename must keep the file's tie to the buffer.
    ASSERT_TRUE(RenameNoReplace("", "f/big", "f/renamed"));
    const std::vector<MemoryFileSystem::FileView> files = disk.FilesBelow("f");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::string(files[0].data, files[0].size), content);
    // Appending "yz" after the kept bytes moves the file into a copy of its own, so the view
    // points at the buffer only when nothing followed.
    EXPECT_EQ(files[0].data == reinterpret_cast<const char*>(at), c.kept && !*c.after);
    EXPECT_EQ(files[0].kept, c.kept && !*c.after);
    // Bytes stored without a copy still count as written.
    EXPECT_EQ(disk.BytesWritten(), content.size());
    // Written anew, the file lets the buffer go.
    ASSERT_TRUE(Write("f/renamed", "new"));
    EXPECT_EQ(Read("f/renamed"), "new");
    // The offer was taken by the file, so the new write is copied.
    EXPECT_FALSE(disk.FilesBelow("f")[0].kept);
  }
}

// The page's way: the package arrives in parts, its large record is decoded
// ahead, and the file the run writes keeps the buffer it was decoded into.
TEST_F(MemorySeam, ARecordDecodedAheadIsWrittenWithoutACopy) {
  // 3 << 20 is 3,145,728 bytes of a varying pattern, large enough to be decoded ahead.
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 24);
  const std::string list = "<l><i Name=\"图\" FileName=\"big.bin\"/></l>";
  const std::string package = Record("list.xml", Encode(list)) + Record("big.bin", Encode(big));
  std::string memory(package.size(), '\0');
  ArrivingPackage arriving(memory.data(), memory.size());
  // The package arrives in 64 KiB parts, each copied into place before Arrived hears how many
  // bytes are in. The last part is whatever is left.
  for (std::size_t at = 0; at < package.size(); at += 65536) {
    const std::size_t n = std::min<std::size_t>(65536, package.size() - at);
    memory.replace(at, n, package, at, n);
    arriving.Arrived(at + n);
  }
  ConversionOptions options;
  // Start must give the record decoded ahead, or there is nothing to offer.
  options.decodedStart = arriving.Start();
  ASSERT_NE(options.decodedStart, nullptr);
  // The decoded bytes' address is read before TakeBuffer moves the buffer out of arriving.
  const unsigned char* ahead = options.decodedStart->bytes;
  // The seam is offered the buffer the record was decoded into, with its full capacity.
  disk.Offer(arriving.TakeBuffer(), options.decodedStart->capacity);
  RecordingHost host;
  std::string folder = "out/p";
  // This overload reads the package from memory rather than loading "p.ffl" from the seam.
  RunConversion(host, disk, "p.ffl", memory.data(), memory.size(), folder, options);
  // Withdrawing the offer after the run keeps it from reaching any later file.
  disk.Offer(nullptr, 0);
  const std::vector<MemoryFileSystem::FileView> files = disk.FilesBelow("out/p");
  ASSERT_EQ(files.size(), 2u);
  // "list.xml" sorts first, as a non-ASCII first byte compares above ASCII letters, so the
  // converted record is the second view.
  EXPECT_EQ(files[1].path, "图.gif");
  // The file's bytes are the decoded buffer itself, with no copy.
  EXPECT_EQ(files[1].data, reinterpret_cast<const char*>(ahead));
  EXPECT_TRUE(files[1].kept);
  // list.xml was copied, since only the offered buffer can be kept.
  EXPECT_FALSE(files[0].kept);
  EXPECT_TRUE(std::string(files[1].data, files[1].size) == big);
}

}  // namespace
}  // namespace dovurur::fs
