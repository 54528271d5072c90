// A package read front to back into memory by its host, decoded while it
// still arrives: the first large record whose end has not come yet is
// decoded as far as its text has come, and the run later takes over from
// there (DecodedStart). The run then does the same work as on a package
// read whole; only its one large decode is mostly done by the time the
// last byte arrives.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "conversion/conversion.h"

namespace dovurur {

class ArrivingPackage {
 public:
  // `data` will hold the package's `size` bytes, filled from the start.
  ArrivingPackage(const char* data, std::size_t size) : data_(data), size_(size) {}

  // The package's first `arrived` bytes are in place (never fewer than before).
  void Arrived(std::size_t arrived);

  // What the run takes over; null when nothing was decoded.
  const DecodedStart* Start() const { return start_.size > 0 ? &start_ : nullptr; }

  // The buffer Start()'s bytes lie in (Start()->capacity of them), given up
  // so that the file the run writes from it can keep it (fs::MemoryFileSystem::Offer).
  // Start() still points into it: its new owner keeps it through the run.
  std::unique_ptr<unsigned char[]> TakeBuffer() { return std::move(bytes_); }

  // A record is decoded ahead once this much of its text has arrived: a small
  // one costs the run little, and usually ends in the chunk it began in.
  static constexpr std::size_t kWorthAhead = std::size_t{1} << 20;

 private:
  void FindRecord(std::size_t arrived);
  void DecodeAhead(std::size_t arrived);

  const char* data_;
  std::size_t size_;
  std::size_t searchFrom_ = 0;  // where records are looked for
  std::size_t checked_ = 0;     // the text up to here holds nothing that ends it
  std::size_t textLimit_ = 0;   // the text ends here or later
  bool stopped_ = false;        // nothing more to decode ahead
  std::unique_ptr<unsigned char[]> bytes_;
  DecodedStart start_;
};

}  // namespace dovurur
