// The window against the command line, end to end: the real Dovurur.exe
// driven from this process as a user would (Open, the file dialog, Convert),
// timed from the Convert click to the end of the run, next to
// dovurur-cli.exe converting the same package, process start included.
// bench/run.sh runs it under Wine.
//
// usage: window_bench DOVURUR_EXE CLI_EXE RUNS NAME=PACKAGE...
// Paths may be Unix paths (drive Z:). Prints one line per conversion:
// "window|cli <name> <run> <seconds>", tab-separated. Each run starts from a
// missing output folder (the package path without ".ffl"); the window's
// log pane must match the command line's log, or the run counts as failed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/ui/exe_driver.h"

namespace {

using namespace dovurur::testing;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  ::QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Utf8(const std::wstring& text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::string ReadFile(const std::wstring& path) {
  std::string bytes;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

void RemoveFolder(const std::wstring& folder) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(folder), ec);
}

struct Workload {
  std::string name;
  std::wstring package;
  std::wstring folder;  // where both convert: the package path without ".ffl"
  std::wstring log;     // the command line's standard output
};

// dovurur-cli.exe PACKAGE, its output into `log`; seconds, or -1 on failure.
double RunCli(const std::wstring& cli, const Workload& w, std::string& out) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file = ::CreateFileW(w.log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = file;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command = L"\"" + cli + L"\" \"" + w.package + L"\"";
  PROCESS_INFORMATION process{};
  double t0 = Now();
  BOOL started = ::CreateProcessW(cli.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process);
  ::CloseHandle(file);
  if (!started) return -1;
  ::WaitForSingleObject(process.hProcess, INFINITE);
  double seconds = Now() - t0;
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  out = ReadFile(w.log);
  if (code != 0) {
    std::fprintf(stderr, "window_bench: %s: dovurur-cli exited with %lu\n", w.name.c_str(), code);
    return -1;
  }
  return seconds;
}

// The window from Open to the end of the run; seconds from the Convert
// click, or -1 on failure. `pane` receives the log pane's text.
double RunWindow(const std::wstring& exePath, const Workload& w, std::string& pane) {
  RunningExe exe(exePath, L"");
  if (exe.window == nullptr) {
    std::fprintf(stderr, "window_bench: %s: Dovurur.exe showed no window\n", w.name.c_str());
    return -1;
  }
  std::string failure = exe.OpenPackage(w.package);
  if (!failure.empty()) {
    std::fprintf(stderr, "window_bench: %s: Open: %s\n", w.name.c_str(), failure.c_str());
    return -1;
  }
  double t0 = Now();
  bool ended = exe.Convert(30 * 60 * 1000);
  double seconds = Now() - t0;
  if (!ended) {
    std::fprintf(stderr, "window_bench: %s: the run did not end\n", w.name.c_str());
    return -1;
  }
  pane = Utf8(ControlText(exe.Item(IDC_LOG)));
  if (!exe.Close())
    std::fprintf(stderr, "window_bench: %s: Esc did not end the window\n", w.name.c_str());
  return seconds;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: window_bench DOVURUR_EXE CLI_EXE RUNS NAME=PACKAGE...\n");
    return 2;
  }
  // A Unix path is on drive Z:.
  auto path = [](std::wstring p) {
    if (!p.empty() && p[0] == L'/') p = L"Z:" + p;
    for (wchar_t& c : p) c = c == L'/' ? L'\\' : c;
    return p;
  };
  const std::wstring exe = path(argv[1]);
  const std::wstring cli = path(argv[2]);
  const int runs = _wtoi(argv[3]);
  int status = 0;
  for (int i = 4; i < argc; ++i) {
    std::wstring arg = argv[i];
    std::size_t eq = arg.find(L'=');
    if (eq == std::wstring::npos || arg.size() < eq + 6) {
      std::fprintf(stderr, "window_bench: not NAME=PACKAGE.ffl: %ls\n", argv[i]);
      return 2;
    }
    Workload w;
    w.name = Utf8(arg.substr(0, eq));
    w.package = path(arg.substr(eq + 1));
    w.folder = w.package.substr(0, w.package.size() - 4);
    w.log = w.package + L".cli.log";
    for (int run = 1; run <= runs; ++run) {
      std::string cliLog, pane;
      // Turns in alternating order, so that drift of the machine's speed
      // falls on both.
      for (int turn = 0; turn < 2; ++turn) {
        bool window = (turn + run) % 2 == 0;
        RemoveFolder(w.folder);
        double seconds = window ? RunWindow(exe, w, pane) : RunCli(cli, w, cliLog);
        if (seconds < 0) {
          status = 1;
          continue;
        }
        std::printf("%s\t%s\t%d\t%.6f\n", window ? "window" : "cli", w.name.c_str(), run, seconds);
        std::fflush(stdout);
      }
      if (pane != cliLog) {
        std::fprintf(stderr,
                     "window_bench: %s run %d: the log pane (%zu bytes) differs from the command "
                     "line's log (%zu bytes)\n",
                     w.name.c_str(), run, pane.size(), cliLog.size());
        status = 1;
      }
    }
    RemoveFolder(w.folder);
    ::DeleteFileW(w.log.c_str());
  }
  return status;
}
