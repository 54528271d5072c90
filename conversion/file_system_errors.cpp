// The platform's error numbers, for seams of this process's own and for
// telling failures apart.
#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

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
#endif

}  // namespace dovurur::fs
