// Appends lines to the log pane of the real main dialog, shown on the screen,
// the way a conversion does (one AppendLog after another, no messages pumped
// in between), and prints the time per line over the first and the last
// block of lines.
//
// usage: log_pane_bench [--runs N] [--lines N] [--block N]
// Prints one line per run: "log-pane <run> <lines> <first s/line> <last s/line>",
// tab-separated. Each run opens a fresh dialog.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "ui/DovururDlg.h"

namespace {

constexpr UINT kStart = WM_APP + 0x51;

struct Settings {
  int lines = 20000;
  int block = 1000;
};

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

class BenchDlg : public CDovururDlg {
 public:
  explicit BenchDlg(const Settings& settings) : settings_(settings) {}

  // Runs on the dialog's thread once the window is on the screen.
  void Measure() {
    // Let the window paint first, so the figures hold no start-up work.
    ::UpdateWindow(m_hWnd);
    // Lines like a conversion's, of about the length of a real one.
    const std::wstring folder = L"C:\\Users\\user\\Documents\\packages\\set1\\";
    wchar_t path[MAX_PATH];
    std::size_t expected = 0;
    auto append = [&](int i) {
      std::swprintf(path, MAX_PATH, L"%lsfile%05d.gif", folder.c_str(), i);
      AppendLog(L"output file : %s", path);
      expected += std::wcslen(L"output file : \r\n") + std::wcslen(path);
    };
    double t0 = Now();
    for (int i = 0; i < settings_.block; ++i) append(i);
    first_ = (Now() - t0) / settings_.block;
    for (int i = settings_.block; i < settings_.lines - settings_.block; ++i) append(i);
    double t1 = Now();
    for (int i = settings_.lines - settings_.block; i < settings_.lines; ++i) append(i);
    last_ = (Now() - t1) / settings_.block;

    // The pane must hold every line, or the figures measured something else.
    HWND log = ::GetDlgItem(m_hWnd, IDC_LOG);
    complete_ = static_cast<std::size_t>(::GetWindowTextLengthW(log)) == expected;
    EndDialog(IDCANCEL);
  }

  double first_ = 0;
  double last_ = 0;
  bool complete_ = false;

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CDovururDlg::OnInitDialog();
    ::PostMessageW(m_hWnd, kStart, 0, 0);
    return result;
  }

 private:
  Settings settings_;
};

BenchDlg* g_running = nullptr;

// Starts the measurement when the posted start message comes off the queue,
// after the dialog has been shown.
LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == kStart && g_running != nullptr) {
    msg->message = WM_NULL;
    BenchDlg* dialog = g_running;
    g_running = nullptr;
    dialog->Measure();
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Settings settings;
  int runs = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    int value = _wtoi(argv[i + 1]);
    if (std::wcscmp(argv[i], L"--runs") == 0) {
      runs = value;
    } else if (std::wcscmp(argv[i], L"--lines") == 0) {
      settings.lines = value;
    } else if (std::wcscmp(argv[i], L"--block") == 0) {
      settings.block = value;
    } else {
      std::fwprintf(stderr, L"log_pane_bench: unknown option %ls\n", argv[i]);
      return 2;
    }
  }
  if (runs < 1 || settings.block < 1 || settings.lines < 2 * settings.block) {
    std::fwprintf(stderr, L"log_pane_bench: needs --runs >= 1 and --lines >= 2 * --block >= 2\n");
    return 2;
  }

  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES | ICC_LINK_CLASS;
  ::InitCommonControlsEx(&controls);
  HHOOK hook = ::SetWindowsHookExW(WH_GETMESSAGE, &GetMessageHook, nullptr, ::GetCurrentThreadId());

  int status = 0;
  for (int run = 1; run <= runs; ++run) {
    BenchDlg dialog(settings);
    g_running = &dialog;
    INT_PTR result = dialog.DoModal();
    if (result != IDCANCEL || !dialog.complete_) {
      std::fprintf(stderr, "log_pane_bench: run %d: the dialog %s\n", run,
                   result == -1 ? "could not be created" : "did not take every line");
      status = 1;
      continue;
    }
    std::printf("log-pane\t%d\t%d\t%.9f\t%.9f\n", run, settings.lines, dialog.first_, dialog.last_);
    std::fflush(stdout);
  }
  ::UnhookWindowsHookEx(hook);
  return status;
}
