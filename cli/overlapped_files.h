// The command line's files, read and written on threads of their own while
// the run decodes, so that reading and writing overlap the decoding. The
// window keeps to its one thread and reads and writes as it goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "conversion/file_system.h"
#include "conversion/file_system_forwarding.h"

namespace dovurur::cli {

// A package is read ahead this many pieces of this size: few enough to cost
// the run little memory, large enough that the threads seldom wait for
// each other (each wait costs a wake-up).
inline constexpr std::size_t kReadAheadPieces = 4;
inline constexpr std::size_t kReadAheadPiece = std::size_t{1} << 20;

// A file is written behind from this many bytes on, a piece at a time.
inline constexpr std::uint64_t kWriteBehindFrom = std::uint64_t{1} << 20;
inline constexpr std::size_t kWriteBehindPieces = 3;

// Puts `file` behind a reader that reads it ahead, while no file is written
// behind (`behind` counts those: with two processors, a third busy thread
// only takes turns); left as it is without the memory or a thread for that.
// What the reader gives, errors included, is what `file` gives, in the same
// order.
void ReadAhead(std::unique_ptr<fs::InputFile>& file, const std::atomic<int>& behind);

// Puts `file` behind a writer that writes its bytes from `from` on, while
// the run goes on. A failed write is said by the next Write or
// by Commit, which returns once every byte is written; a file dropped
// before Commit loses what was not written yet, as it goes anyway.
void WriteBehind(std::unique_ptr<fs::OutputFile>& file, std::uint64_t from,
                 std::atomic<int>& behind);

// A file system whose packages on a disk are read ahead (a pipe is read as
// it comes: a read there may wait for ever) and whose files are written
// behind from `behindFrom` bytes on.
class OverlappedFileSystem final : public fs::ForwardingFileSystem {
 public:
  explicit OverlappedFileSystem(fs::FileSystem& inner, std::uint64_t behindFrom = kWriteBehindFrom)
      : ForwardingFileSystem(inner), behindFrom_(behindFrom) {}

  fs::ReadResult Open(const std::string& path, std::unique_ptr<fs::InputFile>& out) override;
  fs::Error Create(const std::string& folder, const std::string& relative,
                   std::unique_ptr<fs::OutputFile>& out) override;

 private:
  std::uint64_t behindFrom_;
  std::atomic<int> behind_{0};
};

}  // namespace dovurur::cli
