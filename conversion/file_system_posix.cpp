// The seam on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

FileContents::~FileContents() { Release(); }

void FileContents::Release() {
  if (mapping_ != nullptr) {
    ::munmap(mapping_, static_cast<std::size_t>(size_));
  } else if (heap_) {
    std::free(const_cast<char*>(data_));
  }
  Forget();
}

ReadStatus FileContents::Load(const std::string& path) {
  Release();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Failed(ReadStatus::kOpenFailed);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Failed(ReadStatus::kReadFailed);
  // A folder is no file to open.
  if (S_ISDIR(st.st_mode)) return Failed(ReadStatus::kOpenFailed, EISDIR);
  static const char kEmpty[1] = {0};
  std::size_t capacity = 1 << 16, used = 0;
  if (S_ISREG(st.st_mode)) {
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size > SIZE_MAX - 1) return Failed(ReadStatus::kNoMemory, ENOMEM);
    if (size == 0) {
      data_ = kEmpty;
      return ReadStatus::kOk;
    }
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p != MAP_FAILED) {
      ::madvise(p, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
      mapping_ = p;
      data_ = static_cast<const char*>(p);
      size_ = size;
      return ReadStatus::kOk;
    }
    if (errno == ENOMEM) return Failed(ReadStatus::kNoMemory);
    // One byte more than the size: the read that finds the end needs no growth.
    capacity = static_cast<std::size_t>(size) + 1;
  }
  // Not mapped (a pipe, a special file, or no mmap worth having): read it whole.
  char* buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) return Failed(ReadStatus::kNoMemory, ENOMEM);
  for (;;) {
    if (used == capacity) {
      char* bigger = capacity > SIZE_MAX / 2
                         ? nullptr
                         : static_cast<char*>(std::realloc(buffer, capacity * 2));
      if (bigger == nullptr) {
        std::free(buffer);
        return Failed(ReadStatus::kNoMemory, ENOMEM);
      }
      buffer = bigger;
      capacity *= 2;
    }
    ssize_t n = ::read(fd.get(), buffer + used, capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      std::free(buffer);
      return Failed(ReadStatus::kReadFailed, error);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data_ = buffer;
  heap_ = true;
  size_ = used;
  return ReadStatus::kOk;
}

bool OutputFile::Create(const std::string& path) {
  Discard();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(false);
  path_ = path;
  handle_ = fd;
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  return posix::WriteAll(static_cast<int>(handle_), data, size) || Failed(false);
}

bool OutputFile::Commit() {
  if (handle_ < 0) return Failed(false, EBADF);
  int rc = ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (rc != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink(path_.c_str());
    return Failed(false, error);
  }
  return true;
}

void OutputFile::Discard() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
  ::unlink(path_.c_str());
}

int LastError() { return t_lastError; }

bool IsNameTaken(int error) { return error == EEXIST || error == ENOTEMPTY; }

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                1u /* RENAME_NOREPLACE */) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return Failed(false);
#endif
  // File systems without renameat2: a hard link fails on an existing destination.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) != 0) {
      const int error = errno;
      ::unlink(to.c_str());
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
  if (::lstat(to.c_str(), &st) == 0) return Failed(false, EEXIST);
  if (errno != ENOENT) return Failed(false);
  return ::rename(from.c_str(), to.c_str()) == 0 || Failed(false);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 || Failed(false);
}

unsigned DefaultCodePage() { return 936; }

}  // namespace dovurur::fs
