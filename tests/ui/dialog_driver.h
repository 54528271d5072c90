// Runs the real main dialog modally on a thread of its own and drives it
// from the test's thread with real window messages.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exe_driver.h"
#include "gtest/gtest.h"
#include "ui/DovururDlg.h"

namespace dovurur::testing {

// The dialog with its two members visible to the test.
class ProbeDlg : public CDovururDlg {
 public:
  std::wstring PackagePath() const { return m_packagePath.str(); }
  std::wstring OutputFolder() const { return m_outputFolder.str(); }
  HICON Icon() const { return m_hIcon; }
};

// Window callbacks are stdcall: on 32-bit Windows a lambda (cdecl) would
// leave the caller's stack unbalanced.
inline BOOL CALLBACK AddVisibleWindow(HWND hwnd, LPARAM out) {
  if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
  return TRUE;
}

inline std::vector<HWND> ThreadWindows(DWORD thread) {
  std::vector<HWND> windows;
  ::EnumThreadWindows(thread, &AddVisibleWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// A warning box as the user sees it.
struct Box {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  std::wstring text;
  HICON icon = nullptr;
  int buttons = 0;
  HWND okButton = nullptr;
};

class DialogRun {
 public:
  static constexpr UINT kSync = WM_APP + 0x3A1;
  static constexpr UINT kCall = WM_APP + 0x3A2;

  DialogRun() {
    s_current = this;
    thread_ = std::thread([this] {
      threadId_ = ::GetCurrentThreadId();
      HHOOK getMessage = ::SetWindowsHookExW(WH_GETMESSAGE, &GetMessageHook, nullptr, threadId_);
      HHOOK callWndProc = ::SetWindowsHookExW(WH_CALLWNDPROC, &CallWndProcHook, nullptr, threadId_);
      result_ = dialog_.DoModal();
      ::UnhookWindowsHookEx(callWndProc);
      ::UnhookWindowsHookEx(getMessage);
      finished_ = true;
    });
    bool shown = WaitUntil([this] {
      hwnd_ = MainWindow();
      return hwnd_ != nullptr;
    });
    EXPECT_TRUE(shown) << "the dialog did not appear";
    if (shown) Settle();
  }

  ~DialogRun() {
    // A failed test may leave boxes or pickers open: close them, then the dialog.
    for (int i = 0; i < 20 && !finished_; ++i) {
      for (HWND w : ThreadWindows(threadId_)) {
        if (w != hwnd_) ::PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
      }
      ::PostMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0);
      WaitUntil([this] { return finished_.load(); });
    }
    thread_.join();
    s_current = nullptr;
  }

  HWND hwnd() const { return hwnd_; }
  HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
  DWORD thread() const { return threadId_; }
  bool finished() const { return finished_; }
  INT_PTR Result() {
    WaitUntil([this] { return finished_.load(); });
    return result_;
  }

  // Returns once the dialog's thread has taken every message posted before.
  void Settle() {
    long token = ++posted_;
    ::PostMessageW(hwnd_, kSync, static_cast<WPARAM>(token), 0);
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(seen_.wait_for(lock, std::chrono::seconds(20), [&] { return taken_ >= token; }))
        << "the dialog's thread stopped taking messages";
  }

  void Post(HWND target, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    ::PostMessageW(target, message, wParam, lParam);
  }

  // Runs code on the dialog's thread, between two of its messages.
  void OnDialogThread(const std::function<void()>& code) {
    ::SendMessageW(hwnd_, kCall, 0, reinterpret_cast<LPARAM>(&code));
  }
  std::wstring PackagePath() {
    std::wstring out;
    OnDialogThread([&] { out = dialog_.PackagePath(); });
    return out;
  }
  std::wstring OutputFolder() {
    std::wstring out;
    OnDialogThread([&] { out = dialog_.OutputFolder(); });
    return out;
  }
  HICON DialogIcon() { return dialog_.Icon(); }
  // Logs a line from outside a run, as a drop does.
  void AppendLog(const std::wstring& line) {
    OnDialogThread([&] { dialog_.AppendLog(L"%s", line.c_str()); });
  }

  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    ::GetGUIThreadInfo(threadId_, &info);
    return info.hwndFocus;
  }

  // A button pressed as the mouse would, through the button's own click.
  void Click(int id) {
    Post(Item(id), BM_CLICK);
    Settle();
  }

  // The other top-level windows of the dialog's thread: boxes and pickers.
  std::vector<HWND> Popups() const {
    std::vector<HWND> out;
    for (HWND w : ThreadWindows(threadId_)) {
      if (w != hwnd_) out.push_back(w);
    }
    return out;
  }
  HWND WaitForPopup() {
    HWND found = nullptr;
    WaitUntil([&] {
      auto popups = Popups();
      found = popups.empty() ? nullptr : popups.front();
      return found != nullptr;
    });
    return found;
  }

  // The open warning box, read as the user sees it; hwnd is null if none.
  Box FindBox() {
    Box box;
    for (HWND w : Popups()) {
      if (ClassOf(w) == L"#32770" && TextOf(w) == L"Dovurur") box.hwnd = w;
    }
    if (box.hwnd == nullptr) return box;
    box.owner = ::GetWindow(box.hwnd, GW_OWNER);
    for (HWND child : Children(box.hwnd)) {
      std::wstring cls = ClassOf(child);
      LONG style = ::GetWindowLongW(child, GWL_STYLE);
      if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        if ((style & SS_TYPEMASK) == SS_ICON) {
          box.icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
        } else if (!TextOf(child).empty()) {
          box.text = TextOf(child);
        }
      } else if (_wcsicmp(cls.c_str(), L"Button") == 0 && ::IsWindowVisible(child)) {
        ++box.buttons;
        if (::GetDlgCtrlID(child) == IDOK) box.okButton = child;
      }
    }
    return box;
  }
  // Waits for the next warning box, reads it, and presses its OK button.
  Box DismissBox() {
    Box box;
    WaitUntil([&] {
      box = FindBox();
      return box.hwnd != nullptr;
    });
    if (box.hwnd == nullptr) return box;
    HWND target = box.hwnd;
    Post(box.okButton != nullptr ? box.okButton : box.hwnd,
         box.okButton != nullptr ? BM_CLICK : WM_CLOSE);
    WaitUntil([&] { return !::IsWindow(target); });
    Settle();
    return box;
  }

 private:
  HWND MainWindow() const {
    for (HWND w : ThreadWindows(threadId_)) {
      if (TextOf(w) == L"Dovurur v1.00 Beta By D.O.Z[Diduza]") return w;
    }
    return nullptr;
  }

  static LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    auto* msg = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == kSync && s_current != nullptr) {
      std::lock_guard<std::mutex> lock(s_current->mutex_);
      s_current->taken_ = std::max(s_current->taken_, static_cast<long>(msg->wParam));
      s_current->seen_.notify_all();
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static LRESULT CALLBACK CallWndProcHook(int code, WPARAM wParam, LPARAM lParam) {
    auto* call = reinterpret_cast<CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == kCall)
      (*reinterpret_cast<const std::function<void()>*>(call->lParam))();
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline DialogRun* s_current = nullptr;
  ProbeDlg dialog_;
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> finished_{false};
  INT_PTR result_ = 0;
  HWND hwnd_ = nullptr;
  std::mutex mutex_;
  std::condition_variable seen_;
  long posted_ = 0;
  long taken_ = 0;
};

// An HDROP as the shell builds it: DROPFILES, then wide paths, double-NUL ended.
inline HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  std::wstring list;
  for (const auto& p : paths) {
    list += p;
    list += L'\0';
  }
  list += L'\0';
  SIZE_T bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
         list.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

}  // namespace dovurur::testing
