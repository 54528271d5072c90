// A package file read a few bytes at a time, as pipes and slow disks give
// it; or lent in pieces, each worked on ahead first, as the command line's
// reader does on a thread of its own (here, on the reader's).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "conversion/file_system.h"

namespace dovurur::testing {

class PieceFile : public fs::InputFile {
 public:
  // Pieces of `piece` bytes of the `size` at `bytes`, which must outlive it.
  PieceFile(const char* bytes, std::size_t size, std::size_t piece, bool lends = false)
      : bytes_(bytes), size_(size), piece_(piece), lends_(lends) {}
  fs::Error Read(char* out, std::size_t room, std::size_t& got) override {
    got = std::min({room, piece_, size_ - at_});
    std::memcpy(out, bytes_ + at_, got);
    at_ += got;
    noted_ = false;
    return 0;
  }
  bool Lends() const override { return lends_; }
  fs::Error Lend(const char*& data, std::size_t& got) override {
    data = bytes_ + at_;
    got = std::min(piece_, size_ - at_);
    at_ += got;
    noted_ = work_ != nullptr && got > 0;
    if (noted_) {
      if (!notes_) notes_ = work_->NewNotes();
      work_->Note(data, got, *notes_);
    }
    return 0;
  }
  void WorkAhead(const fs::PieceWork* work) override { work_ = work; }
  const fs::PieceNotes* Notes() const override { return noted_ ? notes_.get() : nullptr; }

 private:
  const char* bytes_;
  std::size_t size_;
  std::size_t piece_;
  bool lends_;
  std::size_t at_ = 0;
  const fs::PieceWork* work_ = nullptr;
  std::unique_ptr<fs::PieceNotes> notes_;
  bool noted_ = false;
};

}  // namespace dovurur::testing
