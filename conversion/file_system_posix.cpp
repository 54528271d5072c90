// The seam on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "conversion/file_system.h"
#include "conversion/posix_handles.h"
#include "conversion/text.h"

namespace dovurur::fs {

namespace {

thread_local int t_lastError = 0;

// Keeps the reason of a failure for LastError(); returns what the caller returns.
template <typename T>
T Failed(T result, int error = errno) {
  t_lastError = error;
  return result;
}

}  // namespace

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
bool Reach(const std::string& folder, const std::string& relative, bool make, Place& place) {
  // Opening part by part would reach further than a path can name: what
  // was written there could not be named again.
  if (folder.size() + relative.size() >= PATH_MAX) return Failed(false, ENAMETOOLONG);
  const std::size_t last = relative.rfind('/');
  if (last == std::string::npos) {
    place.folder.reset();
    place.name = folder + relative;
    return true;
  }
  Fd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return Failed(false);
  for (std::size_t start = 0; start < last;) {
    const std::size_t end = relative.find('/', start);
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    int next = ::openat(at.get(), part.c_str(), kFolderFlags);
    if (next < 0 && errno == ENOENT && make) {
      if (::mkdirat(at.get(), part.c_str(), 0777) != 0 && errno != EEXIST) return Failed(false);
      next = ::openat(at.get(), part.c_str(), kFolderFlags);
    }
    if (next < 0) {
      const int error = errno;
      struct stat st;
      if (::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return Failed(false, ELOOP);
      return Failed(false, error == ELOOP ? ENOTDIR : error);
    }
    at.reset(next);
  }
  place.folder = std::move(at);
  place.name = relative.substr(last + 1);
  return true;
}

// Takes away what holds a name, unless it is a folder: a file, a link (not
// what it leads to), a FIFO, a socket, a device node.
bool RemoveNonFolder(int at, const char* name) {
  if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return true;
  return Failed(false, errno == EPERM ? EISDIR : errno);  // EPERM: POSIX's word for a folder
}

// The file being written, for a signal handler that ends the process: its
// folder (or AT_FDCWD) and its name. The name is cleared first and set
// last, so a handler that sees it sees its folder too.
std::atomic<int> g_partialFolder{AT_FDCWD};
std::atomic<const char*> g_partialName{nullptr};

void Publish(int at, const char* name) {
  g_partialName.store(nullptr);
  g_partialFolder.store(at);
  g_partialName.store(name);
}

// A buffer for a whole file: memory of its own, in huge pages where the
// system has them, past a few megabytes (far fewer faults while it is
// filled); the heap below that.
constexpr std::size_t kOwnMemoryFrom = std::size_t{4} << 20;

char* NewBuffer(std::size_t size) {
  if (size < kOwnMemoryFrom) return static_cast<char*>(std::malloc(size));
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  ::madvise(p, size, MADV_HUGEPAGE);
#endif
  return static_cast<char*>(p);
}

void FreeBuffer(char* buffer, std::size_t size) {
  if (buffer == nullptr) return;
  if (size < kOwnMemoryFrom) {
    std::free(buffer);
  } else {
    ::munmap(buffer, size);
  }
}

// Reads an open file whole into `buffer` of `capacity` bytes (NewBuffer);
// false with errno on failure. A regular file must end where its size said
// and keep that size: anything else is a file that changed.
bool ReadWhole(int fd, const struct stat& before, char*& buffer, std::size_t& capacity,
               std::size_t& used) {
  capacity =
      S_ISREG(before.st_mode) ? static_cast<std::size_t>(before.st_size) + 1 : std::size_t{1} << 16;
  buffer = NewBuffer(capacity);
  used = 0;
  if (buffer == nullptr) {
    errno = ENOMEM;
    return false;
  }
  for (;;) {
    if (used == capacity) {
      if (S_ISREG(before.st_mode)) break;  // one byte past its size: it grew
      char* bigger = capacity > SIZE_MAX / 2 ? nullptr : NewBuffer(capacity * 2);
      if (bigger == nullptr) {
        errno = ENOMEM;
        return false;
      }
      std::memcpy(bigger, buffer, used);
      FreeBuffer(buffer, capacity);
      buffer = bigger;
      capacity *= 2;
    }
    const ssize_t n = ::read(fd, buffer + used, capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (!S_ISREG(before.st_mode)) return true;
  struct stat after;
  if (used != static_cast<std::size_t>(before.st_size) || ::fstat(fd, &after) != 0 ||
      after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
    errno = kChangedWhileRead;
    return false;
  }
  return true;
}

}  // namespace

FileContents::~FileContents() { Release(); }

void FileContents::Release() {
  // `mapping_` holds the buffer's capacity.
  if (heap_) FreeBuffer(const_cast<char*>(data_), reinterpret_cast<std::size_t>(mapping_));
  Forget();
}

namespace {

// The package is read, not mapped: a mapped file that another program cuts
// short kills the reader (SIGBUS), and one changed meanwhile would be
// written out half old, half new.
ReadStatus ReadOpened(int fd, const char*& data, std::uint64_t& size, void*& capacity, bool& heap) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Failed(ReadStatus::kReadFailed);
  // A folder is no file to open.
  if (S_ISDIR(st.st_mode)) return Failed(ReadStatus::kOpenFailed, EISDIR);
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > SIZE_MAX - 1)
    return Failed(ReadStatus::kNoMemory, ENOMEM);
  char* buffer = nullptr;
  std::size_t room = 0, used = 0;
  if (!ReadWhole(fd, st, buffer, room, used)) {
    const int error = errno;
    FreeBuffer(buffer, room);
    return Failed(error == ENOMEM ? ReadStatus::kNoMemory : ReadStatus::kReadFailed, error);
  }
  data = buffer;
  size = used;
  capacity = reinterpret_cast<void*>(room);
  heap = true;
  return ReadStatus::kOk;
}

}  // namespace

ReadStatus FileContents::Load(const std::string& path) {
  Release();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Failed(ReadStatus::kOpenFailed);
  return ReadOpened(fd.get(), data_, size_, mapping_, heap_);
}

ReadStatus FileContents::LoadBelow(const std::string& folder, const std::string& relative) {
  Release();
  Place place;
  if (!Reach(folder, relative, false, place)) return ReadStatus::kOpenFailed;
  // No link is followed, and a FIFO cannot hold the open.
  Fd fd(::openat(place.at(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return Failed(ReadStatus::kOpenFailed);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Failed(ReadStatus::kReadFailed);
  if (S_ISDIR(st.st_mode)) return Failed(ReadStatus::kOpenFailed, EISDIR);
  if (!S_ISREG(st.st_mode)) return Failed(ReadStatus::kOpenFailed, EINVAL);
  return ReadOpened(fd.get(), data_, size_, mapping_, heap_);
}

bool OutputFile::Create(const std::string& folder, const std::string& relative) {
  Discard();
  Place place;
  if (!Reach(folder, relative, true, place)) return false;
  folder_ = place.folder.release();
  name_ = std::move(place.name);
  const int at = folder_ >= 0 ? static_cast<int>(folder_) : AT_FDCWD;
  // Published before it exists: whatever a handler finds there goes anyway.
  Publish(at, name_.c_str());
  // O_EXCL never opens what is there, so a link is not followed and a FIFO
  // cannot block; what is there goes first. Another run that does the same
  // meanwhile takes the name from under this file, never shares it.
  int fd = -1;
  for (int tries = 0; fd < 0; ++tries) {
    fd = ::openat(at, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno != EEXIST || tries == 7) {
      Failed(false);
      break;
    }
    if (!RemoveNonFolder(at, name_.c_str())) break;
  }
  if (fd < 0) {
    Discard();
    return false;
  }
  handle_ = fd;
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  return posix::WriteAll(static_cast<int>(handle_), data, size) || Failed(false);
}

bool OutputFile::Commit() {
  if (handle_ < 0) return Failed(false, EBADF);
  const int at = folder_ >= 0 ? static_cast<int>(folder_) : AT_FDCWD;
  // Every byte is written: from here an interrupt leaves the file whole.
  g_partialName.store(nullptr);
  const int rc = ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (rc != 0 && errno != EINTR) {
    const int error = errno;
    ::unlinkat(at, name_.c_str(), 0);
    Discard();
    return Failed(false, error);
  }
  Discard();
  return true;
}

void OutputFile::Discard() {
  if (handle_ >= 0) {
    ::close(static_cast<int>(handle_));
    handle_ = -1;
    ::unlinkat(folder_ >= 0 ? static_cast<int>(folder_) : AT_FDCWD, name_.c_str(), 0);
  }
  g_partialName.store(nullptr);
  if (folder_ >= 0) ::close(static_cast<int>(folder_));
  folder_ = -1;
}

void RemovePartialFile() {
  const char* name = g_partialName.load();
  if (name != nullptr) ::unlinkat(g_partialFolder.load(), name, 0);
}

int LastError() { return t_lastError; }

bool IsNameTaken(int error) { return error == EEXIST || error == ENOTEMPTY; }
bool IsNotFound(int error) { return error == ENOENT; }
bool IsLinkOnTheWay(int error) { return error == ELOOP; }

bool MakeDirectory(const std::string& path) {
  return ::mkdir(path.c_str(), 0777) == 0 || Failed(false);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Failed(false);
  return S_ISDIR(st.st_mode) || Failed(false, ENOTDIR);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool RenameNoReplace(const std::string& folder, const std::string& from, const std::string& to) {
  Place target, source;
  if (!Reach(folder, to, true, target) || !Reach(folder, from, false, source)) return false;
  const char* src = source.name.c_str();
  const char* dst = target.name.c_str();
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, source.at(), src, target.at(), dst, 1u /* RENAME_NOREPLACE */) ==
      0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return Failed(false);
#endif
  // File systems without renameat2: a hard link fails on an existing destination.
  if (::linkat(source.at(), src, target.at(), dst, 0) == 0) {
    if (::unlinkat(source.at(), src, 0) != 0) {
      const int error = errno;
      ::unlinkat(target.at(), dst, 0);
      return Failed(false, error);
    }
    return true;
  }
  // Nor hard links (FAT says EPERM; Emscripten's in-memory files, EMLINK, as
  // a file that can take no more links does): look, then rename. Another
  // process could make the destination in between; these file systems leave
  // no way to rule that out.
  if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != EMLINK)
    return Failed(false);
  struct stat st;
  if (::fstatat(target.at(), dst, &st, AT_SYMLINK_NOFOLLOW) == 0) return Failed(false, EEXIST);
  if (errno != ENOENT) return Failed(false);
  return ::renameat(source.at(), src, target.at(), dst) == 0 || Failed(false);
}

bool RenameReplacing(const std::string& folder, const std::string& from, const std::string& to) {
  Place target, source;
  if (!Reach(folder, to, true, target) || !Reach(folder, from, false, source)) return false;
  return ::renameat(source.at(), source.name.c_str(), target.at(), target.name.c_str()) == 0 ||
         Failed(false);
}

unsigned DefaultCodePage() { return 936; }

}  // namespace dovurur::fs
