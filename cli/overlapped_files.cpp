#include "cli/overlapped_files.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace dovurur::cli {
namespace {

// Waits for `done` by looking again and again, for a short while only.
// While one thread hands another a piece every few hundred microseconds,
// a sleep and a wake-up at each cost more than the look; and some systems
// wake a thread on the waker's processor, where the two then take turns
// while the other processor idles. False when the while is over.
template <typename Done>
bool SpinFor(Done done) {
  if (done()) return true;  // (no clock read where nothing is to wait for)
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
  for (unsigned looks = 1;; ++looks) {
    if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (looks % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
  }
}

class ReadAheadInput final : public fs::InputFile {
 public:
  ReadAheadInput(std::unique_ptr<fs::InputFile> inner, const std::atomic<int>& behind)
      : inner_(std::move(inner)), behind_(behind) {}

  ~ReadAheadInput() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    readerWaits_.notify_one();
    if (reader_.joinable()) reader_.join();
  }

  // Starts the reader; false without the memory or the thread for it.
  bool Start() {
    for (Piece& piece : pieces_) {
      piece.bytes.reset(new (std::nothrow) char[kReadAheadPiece]);
      if (!piece.bytes) return false;
    }
    try {
      reader_ = std::thread([this] { ReadPieces(); });
    } catch (...) {
      return false;
    }
    return true;
  }

  // The file, once Start has failed.
  std::unique_ptr<fs::InputFile> Release() { return std::move(inner_); }

  fs::Error Read(char* out, std::size_t room, std::size_t& got) override {
    got = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    asked_ = true;
    GiveBack();
    // Takes what has been read, waiting only while nothing has.
    while (room > 0) {
      if (full_ == 0 && got > 0) break;
      if (Still()) {
        // Straight into `out`: no piece in between.
        const fs::Error error = ReadUnlocked(lock, out, room, got);
        if (error == 0 && got > 0) return 0;
        // The end stays in the ring, for every call after this one.
        got = 0;
        Filled(pieces_[(taken_ + full_) % kReadAheadPieces], 0, error);
        return error;
      }
      Piece& piece = Ready(lock);
      if (piece.size == 0) {
        // The file's end or a failure: said once nothing before it is left.
        if (got > 0) break;
        return piece.error;
      }
      lock.unlock();
      const std::size_t n = std::min(room, piece.size - piece.used);
      std::memcpy(out + got, piece.bytes.get() + piece.used, n);
      got += n;
      room -= n;
      piece.used += n;
      lock.lock();
      if (piece.used == piece.size) Taken();
    }
    return 0;
  }

  // Not while the reader keeps still and nothing is read: Read then reads
  // straight into the run's window, which stays in the cache.
  bool Lends() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return !Still();
  }

  fs::Error Lend(const char*& data, std::size_t& got) override {
    data = nullptr;
    got = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    asked_ = true;
    GiveBack();
    Piece& piece = Ready(lock);
    if (piece.size == 0) return piece.error;
    data = piece.bytes.get() + piece.used;
    got = piece.size - piece.used;
    lent_ = true;
    lentNotes_ = piece.noted && piece.used == 0 ? piece.notes.get() : nullptr;
    return 0;
  }

  void WorkAhead(const fs::PieceWork* work) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Work under way on the reader's thread ends first.
    runWaits_.wait(lock, [this] { return !reading_; });
    work_ = work;
  }

  // (work_ changes on the run's thread alone, which asks this.)
  const fs::PieceNotes* Notes() const override { return work_ != nullptr ? lentNotes_ : nullptr; }

 private:
  struct Piece {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;  // 0: the end, or `error`
    std::size_t used = 0;
    fs::Error error = 0;
    // Notes made by `notesOf`, on it when `noted` (by the reader's thread).
    std::unique_ptr<fs::PieceNotes> notes;
    const fs::PieceWork* notesOf = nullptr;
    bool noted = false;
  };

  // The reader keeps still for a file written behind, with nothing read.
  bool Still() const { return full_ == 0 && !reading_ && behind_.load() > 0; }

  // The piece read next, once read: by the reader, or here while the
  // reader keeps still for a file written behind.
  Piece& Ready(std::unique_lock<std::mutex>& lock) {
    // A reader that kept still for a file written behind hears here that
    // none is: only the run knows when that changes.
    if (ReaderMayRead()) readerWaits_.notify_one();
    runWaits_.wait(lock, [this] { return full_ > 0 || (!reading_ && behind_.load() > 0); });
    if (full_ == 0) ReadPiece(lock, false);
    return pieces_[taken_ % kReadAheadPieces];
  }

  // Reads the next free piece, with the lock held on entry and on return;
  // `ahead`: on the reader's thread, which then works on the piece while
  // it is in its cache.
  void ReadPiece(std::unique_lock<std::mutex>& lock, bool ahead) {
    Piece& piece = pieces_[(taken_ + full_) % kReadAheadPieces];
    std::size_t size = 0;
    const fs::PieceWork* work = ahead ? work_ : nullptr;
    piece.noted = false;
    const fs::Error error = ReadUnlocked(lock, piece.bytes.get(), kReadAheadPiece, size,
                                         [&] { Work(piece, size, work); });
    Filled(piece, error == 0 ? size : 0, error);
  }

  // Has `work` note the piece's first `size` bytes; without memory for
  // it, the piece goes unnoted.
  static void Work(Piece& piece, std::size_t size, const fs::PieceWork* work) {
    if (work == nullptr) return;
    try {
      if (piece.notesOf != work || !piece.notes) {
        piece.notes = work->NewNotes();
        piece.notesOf = work;
      }
      if (!piece.notes) return;
      work->Note(piece.bytes.get(), size, *piece.notes);
      piece.noted = true;
    } catch (...) {
      piece.notes.reset();
    }
  }

  // Reads from the file with the lock let go (held on entry and on return);
  // one read at a time.
  template <typename After = void (*)()>
  fs::Error ReadUnlocked(
      std::unique_lock<std::mutex>& lock, char* out, std::size_t room, std::size_t& got,
      After after = [] {}) {
    reading_ = true;
    lock.unlock();
    const fs::Error error = inner_->Read(out, room, got);
    if (error == 0) after();
    lock.lock();
    reading_ = false;
    return error;
  }

  // `piece` holds what was read next: `size` bytes, or (0) the file's end or
  // its failure.
  void Filled(Piece& piece, std::size_t size, fs::Error error) {
    piece.used = 0;
    piece.size = size;
    piece.error = error;
    ++full_;
    if (size == 0) ended_ = true;
    runWaits_.notify_one();
  }

  // The reader may read the next piece now: from the run's first call on,
  // so that the work ahead (set before it) is done on every piece.
  bool ReaderMayRead() const {
    return asked_ && !reading_ && full_ < kReadAheadPieces && behind_.load() == 0;
  }

  // The piece at taken_ is done with and may be read into again.
  void Taken() {
    ++taken_;
    --full_;
    if (ReaderMayRead()) readerWaits_.notify_one();
  }

  // The piece lent last is done with once the next bytes are asked for.
  void GiveBack() {
    if (lent_) Taken();
    lent_ = false;
  }

  void ReadPieces() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Woken by the run only: a timed look now and then would take the
      // lock from it for nothing.
      readerWaits_.wait(lock, [this] { return stop_ || ended_ || ReaderMayRead(); });
      if (stop_ || ended_) return;
      ReadPiece(lock, true);
    }
  }

  std::unique_ptr<fs::InputFile> inner_;
  const std::atomic<int>& behind_;
  Piece pieces_[kReadAheadPieces];
  mutable std::mutex mutex_;
  std::condition_variable runWaits_;           // for a piece being read
  std::condition_variable readerWaits_;        // for a free piece
  std::size_t full_ = 0;                       // pieces read and not yet taken whole
  std::size_t taken_ = 0;                      // pieces taken whole
  bool reading_ = false;                       // a piece is being read (one at a time)
  bool ended_ = false;                         // the piece that ends the file is read
  bool lent_ = false;                          // the piece at taken_ is lent
  const fs::PieceNotes* lentNotes_ = nullptr;  // on the piece lent, if whole
  const fs::PieceWork* work_ = nullptr;
  bool asked_ = false;  // the run has asked for bytes
  bool stop_ = false;
  std::thread reader_;
};

class WriteBehindOutput final : public fs::OutputFile {
 public:
  WriteBehindOutput(std::unique_ptr<fs::OutputFile> inner, std::uint64_t from,
                    std::atomic<int>& behind)
      : inner_(std::move(inner)), from_(from), behind_(behind) {}

  ~WriteBehindOutput() override { Stop(); }

  unsigned char* Room(std::size_t size) override {
    if (!writer_.joinable() && !Begin()) return nullptr;
    Piece* piece = Next(size);
    return piece != nullptr ? piece->bytes.get() : nullptr;
  }

  fs::Error Write(const void* data, std::size_t size) override {
    Piece* piece = writer_.joinable() || Begin() ? Next(size) : nullptr;
    if (piece == nullptr) {
      // Written at once, after the bytes before it.
      Drain();
      if (error_ == 0) error_ = inner_->Write(data, size);
      written_ += size;
      return error_;
    }
    // Bytes decoded into the room it gave are there already.
    if (data != piece->bytes.get()) std::memcpy(piece->bytes.get(), data, size);
    piece->size = size;
    written_ += size;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      full_.fetch_add(1, std::memory_order_release);
    }
    changed_.notify_all();
    return 0;
  }

  fs::Error Commit() override {
    Drain();
    Stop();
    return error_ != 0 ? error_ : inner_->Commit();
  }

 private:
  struct Piece {
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
  };

  // Whether the bytes from here on go behind.
  bool Begin() {
    if (written_ < from_ || failed_ || error_ != 0) return false;
    ++behind_;
    try {
      writer_ = std::thread([this] { WritePieces(); });
    } catch (...) {
      --behind_;
      failed_ = true;
      return false;
    }
    return true;
  }

  // The free piece the next bytes go to, with room for `size` of them; null
  // once a write failed, or without the memory.
  Piece* Next(std::size_t size) {
    SpinFor([this] { return full_.load(std::memory_order_acquire) < kWriteBehindPieces; });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return error_ != 0 || full_ < kWriteBehindPieces; });
    if (error_ != 0) return nullptr;
    Piece& piece = pieces_[(taken_ + full_) % kWriteBehindPieces];
    lock.unlock();
    if (piece.capacity < size) {
      std::unique_ptr<unsigned char[]> bigger(new (std::nothrow) unsigned char[size]);
      if (!bigger) return nullptr;
      piece.bytes = std::move(bigger);
      piece.capacity = size;
    }
    return &piece;
  }

  // Every piece written, or the first failure known.
  void Drain() {
    if (!writer_.joinable()) return;
    SpinFor([this] { return full_.load(std::memory_order_acquire) == 0; });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return error_ != 0 || full_ == 0; });
  }

  void Stop() {
    if (!writer_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true, std::memory_order_release);
    }
    changed_.notify_all();
    writer_.join();
    --behind_;
  }

  void WritePieces() {
    for (;;) {
      SpinFor([this] {
        return stop_.load(std::memory_order_acquire) || full_.load(std::memory_order_acquire) > 0;
      });
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stop_ || full_ > 0; });
      // What is still queued when the file goes is not written: it is removed.
      if (stop_) return;
      Piece& piece = pieces_[taken_ % kWriteBehindPieces];
      lock.unlock();
      const fs::Error error = inner_->Write(piece.bytes.get(), piece.size);
      lock.lock();
      ++taken_;
      if (error != 0 && error_ == 0) error_ = error;
      full_.fetch_sub(1, std::memory_order_release);
      lock.unlock();
      changed_.notify_all();
      if (error != 0) return;
    }
  }

  std::unique_ptr<fs::OutputFile> inner_;
  std::uint64_t from_;
  std::atomic<int>& behind_;
  std::uint64_t written_ = 0;  // bytes given to Write
  bool failed_ = false;        // no thread could be had
  Piece pieces_[kWriteBehindPieces];
  std::mutex mutex_;
  std::condition_variable changed_;
  // Changed under the lock; looked at without it while a thread spins.
  std::atomic<std::size_t> full_{0};  // pieces given and not yet written
  std::atomic<bool> stop_{false};
  std::size_t taken_ = 0;  // pieces written
  fs::Error error_ = 0;    // the first failure: every call after it says it
  std::thread writer_;
};

}  // namespace

// A small file's bytes are kept until the run has given them all, then
// written and the file closed on the finisher's thread while the run goes
// on with the next records; the run hears how it went from Commit. Past
// `keptAtMost` bytes the file is written as it comes, here, and behind
// from `behindFrom` bytes on. The finisher only ever writes the file
// itself: what is written behind is the run's to see to.
class FinishingOutput final : public fs::OutputFile {
 public:
  FinishingOutput(std::unique_ptr<fs::OutputFile> inner, Finisher& finisher, std::size_t keptAtMost,
                  std::uint64_t behindFrom, std::atomic<int>& behind)
      : inner_(std::move(inner)),
        finisher_(finisher),
        keptAtMost_(keptAtMost),
        behindFrom_(behindFrom),
        behind_(behind) {}
  ~FinishingOutput() override {
    // The finisher may not hold on to a file that is gone.
    if (queued_) finisher_.Await(*this);
    finisher_.GiveSpare(bytes_, capacity_);
  }

  unsigned char* Room(std::size_t size) override { return direct_ ? inner_->Room(size) : nullptr; }

  fs::Error Write(const void* data, std::size_t size) override {
    if (!direct_ && size <= keptAtMost_ - kept_) {
      if (capacity_ == 0) finisher_.TakeSpare(bytes_, capacity_);
      if (size > capacity_ - kept_) {
        const std::size_t wanted = std::min(keptAtMost_, std::max(kept_ + size, 2 * capacity_));
        std::unique_ptr<unsigned char[]> bigger(new (std::nothrow) unsigned char[wanted]);
        if (bigger) {
          if (kept_ > 0) std::memcpy(bigger.get(), bytes_.get(), kept_);
          bytes_ = std::move(bigger);
          capacity_ = wanted;
        }
      }
      if (size <= capacity_ - kept_) {
        if (size > 0) std::memcpy(bytes_.get() + kept_, data, size);
        kept_ += size;
        return 0;
      }
    }
    if (const fs::Error error = WriteKept()) return error;
    return inner_->Write(data, size);
  }

  fs::Error Commit() override {
    if (queued_) {
      finisher_.Await(*this);
      queued_ = false;
      finisher_.GiveSpare(bytes_, capacity_);
      return error_;
    }
    if (const fs::Error error = WriteKept()) return error;
    return inner_->Commit();
  }

  bool Finish() override {
    if (direct_ || !finisher_.Queue(*this)) return false;
    queued_ = true;
    return true;
  }

  // On the finisher's thread; the file is left closed or removed.
  void Run() {
    error_ = kept_ > 0 ? inner_->Write(bytes_.get(), kept_) : 0;
    if (error_ == 0) error_ = inner_->Commit();
    inner_.reset();
  }

  std::atomic<bool> done{false};  // Run has ended, under the finisher's lock

 private:
  // From here on the bytes go straight to the file, or behind.
  fs::Error WriteKept() {
    if (direct_) return 0;
    direct_ = true;
    WriteBehind(inner_, behindFrom_, behind_);
    const fs::Error error = kept_ > 0 ? inner_->Write(bytes_.get(), kept_) : 0;
    finisher_.GiveSpare(bytes_, capacity_);
    kept_ = 0;
    return error;
  }

  std::unique_ptr<fs::OutputFile> inner_;
  Finisher& finisher_;
  std::size_t keptAtMost_;
  std::uint64_t behindFrom_;
  std::atomic<int>& behind_;
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t kept_ = 0;
  bool direct_ = false;  // the bytes went to the file as they came
  bool queued_ = false;  // given to the finisher, and not yet heard of
  fs::Error error_ = 0;
};

void Finisher::TakeSpare(std::unique_ptr<unsigned char[]>& bytes, std::size_t& capacity) {
  if (spare_.empty()) return;
  bytes = std::move(spare_.back().bytes);
  capacity = spare_.back().capacity;
  spare_.pop_back();
}

void Finisher::GiveSpare(std::unique_ptr<unsigned char[]>& bytes, std::size_t& capacity) {
  if (bytes && spare_.size() <= kFinishing) {
    try {
      spare_.push_back({std::move(bytes), capacity});
    } catch (...) {
    }
  }
  bytes.reset();
  capacity = 0;
}

Finisher::~Finisher() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  finisherWaits_.notify_all();
  thread_.join();
}

bool Finisher::Queue(FinishingOutput& file) {
  if (!thread_.joinable()) {
    if (failed_) return false;
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (...) {
      failed_ = true;
      return false;
    }
  }
  const auto room = [this] { return tail_.load() - head_.load() < kFinishing; };
  if (!SpinFor(room)) {
    std::unique_lock<std::mutex> lock(mutex_);
    runWaits_.wait(lock, room);
  }
  queue_[tail_.load() % kFinishing] = &file;
  tail_.fetch_add(1);
  // Woken only when asleep: a wake-up a file would cost more than its write.
  if (asleep_.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    finisherWaits_.notify_one();
  }
  return true;
}

void Finisher::Await(FinishingOutput& file) {
  const auto done = [&file] { return file.done.load(std::memory_order_acquire); };
  if (SpinFor(done)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  runWaits_.wait(lock, done);
}

void Finisher::Loop() {
  for (;;) {
    const std::size_t head = head_.load();
    const auto work = [this, head] { return stop_.load() || tail_.load() != head; };
    if (!SpinFor(work)) {
      std::unique_lock<std::mutex> lock(mutex_);
      asleep_.store(true);
      finisherWaits_.wait(lock, work);
      asleep_.store(false);
    }
    if (tail_.load() == head) return;  // stopped, with nothing queued
    FinishingOutput& file = *queue_[head % kFinishing];
    file.Run();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      file.done.store(true, std::memory_order_release);
      head_.store(head + 1);
    }
    runWaits_.notify_all();
  }
}

void ReadAhead(std::unique_ptr<fs::InputFile>& file, const std::atomic<int>& behind) {
  auto ahead = std::make_unique<ReadAheadInput>(std::move(file), behind);
  if (ahead->Start()) {
    file = std::move(ahead);
  } else {
    file = ahead->Release();
  }
}

void WriteBehind(std::unique_ptr<fs::OutputFile>& file, std::uint64_t from,
                 std::atomic<int>& behind) {
  file = std::make_unique<WriteBehindOutput>(std::move(file), from, behind);
}

fs::ReadResult OverlappedFileSystem::Open(const std::string& path,
                                          std::unique_ptr<fs::InputFile>& out) {
  const fs::ReadResult opened = inner_.Open(path, out);
  if (opened.ok() && out->OnDisk()) ReadAhead(out, behind_);
  return opened;
}

fs::Error OverlappedFileSystem::Create(const std::string& folder, const std::string& relative,
                                       std::unique_ptr<fs::OutputFile>& out) {
  const fs::Error error = inner_.Create(folder, relative, out);
  if (error == 0) {
    out = std::make_unique<FinishingOutput>(std::move(out), finisher_, keptAtMost_, behindFrom_,
                                            behind_);
  }
  return error;
}

}  // namespace dovurur::cli
