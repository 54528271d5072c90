// The command line's files, read and written on threads of their own while
// the run decodes, so that reading and writing overlap the decoding. The
// window keeps to its one thread and reads and writes as it goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "conversion/file_system.h"
#include "conversion/file_system_forwarding.h"

namespace dovurur::cli {

// A file of at most this many bytes is finished (written and closed) on a
// thread of its own while the run goes on; at most kFinishing files wait
// for that at once.
inline constexpr std::size_t kFinishKeptAtMost = std::size_t{16} << 10;
inline constexpr std::size_t kFinishing = 64;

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

class FinishingOutput;

// The thread that finishes small files, in the order they are given; it
// starts with the first.
class Finisher {
 public:
  Finisher() = default;
  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;
  // Every file given is awaited before.
  ~Finisher();

  // Gives `file` to be finished, waiting while kFinishing are; false
  // without a thread for it.
  bool Queue(FinishingOutput& file);
  // Returns once `file`, given before, is finished.
  void Await(FinishingOutput& file);
  // Memory for a file's bytes, kept for the next files; on the run's
  // thread alone. TakeSpare leaves `bytes` as it is when none is kept.
  void TakeSpare(std::unique_ptr<unsigned char[]>& bytes, std::size_t& capacity);
  void GiveSpare(std::unique_ptr<unsigned char[]>& bytes, std::size_t& capacity);

 private:
  void Loop();

  struct Spare {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t capacity;
  };

  // Each thread writes a line of its own: the finisher looks at tail_ and
  // stop_ again and again while it waits.
  FinishingOutput* queue_[kFinishing] = {};
  alignas(64) std::atomic<std::size_t> tail_{0};  // files given
  std::atomic<bool> stop_{false};
  alignas(64) std::atomic<std::size_t> head_{0};  // files finished
  alignas(64) std::atomic<bool> asleep_{false};
  std::vector<Spare> spare_;
  bool failed_ = false;  // no thread could be had
  std::mutex mutex_;
  std::condition_variable finisherWaits_;
  std::condition_variable runWaits_;
  std::thread thread_;
};

// A file system whose packages on a disk are read ahead (a pipe is read as
// it comes: a read there may wait for ever) and whose files are written
// behind from `behindFrom` bytes on, those of at most `finishKeptAtMost`
// bytes finished while the run goes on.
class OverlappedFileSystem final : public fs::ForwardingFileSystem {
 public:
  explicit OverlappedFileSystem(fs::FileSystem& inner, std::uint64_t behindFrom = kWriteBehindFrom,
                                std::size_t finishKeptAtMost = kFinishKeptAtMost)
      : ForwardingFileSystem(inner), behindFrom_(behindFrom), keptAtMost_(finishKeptAtMost) {}

  fs::ReadResult Open(const std::string& path, std::unique_ptr<fs::InputFile>& out) override;
  fs::Error Create(const std::string& folder, const std::string& relative,
                   std::unique_ptr<fs::OutputFile>& out) override;

 private:
  std::uint64_t behindFrom_;
  std::size_t keptAtMost_;
  std::atomic<int> behind_{0};
  Finisher finisher_;  // last: it awaits files that may use the rest
};

}  // namespace dovurur::cli
