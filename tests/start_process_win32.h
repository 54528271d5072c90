// Starting a program from a test, under Wine. Now and then (seen on a prefix
// just made: about one run of the Windows tests in three) Wine's
// CreateProcessW fails with ERROR_INTERNAL_ERROR: the new process ended
// while Wine was still starting it, before any code of the program ran.
// Such a start is made again, and said on the test's error stream; any
// other failure, and anything the program itself does, is the test's.
#pragma once

#include <windows.h>

#include <cstdio>

namespace dovurur::testing {

inline bool StartProcess(const wchar_t* application, wchar_t* commandLine, bool inheritHandles,
                         const wchar_t* directory, STARTUPINFOW& startup,
                         PROCESS_INFORMATION& process, wchar_t* environment = nullptr) {
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles ? TRUE : FALSE,
                         environment != nullptr ? CREATE_UNICODE_ENVIRONMENT : 0, environment,
                         directory, &startup, &process)) {
      return true;
    }
    if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) return false;
    std::fprintf(stderr, "note: Wine lost the program while starting it; starting it again\n");
  }
}

}  // namespace dovurur::testing
