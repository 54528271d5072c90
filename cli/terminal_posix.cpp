#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "cli/terminal.h"

namespace dovurur::cli {
namespace {

std::atomic<bool>* g_interrupted = nullptr;

void OnSignal(int) { g_interrupted->store(true); }

bool WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool WriteOut(const std::string& utf8) { return WriteAll(STDOUT_FILENO, utf8); }
bool WriteErr(const std::string& utf8) { return WriteAll(STDERR_FILENO, utf8); }

void CatchInterrupts(std::atomic<bool>* flag) {
  static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");
  g_interrupted = flag;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: a second Ctrl-C ends a run that does not stop.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace dovurur::cli
