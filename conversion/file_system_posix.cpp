// The seam on POSIX systems.
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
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
  if (fd.get() < 0) return ReadStatus::kOpenFailed;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return ReadStatus::kReadFailed;
  if (S_ISDIR(st.st_mode)) return ReadStatus::kOpenFailed;  // a folder is no file to open
  static const char kEmpty[1] = {0};
  std::size_t capacity = 1 << 16, used = 0;
  if (S_ISREG(st.st_mode)) {
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size > SIZE_MAX - 1) return ReadStatus::kNoMemory;
    if (size == 0) {
      data_ = kEmpty;
      return ReadStatus::kOk;
    }
#ifndef __EMSCRIPTEN__
    // (Emscripten's mmap of an in-memory file allocates, zero-fills and
    // copies; reading copies once.)
    void* p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (p != MAP_FAILED) {
      ::madvise(p, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
      mapping_ = p;
      data_ = static_cast<const char*>(p);
      size_ = size;
      return ReadStatus::kOk;
    }
    if (errno == ENOMEM) return ReadStatus::kNoMemory;
#endif
    // One byte more than the size: the read that finds the end needs no growth.
    capacity = static_cast<std::size_t>(size) + 1;
  }
  // Not mapped (a pipe, a special file, or no mmap worth having): read it whole.
  char* buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) return ReadStatus::kNoMemory;
  for (;;) {
    if (used == capacity) {
      char* bigger = capacity > SIZE_MAX / 2
                         ? nullptr
                         : static_cast<char*>(std::realloc(buffer, capacity * 2));
      if (bigger == nullptr) {
        std::free(buffer);
        return ReadStatus::kNoMemory;
      }
      buffer = bigger;
      capacity *= 2;
    }
    ssize_t n = ::read(fd.get(), buffer + used, capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::free(buffer);
      return ReadStatus::kReadFailed;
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
  if (fd < 0) return false;
  path_ = path;
  handle_ = fd;
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  return posix::WriteAll(static_cast<int>(handle_), data, size);
}

bool OutputFile::Commit() {
  if (handle_ < 0) return false;
  int rc = ::close(static_cast<int>(handle_));
  handle_ = -1;
  if (rc != 0 && errno != EINTR) {
    ::unlink(path_.c_str());
    return false;
  }
  return true;
}

void OutputFile::Discard() {
  if (handle_ < 0) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
  ::unlink(path_.c_str());
}

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef __EMSCRIPTEN__
  // The in-memory file system has neither renameat2 nor hard links, and the
  // module is its only user: nothing can appear between the look and the rename.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
#endif
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                1u /* RENAME_NOREPLACE */) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // File systems without renameat2: a hard link fails on an existing destination.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

unsigned DefaultCodePage() { return 936; }

namespace {

std::string IconvName(unsigned codePage) {
  switch (codePage) {
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case 50220:
      return "ISO-2022-JP";
    case 51932:
      return "EUC-JP";
    case 51949:
      return "EUC-KR";
    case 54936:
      return "GB18030";
    case 950:
      return "BIG5";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    default:
      break;
  }
  if (codePage >= 28591 && codePage <= 28606) return "ISO-8859-" + std::to_string(codePage - 28590);
  return "CP" + std::to_string(codePage);
}

// musl's iconv (the web build's) knows code page 936 only as GBK.
iconv_t OpenToUtf8(unsigned codePage) {
  iconv_t cd = ::iconv_open("UTF-8", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1) && codePage == 936) cd = ::iconv_open("UTF-8", "GBK");
  return cd;
}

}  // namespace

bool IsCodePageSupported(unsigned codePage) {
  if (codePage == 65001) return true;
  if (codePage == 0) return false;
  iconv_t cd = OpenToUtf8(codePage);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  ::iconv_close(cd);
  return true;
}

std::string CodePageToUtf8(unsigned codePage, const char* bytes, std::size_t size) {
  if (codePage == 65001) return SanitizeUtf8(bytes, size);
  iconv_t cd = OpenToUtf8(codePage);
  if (cd == reinterpret_cast<iconv_t>(-1)) return SanitizeUtf8(bytes, size);
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(bytes);
  std::size_t left = size;
  while (left > 0) {
    char* o = buffer;
    std::size_t room = sizeof buffer;
    std::size_t rc = ::iconv(cd, &in, &left, &o, &room);
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (rc == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // An invalid or cut sequence: one replacement character, then go on.
      out += "\xEF\xBF\xBD";
      ++in;
      --left;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace dovurur::fs
