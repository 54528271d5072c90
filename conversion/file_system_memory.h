// The seam kept in memory: every file and folder the core makes lies in one
// tree in this process, with nothing on a disk. The page's module converts
// on it (a browser has no disk to give), and so can tests and fuzzers that
// want none. What the host needs beyond the seam itself is here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dovurur::fs::memory {

// One file as it lies in the tree; valid until the tree is changed.
struct FileView {
  std::string path;  // relative to the folder asked for, "/" between parts
  const char* data;
  std::size_t size;
  bool kept;  // the bytes are a buffer the file took from an Offer
};

// The files below `folder` (at any depth), in path order; none when it is no folder.
std::vector<FileView> FilesBelow(const std::string& folder);

// The folders below `folder` (at any depth), relative, in path order.
std::vector<std::string> FoldersBelow(const std::string& folder);

// Puts a whole file at `path`, replacing one there; its folder must exist.
bool PutFile(const std::string& path, std::string bytes);

// Removes `path` and everything below it; true when something was there.
bool Remove(const std::string& path);

// Bytes written to files since the tree was last emptied.
std::uint64_t BytesWritten();

// A buffer of `capacity` bytes that the next file written may keep in
// place of a copy: a write that brings bytes from the buffer's start into
// an empty file takes the buffer itself, when they fill at least half of
// it. The page offers the buffer it decoded a large record into, which the
// run then writes whole; an offer no file took goes at the next offer (null
// lets it go) or at Clear.
void Offer(std::unique_ptr<unsigned char[]> buffer, std::size_t capacity);

// Empties the tree.
void Clear();

}  // namespace dovurur::fs::memory
