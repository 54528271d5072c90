// Seams kept in memory: every file and folder a run makes lies in one tree
// of the object, with nothing on a disk. The page converts on one (a
// browser has no disk to give); the listing and the test run on a dry one,
// which keeps each file's size and not its bytes, and refuses the names the
// system's own seam would refuse; tests and fuzzers take either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/file_system.h"

namespace dovurur::fs {

// The names a file system takes, for seams that stand in for one.
struct NameRules {
  NameCase names = NameCase::kExact;
  // The longest name of one file or folder (0: no limit), counted in bytes,
  // or in UTF-16 units where the system counts so.
  std::size_t partMax = 0;
  bool partInUtf16 = false;
  // The longest path the seam reaches, folder and name together, counted
  // as parts are (0: no limit).
  std::size_t pathMax = 0;
  // Names Windows refuses below a folder: the characters <>:"|?* and
  // control characters, a trailing dot or space, device names.
  bool windowsNames = false;

  static NameRules Linux();    // 255 bytes a name, 4096 a path, exact names
  static NameRules Windows();  // 255 UTF-16 units a name, long paths, case folded
  static NameRules System();   // this build's system
};

class MemoryFileSystem : public FileSystem {
 public:
  // One file as it lies in the tree; valid until the tree is changed.
  struct FileView {
    std::string path;  // relative to the folder asked for, "/" between parts
    const char* data;  // null in a dry tree
    std::size_t size;
    bool kept;  // the bytes are a buffer the file took from an Offer
    // The file's place among the files the tree has committed, 0 first: a
    // run writes its records in package order.
    std::size_t serial;
  };

  // A dry tree keeps the bytes of the file at `keepBytesOf` below any
  // folder, and the size alone of the others. A path takes at most as many
  // bytes as on Linux unless the rules say otherwise, which also bounds the
  // work a deep name costs.
  struct Options {
    NameRules rules = {NameCase::kExact, 0, false, 4096, false};
    bool dry = false;
    std::string keepBytesOf;
  };

  MemoryFileSystem();
  explicit MemoryFileSystem(const Options& options);
  ~MemoryFileSystem() override;

  ReadResult Load(const std::string& path, FileContents& out) override;
  ReadResult LoadBelow(const std::string& folder, const std::string& relative,
                       FileContents& out) override;
  Error Create(const std::string& folder, const std::string& relative,
               std::unique_ptr<OutputFile>& out) override;
  Error MakeDirectory(const std::string& path) override;
  Error CheckDirectory(const std::string& path) override;
  bool IsLink(const std::string&) override { return false; }  // the tree holds none
  Error RenameNoReplace(const std::string& folder, const std::string& from,
                        const std::string& to) override;
  Error RenameReplacing(const std::string& folder, const std::string& from,
                        const std::string& to) override;
  NameCase Names() const override;

  // The files below `folder` (at any depth), in path order; none when it is
  // no folder. Paths keep the spelling the tree keeps.
  std::vector<FileView> FilesBelow(const std::string& folder) const;
  // The folders below `folder` (at any depth), relative, in path order.
  std::vector<std::string> FoldersBelow(const std::string& folder) const;
  // The serial of the file at `path`, if a file is there.
  std::optional<std::size_t> SerialAt(const std::string& path) const;

  // Puts a whole file at `path`, replacing one there; its folder must exist.
  bool PutFile(const std::string& path, std::string bytes);
  // Removes `path` and everything below it; true when something was there.
  bool Remove(const std::string& path);
  // Bytes written to files since the tree was last emptied.
  std::uint64_t BytesWritten() const;

  // A buffer of `capacity` bytes that the next file written may keep in
  // place of a copy: a write that brings bytes from the buffer's start into
  // an empty file takes the buffer itself, when they fill at least half of
  // it. The page offers the buffer it decoded a large record into, which the
  // run then writes whole; an offer no file took goes at the next offer (null
  // lets it go) or at Clear.
  void Offer(std::unique_ptr<unsigned char[]> buffer, std::size_t capacity);

  // Empties the tree.
  void Clear();

  struct Tree;

 private:
  std::unique_ptr<Tree> tree_;
};

}  // namespace dovurur::fs
