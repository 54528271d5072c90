// Drives windows from outside, with real window messages: the real
// Dovurur.exe started as a process of its own, its Open button with the
// system's file dialog, Convert, and its controls read back. The app tests
// and the window benchmark use it; so do the in-process dialog tests, for
// the helpers that read windows.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../start_process_win32.h"
#include "res/resource.h"

namespace dovurur::testing {

inline constexpr wchar_t kMainCaption[] = L"Dovurur v1.00 Beta By D.O.Z[Diduza]";

// Waits for a condition that another thread brings about; gives up (and
// fails) only after a bound far beyond any normal wait, so a broken dialog
// cannot hang the suite.
inline bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 20000) {
  for (int i = 0; i < milliseconds / 5; ++i) {
    if (condition()) return true;
    ::Sleep(5);
  }
  return condition();
}

inline std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  return name;
}

inline std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A control's text asked of the control itself: GetWindowText does not ask
// a control of another process.
inline std::wstring ControlText(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 60000, &length)) return L"";
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_BLOCK, 60000, &copied)) {
    return L"";
  }
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

// Window callbacks are stdcall: on 32-bit Windows a lambda (cdecl) would
// leave the caller's stack unbalanced.
inline BOOL CALLBACK AddWindow(HWND hwnd, LPARAM out) {
  reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
  return TRUE;
}

inline BOOL CALLBACK AddVisibleWindowOf(HWND hwnd, LPARAM out) {
  auto* s = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(out);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(hwnd, &owner);
  if (owner == s->first && ::IsWindowVisible(hwnd)) s->second.push_back(hwnd);
  return TRUE;
}

inline std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  ::EnumChildWindows(parent, &AddWindow, reinterpret_cast<LPARAM>(&children));
  return children;
}

// Windows of a process that are on the screen.
inline std::vector<HWND> VisibleWindowsOf(DWORD process) {
  std::pair<DWORD, std::vector<HWND>> state{process, {}};
  ::EnumWindows(&AddVisibleWindowOf, reinterpret_cast<LPARAM>(&state));
  return state.second;
}

// The file-name box of the system's file dialog: its one visible edit.
inline HWND FileNameEdit(HWND picker) {
  HWND found = nullptr;
  for (HWND child : Children(picker)) {
    if (_wcsicmp(ClassOf(child).c_str(), L"Edit") == 0 && ::IsWindowVisible(child) &&
        (::GetWindowLongW(child, GWL_STYLE) & ES_READONLY) == 0) {
      if (found == nullptr) found = child;
    }
  }
  return found;
}

// The folder picker's tree, and the text of the item selected in it
// (empty when none is).
inline HWND FolderTree(HWND picker) {
  for (HWND child : Children(picker)) {
    if (_wcsicmp(ClassOf(child).c_str(), WC_TREEVIEWW) == 0) return child;
  }
  return nullptr;
}
inline std::wstring SelectedItemText(HWND tree) {
  auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (item == nullptr) return L"";
  wchar_t text[MAX_PATH] = {};
  TVITEMW query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = text;
  query.cchTextMax = MAX_PATH;
  ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
  return text;
}

// A path as Windows sees it: a Unix path is on drive Z:.
inline std::wstring WindowsPathOf(const std::string& path) {
  std::wstring out = path.rfind('/', 0) == 0 ? L"Z:" : L"";
  for (char c : path) out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

// Dovurur.exe started with `arguments`, and its window once it shows;
// a process still running at the end is ended.
struct RunningExe {
  RunningExe(const std::wstring& path, const std::wstring& arguments) {
    std::wstring command = L"\"" + path + L"\"" + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (path.empty() ||
        !StartProcess(path.c_str(), command.data(), false, nullptr, startup, process)) {
      return;
    }
    // A generous wait: under an emulated 32-bit Wine a start takes seconds.
    for (int i = 0; i < 24000 && window == nullptr; ++i) {
      window = ::FindWindowW(nullptr, kMainCaption);
      DWORD owner = 0;
      if (window != nullptr) ::GetWindowThreadProcessId(window, &owner);
      if (owner != process.dwProcessId) window = nullptr;
      if (window == nullptr) ::Sleep(5);
    }
    // The window is found while it is being made: wait until it shows and
    // its message loop answers, so that clicks reach a dialog that is ready.
    DWORD_PTR ignored = 0;
    if (window != nullptr && (!WaitUntil([&] {
          return ::IsWindowVisible(window) != FALSE;
        }) || !::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 60000, &ignored))) {
      window = nullptr;
    }
  }
  RunningExe(const RunningExe&) = delete;
  RunningExe& operator=(const RunningExe&) = delete;
  ~RunningExe() {
    if (process.hProcess == nullptr) return;
    if (::WaitForSingleObject(process.hProcess, 0) != WAIT_OBJECT_0)
      ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }

  HWND Item(int id) const { return ::GetDlgItem(window, id); }

  // A window of the process other than the main one, such as a picker or a
  // warning box; null if none shows within the wait.
  HWND WaitForPopup() const {
    HWND found = nullptr;
    // The first file dialog of a Wine prefix may take long to come up.
    WaitUntil(
        [&] {
          for (HWND w : VisibleWindowsOf(process.dwProcessId)) {
            if (w != window && ClassOf(w) == L"#32770") found = w;
          }
          return found != nullptr;
        },
        120000);
    return found;
  }

  // Picks `package` as a user does: the Open button, its path typed into
  // the file dialog, Enter. Returns what went wrong, or "" once the dialog
  // has closed and the package edit shows the path.
  std::string OpenPackage(const std::wstring& package) const {
    ::PostMessageW(Item(IDC_OPEN), BM_CLICK, 0, 0);
    HWND picker = WaitForPopup();
    if (picker == nullptr) {
      std::string seen = "no file dialog came up; windows of the process:";
      for (HWND w : VisibleWindowsOf(process.dwProcessId)) {
        std::wstring name = ClassOf(w) + L" \"" + TextOf(w) + L"\"";
        seen += " " + std::string(name.begin(), name.end());
      }
      return seen;
    }
    HWND edit = nullptr;
    if (!WaitUntil([&] { return (edit = FileNameEdit(picker)) != nullptr; }))
      return "the file dialog has no file-name box";
    for (wchar_t c : package) ::PostMessageW(edit, WM_CHAR, c, 1);
    if (!WaitUntil([&] { return ControlText(edit) == package; }))
      return "the file-name box did not take the path";
    ::PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
    ::PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
    if (!WaitUntil([&] { return !::IsWindow(picker); }))
      return "Enter did not close the file dialog";
    if (!WaitUntil([&] { return ControlText(Item(IDC_PACKAGE_PATH)) == package; }))
      return "the package edit does not show the path";
    return "";
  }

  // Presses Convert and returns once the click handler, and with it the
  // run, has ended: the button's click is sent, not posted, so the call
  // comes back only then. False if that takes more than `timeoutMs`.
  bool Convert(UINT timeoutMs) const {
    DWORD_PTR ignored = 0;
    return ::SendMessageTimeoutW(Item(IDC_CONVERT), BM_CLICK, 0, 0, SMTO_BLOCK, timeoutMs,
                                 &ignored) != 0;
  }

  // Closes the window with Esc; true once the process has ended.
  bool Close() const {
    ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
    return ::WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  }

  PROCESS_INFORMATION process{};
  HWND window = nullptr;
};

}  // namespace dovurur::testing
