/*
 * Runs the command-line program found beside the test program as a child process with a chosen
 * LC_ALL, its standard input from the null device and its output and error streams sent to fresh
 * files, and returns its exit code and both streams. On Windows RunCli does all of it in one call.
 * Elsewhere StartCli forks and execs and WaitCli waits and reads the files, so the two can be
 * called apart, and RunCli chains them. NextStreamPath gives each stream a new file in one
 * temporary folder kept for the life of the test program.
 */
#include "cli_runner.h"

#include <algorithm>  // test_support.h uses std::sort without it
#include <filesystem>

#include "conversion/text.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>

#include "start_process_win32.h"
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace dovurur::testing {
namespace {

// The captured streams live in a folder of their own, apart from the
// folders that the tests look into.
TempDir& StreamsDir() {
  static TempDir dir;
  return dir;
}

std::string NextStreamPath(const char* what) {
  // A static counter makes each call's name new: a run gets "1.out" and "2.err", the next "3.out"
  // and "4.err", so no run reads another's streams.
  static int counter = 0;
  return StreamsDir() / (std::to_string(++counter) + "." + what);
}

#ifdef _WIN32
// Quotes one argument the way CommandLineToArgvW splits it again.
std::wstring QuoteArgument(const std::wstring& arg) {
  // An argument with no space, tab, newline, vertical tab or quote goes as it is; an empty one
  // still gets quotes, or it would vanish.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: before one they are doubled and one more escapes it,
    // so a\"b becomes "a\\\"b"; elsewhere they stay as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// This process's environment with LC_ALL=`locale`, as a block for CreateProcessW.
std::wstring EnvironmentWithLocale(const std::string& locale) {
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* e = strings; *e != L'\0'; e += wcslen(e) + 1) {
      // Any existing LC_ALL is dropped, matched case-blind as Windows matches variable names, so
      // the one appended below is the only one.
      if (_wcsnicmp(e, L"LC_ALL=", 7) != 0) block.append(e, wcslen(e) + 1);
    }
    FreeEnvironmentStringsW(strings);
  }
  block += L"LC_ALL=" + Utf8ToWide(locale);
  block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

HANDLE InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

}  // namespace

std::string BesideTestProgram(const std::string& relative) {
#ifdef _WIN32
  std::wstring self(32768, L'\0');
  // GetModuleFileNameW returns the length it copied, so the resize trims the buffer to the path.
  self.resize(GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size())));
  stdfs::path here = stdfs::path(self).parent_path();
#else
  stdfs::path here = stdfs::read_symlink("/proc/self/exe").parent_path();
#endif
  return U8((here / P(relative)).lexically_normal());
}

std::string CliPath() { return BesideTestProgram(DOVURUR_CLI_RELATIVE_PATH); }

#ifdef _WIN32
CliResult RunCli(const std::vector<std::string>& args, const std::string& workDir,
                 const std::string& locale) {
  CliResult result;
  const std::string outPath = NextStreamPath("out"), errPath = NextStreamPath("err");
  std::wstring commandLine = QuoteArgument(Utf8ToWide(CliPath()));
  for (const std::string& arg : args) commandLine += L" " + QuoteArgument(Utf8ToWide(arg));

  HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = InheritableFile(Utf8ToWide(outPath), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = InheritableFile(Utf8ToWide(errPath), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::wstring dir = Utf8ToWide(workDir);
  std::wstring environment = EnvironmentWithLocale(locale);
  const bool started =
      StartProcess(nullptr, &commandLine[0], true, workDir.empty() ? nullptr : dir.c_str(), si, pi,
                   &environment[0]);
  // The error is read at once, before later calls can replace it.
  const DWORD startError = started ? 0 : GetLastError();
  if (started) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  result.out = ReadBytes(outPath);
  result.err = ReadBytes(errPath);
  // A program that did not start says why, where its errors would have been.
  if (!started) result.err += "CreateProcessW failed: error " + std::to_string(startError);
  return result;
}
#else
StartedCli StartCli(const std::vector<std::string>& args, const std::string& workDir,
                    const std::string& locale) {
  StartedCli started;
  started.outPath = NextStreamPath("out");
  started.errPath = NextStreamPath("err");
  const std::string program = CliPath();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // This environment, but with the locale chosen and no LANGUAGE to override it.
  std::vector<std::string> environment{"LC_ALL=" + locale};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("LC_ALL=", 0) != 0 && entry.rfind("LANGUAGE=", 0) != 0)
      environment.push_back(entry);
  }
  std::vector<char*> envp;
  // The pointers are taken only once environment is complete, since a push_back could move the
  // strings they point into.
  for (std::string& entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  started.pid = fork();
  // The child runs only open, dup2, chdir, execve and _exit, all async-signal-safe, on data
  // prepared before fork; _exit skips the parent's exit handlers and stdio buffers.
  if (started.pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit codes 125, 126 and 127 tell apart failed stream setup, a failed chdir and a failed
    // execve.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
      _exit(125);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return started;
}

CliResult WaitCli(const StartedCli& started) {
  CliResult result;
  int status = 0;
  if (started.pid > 0 && waitpid(started.pid, &status, 0) == started.pid) {
    // A child killed by a signal reports 128 plus the signal number; if waitpid fails, exitCode
    // keeps the value CliResult starts with.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  result.out = ReadBytes(started.outPath);
  result.err = ReadBytes(started.errPath);
  return result;
}

CliResult RunCli(const std::vector<std::string>& args, const std::string& workDir,
                 const std::string& locale) {
  return WaitCli(StartCli(args, workDir, locale));
}
#endif

}  // namespace dovurur::testing
