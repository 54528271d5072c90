// The seam of the system this build runs on.
#pragma once

#ifdef _WIN32
#include "conversion/file_system_win32.h"
#else
#include "conversion/file_system_posix.h"
#endif

namespace dovurur::fs {

#ifdef _WIN32
using SystemFileSystem = Win32FileSystem;
#else
using SystemFileSystem = PosixFileSystem;
#endif

}  // namespace dovurur::fs
