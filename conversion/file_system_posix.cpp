// The seam on POSIX systems.
#include "conversion/file_system_posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "conversion/posix_handles.h"
#include "conversion/text.h"

namespace dovurur::fs {

using posix::Fd;

namespace {

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// A name below an output folder as the system calls reach it: relative to
// the open folder that holds it, or (a name with no folder on its way) by
// the whole path.
struct Place {
  Fd folder;
  std::string name;
  int at() const { return folder.get() >= 0 ? folder.get() : AT_FDCWD; }
};

// Opens the folders on the way to `relative` below `folder` one by one, so
// that none of them can be a link; makes the missing ones when `make`.
Error Reach(const std::string& folder, const std::string& relative, bool make, Place& place) {
  // Opening part by part would reach further than a path can name: what
  // was written there could not be named again.
  if (folder.size() + relative.size() >= PATH_MAX) return ENAMETOOLONG;
  const std::size_t last = relative.rfind('/');
  if (last == std::string::npos) {
    place.folder.reset();
    place.name = folder + relative;
    return 0;
  }
  Fd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return errno;
  for (std::size_t start = 0; start < last;) {
    const std::size_t end = relative.find('/', start);
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    int next = ::openat(at.get(), part.c_str(), kFolderFlags);
    if (next < 0 && errno == ENOENT && make) {
      if (::mkdirat(at.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
      next = ::openat(at.get(), part.c_str(), kFolderFlags);
    }
    if (next < 0) {
      const int error = errno;
      struct stat st;
      if (::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return ELOOP;
      return error == ELOOP ? ENOTDIR : error;
    }
    at.reset(next);
  }
  place.folder = std::move(at);
  place.name = relative.substr(last + 1);
  return 0;
}

// Takes away what holds a name, unless it is a folder: a file, a link (not
// what it leads to), a FIFO, a socket, a device node.
Error RemoveNonFolder(int at, const char* name) {
  if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return 0;
  return errno == EPERM ? EISDIR : errno;  // EPERM: POSIX's word for a folder
}

// The files being written, for a signal handler that ends the process:
// each one's folder (or AT_FDCWD) and name, in a slot of its own, since a
// file may still be finishing on another thread while the next one is
// written. A name is set last and cleared first, so a handler that sees
// a name sees its folder too.
struct PartialFile {
  std::atomic<bool> taken{false};
  std::atomic<int> folder{AT_FDCWD};
  std::atomic<const char*> name{nullptr};
};
constexpr int kPartialFiles = 128;
PartialFile g_partial[kPartialFiles];
std::atomic<int> g_nextPartial{0};  // files end in the order they start

// The slot that now holds `name`, or -1 when every slot is taken.
int Publish(int at, const char* name) {
  const int first = g_nextPartial.load(std::memory_order_relaxed);
  for (int n = 0; n < kPartialFiles; ++n) {
    const int i = (first + n) % kPartialFiles;
    bool free = false;
    if (g_partial[i].taken.load(std::memory_order_relaxed) ||
        !g_partial[i].taken.compare_exchange_strong(free, true)) {
      continue;
    }
    g_nextPartial.store((i + 1) % kPartialFiles, std::memory_order_relaxed);
    g_partial[i].folder.store(at);
    g_partial[i].name.store(name);
    return i;
  }
  return -1;
}

void Unpublish(int& slot) {
  if (slot < 0) return;
  g_partial[slot].name.store(nullptr);
  g_partial[slot].taken.store(false);
  slot = -1;
}

// A buffer for a whole file: memory of its own, in huge pages where the
// system has them, past a few megabytes (far fewer faults while it is
// filled); the heap below that.
constexpr std::size_t kOwnMemoryFrom = std::size_t{4} << 20;

class Buffer final : public FileContents::Storage {
 public:
  explicit Buffer(std::size_t capacity) : capacity_(capacity) {
    if (capacity < kOwnMemoryFrom) {
      data_ = static_cast<char*>(std::malloc(capacity));
      return;
    }
    void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
#ifdef MADV_HUGEPAGE
    ::madvise(p, capacity, MADV_HUGEPAGE);
#endif
    data_ = static_cast<char*>(p);
  }
  ~Buffer() override {
    if (data_ == nullptr) return;
    if (capacity_ < kOwnMemoryFrom) {
      std::free(data_);
    } else {
      ::munmap(data_, capacity_);
    }
  }
  char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

 private:
  char* data_ = nullptr;
  std::size_t capacity_;
};

// Reads an open file whole into `buffer` (the error on failure). A regular
// file must end where its size said and keep that size: anything else is a
// file that changed.
Error ReadWhole(int fd, const struct stat& before, std::unique_ptr<Buffer>& buffer,
                std::size_t& used) {
  const bool regular = S_ISREG(before.st_mode);
  buffer = std::make_unique<Buffer>(regular ? static_cast<std::size_t>(before.st_size) + 1
                                            : std::size_t{1} << 16);
  used = 0;
  if (buffer->data() == nullptr) return ENOMEM;
  for (;;) {
    if (used == buffer->capacity()) {
      if (regular) break;  // one byte past its size: it grew
      const std::size_t capacity = buffer->capacity();
      auto bigger = capacity > SIZE_MAX / 2 ? nullptr : std::make_unique<Buffer>(capacity * 2);
      if (bigger == nullptr || bigger->data() == nullptr) return ENOMEM;
      std::memcpy(bigger->data(), buffer->data(), used);
      buffer = std::move(bigger);
    }
    const ssize_t n = ::read(fd, buffer->data() + used, buffer->capacity() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (!regular) return 0;
  struct stat after;
  if (used != static_cast<std::size_t>(before.st_size) || ::fstat(fd, &after) != 0 ||
      after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    return kChangedWhileRead;
  }
  return 0;
}

// The package is read, not mapped: a mapped file that another program cuts
// short kills the reader (SIGBUS), and one changed meanwhile would be
// written out half old, half new.
ReadResult ReadOpened(int fd, FileContents& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {ReadStatus::kReadFailed, errno};
  // A folder is no file to open.
  if (S_ISDIR(st.st_mode)) return {ReadStatus::kOpenFailed, EISDIR};
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > SIZE_MAX - 1)
    return {ReadStatus::kNoMemory, ENOMEM};
  std::unique_ptr<Buffer> buffer;
  std::size_t used = 0;
  if (const Error error = ReadWhole(fd, st, buffer, used))
    return {error == ENOMEM ? ReadStatus::kNoMemory : ReadStatus::kReadFailed, error};
  const char* data = buffer->data();
  out.Hold(data, used, std::move(buffer));
  return {};
}

class PosixOutputFile final : public OutputFile {
 public:
  PosixOutputFile(Fd folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}
  ~PosixOutputFile() override { Discard(); }

  // O_EXCL never opens what is there, so a link is not followed and a FIFO
  // cannot block; what is there goes first. Another run that does the same
  // meanwhile takes the name from under this file, never shares it.
  Error Open() {
    // Published before it exists: whatever a handler finds there goes anyway.
    // A file no handler could take away is not made.
    slot_ = Publish(at(), name_.c_str());
    if (slot_ < 0) return EMFILE;
    for (int tries = 0;; ++tries) {
      fd_.reset(::openat(at(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0666));
      if (fd_.get() >= 0) return 0;
      const int error = errno;
      if (error != EEXIST || tries == 7) {
        Unpublish(slot_);
        return error;
      }
      if (const Error removed = RemoveNonFolder(at(), name_.c_str())) {
        Unpublish(slot_);
        return removed;
      }
    }
  }

  Error Write(const void* data, std::size_t size) override {
    if (fd_.get() < 0) return EBADF;
    return posix::WriteAll(fd_.get(), data, size) ? 0 : errno;
  }

  Error Commit() override {
    if (fd_.get() < 0) return EBADF;
    // Every byte is written: from here an interrupt leaves the file whole.
    Unpublish(slot_);
    const int rc = ::close(fd_.release());
    if (rc != 0 && errno != EINTR) {
      const int error = errno;
      ::unlinkat(at(), name_.c_str(), 0);
      return error;
    }
    return 0;
  }

 private:
  int at() const { return folder_.get() >= 0 ? folder_.get() : AT_FDCWD; }
  void Discard() {
    if (fd_.get() < 0) return;
    fd_.reset();
    ::unlinkat(at(), name_.c_str(), 0);
    Unpublish(slot_);
  }

  Fd folder_;
  std::string name_;  // relative to folder_, or a whole path
  Fd fd_;
  int slot_ = -1;  // where an interrupt finds it
};

}  // namespace

ReadResult PosixFileSystem::Load(const std::string& path, FileContents& out) {
  out.Reset();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {ReadStatus::kOpenFailed, errno};
  return ReadOpened(fd.get(), out);
}

namespace {

// The package read in pieces. A regular file must end where its size said
// and keep that size and time: anything else is a file that changed.
class PosixInput final : public InputFile {
 public:
  PosixInput(Fd fd, const struct stat& opened) : fd_(std::move(fd)), opened_(opened) {}

  Error Read(char* out, std::size_t room, std::size_t& got) override {
    got = 0;
    ssize_t n;
    do {
      n = ::read(fd_.get(), out, room);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    if (!S_ISREG(opened_.st_mode)) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    const auto size = static_cast<std::uint64_t>(opened_.st_size);
    if (n > 0) {
      if (static_cast<std::uint64_t>(n) > size - read_) return kChangedWhileRead;
      read_ += static_cast<std::uint64_t>(n);
      got = static_cast<std::size_t>(n);
      return 0;
    }
    struct stat now;
    if (read_ != size || ::fstat(fd_.get(), &now) != 0 || now.st_size != opened_.st_size ||
        now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec) {
      return kChangedWhileRead;
    }
    return 0;
  }

  bool OnDisk() const override { return S_ISREG(opened_.st_mode); }

 private:
  Fd fd_;
  struct stat opened_;
  std::uint64_t read_ = 0;
};

}  // namespace

ReadResult PosixFileSystem::Open(const std::string& path, std::unique_ptr<InputFile>& out) {
  out.reset();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {ReadStatus::kOpenFailed, errno};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return {ReadStatus::kReadFailed, errno};
  // A folder is no file to open.
  if (S_ISDIR(st.st_mode)) return {ReadStatus::kOpenFailed, EISDIR};
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  out = std::make_unique<PosixInput>(std::move(fd), st);
  return {};
}

ReadResult PosixFileSystem::LoadBelow(const std::string& folder, const std::string& relative,
                                      FileContents& out) {
  out.Reset();
  Place place;
  if (const Error error = Reach(folder, relative, false, place))
    return {ReadStatus::kOpenFailed, error};
  // No link is followed, and a FIFO cannot hold the open.
  Fd fd(::openat(place.at(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return {ReadStatus::kOpenFailed, errno};
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return {ReadStatus::kReadFailed, errno};
  if (S_ISDIR(st.st_mode)) return {ReadStatus::kOpenFailed, EISDIR};
  if (!S_ISREG(st.st_mode)) return {ReadStatus::kOpenFailed, EINVAL};
  return ReadOpened(fd.get(), out);
}

Error PosixFileSystem::Create(const std::string& folder, const std::string& relative,
                              std::unique_ptr<OutputFile>& out) {
  out.reset();
  Place place;
  if (const Error error = Reach(folder, relative, true, place)) return error;
  auto file = std::make_unique<PosixOutputFile>(std::move(place.folder), std::move(place.name));
  if (const Error error = file->Open()) return error;
  out = std::move(file);
  return 0;
}

void RemovePartialFile() {
  for (PartialFile& file : g_partial) {
    const char* name = file.name.load();
    if (name != nullptr) ::unlinkat(file.folder.load(), name, 0);
  }
}

Error PosixFileSystem::MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

Error PosixFileSystem::CheckDirectory(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool PosixFileSystem::IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Error PosixFileSystem::RenameNoReplace(const std::string& folder, const std::string& from,
                                       const std::string& to) {
  Place target, source;
  if (const Error error = Reach(folder, to, true, target)) return error;
  if (const Error error = Reach(folder, from, false, source)) return error;
  const char* src = source.name.c_str();
  const char* dst = target.name.c_str();
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, source.at(), src, target.at(), dst, 1u /* RENAME_NOREPLACE */) ==
      0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // File systems without renameat2: a hard link fails on an existing destination.
  if (::linkat(source.at(), src, target.at(), dst, 0) == 0) {
    if (::unlinkat(source.at(), src, 0) != 0) {
      const int error = errno;
      ::unlinkat(target.at(), dst, 0);
      return error;
    }
    return 0;
  }
  // Nor hard links (FAT says EPERM; Emscripten's in-memory files, EMLINK, as
  // a file that can take no more links does): look, then rename. Another
  // process could make the destination in between; these file systems leave
  // no way to rule that out.
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != EMLINK) return errno;
  struct stat st;
  if (::fstatat(target.at(), dst, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(source.at(), src, target.at(), dst) == 0 ? 0 : errno;
}

Error PosixFileSystem::RenameReplacing(const std::string& folder, const std::string& from,
                                       const std::string& to) {
  Place target, source;
  if (const Error error = Reach(folder, to, true, target)) return error;
  if (const Error error = Reach(folder, from, false, source)) return error;
  return ::renameat(source.at(), source.name.c_str(), target.at(), target.name.c_str()) == 0
             ? 0
             : errno;
}

}  // namespace dovurur::fs
