// The platform's error numbers, for seams of this process's own and for
// telling failures apart.
#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include <cstring>
#include <memory>
#include <string>

#include "conversion/file_system.h"

namespace dovurur::fs {

#ifdef _WIN32
// What a link on the way fails with: the system's word for a name it could
// not follow through.
const Error Errors::kNameTaken = ERROR_ALREADY_EXISTS;
const Error Errors::kNotFound = ERROR_PATH_NOT_FOUND;
const Error Errors::kNoFile = ERROR_FILE_NOT_FOUND;
const Error Errors::kNotFolder = ERROR_DIRECTORY;
const Error Errors::kFileOnTheWay = ERROR_PATH_NOT_FOUND;  // what the system's own seam says
const Error Errors::kIsFolder = ERROR_ACCESS_DENIED;       // what writing over a folder says
const Error Errors::kNotEmpty = ERROR_DIR_NOT_EMPTY;
const Error Errors::kNameTooLong = ERROR_FILENAME_EXCED_RANGE;
const Error Errors::kInvalidName = ERROR_INVALID_NAME;
const Error Errors::kNoMemory = ERROR_NOT_ENOUGH_MEMORY;
const Error Errors::kNoSpace = ERROR_DISK_FULL;
const Error Errors::kIo = ERROR_WRITE_FAULT;
const Error Errors::kDenied = ERROR_ACCESS_DENIED;

bool IsNameTaken(Error error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}
bool IsNotFound(Error error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
bool IsLinkOnTheWay(Error error) { return error == ERROR_CANT_RESOLVE_FILENAME; }
bool IsWriteRefused(Error error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}
#else
const Error Errors::kNameTaken = EEXIST;
const Error Errors::kNotFound = ENOENT;
const Error Errors::kNoFile = ENOENT;
const Error Errors::kNotFolder = ENOTDIR;
const Error Errors::kFileOnTheWay = ENOTDIR;
const Error Errors::kIsFolder = EISDIR;
const Error Errors::kNotEmpty = ENOTEMPTY;
const Error Errors::kNameTooLong = ENAMETOOLONG;
const Error Errors::kInvalidName = EINVAL;
const Error Errors::kNoMemory = ENOMEM;
const Error Errors::kNoSpace = ENOSPC;
const Error Errors::kIo = EIO;
const Error Errors::kDenied = EACCES;

bool IsNameTaken(Error error) { return error == EEXIST || error == ENOTEMPTY; }
bool IsNotFound(Error error) { return error == ENOENT; }
bool IsLinkOnTheWay(Error error) { return error == ELOOP; }
bool IsWriteRefused(Error error) { return error == EACCES || error == EPERM || error == EROFS; }
#endif

namespace {

// A file already in memory, read out a piece at a time.
class HeldInput final : public InputFile {
 public:
  Error Read(char* out, std::size_t room, std::size_t& got) override {
    const std::uint64_t left = contents.size() - at_;
    got = static_cast<std::size_t>(left < room ? left : room);
    if (got != 0) std::memcpy(out, contents.data() + at_, got);
    at_ += got;
    return 0;
  }
  FileContents contents;

 private:
  std::uint64_t at_ = 0;
};

}  // namespace

ReadResult FileSystem::Open(const std::string& path, std::unique_ptr<InputFile>& out) {
  out.reset();
  auto held = std::make_unique<HeldInput>();
  const ReadResult read = Load(path, held->contents);
  if (read.ok()) out = std::move(held);
  return read;
}

}  // namespace dovurur::fs
