// The main window: picks a package and an output folder, converts, and
// shows what the conversion did in its log pane.
#pragma once

#include <cstddef>
#include <string>

#include "res/resource.h"
#include "ui/framework/framework.h"

namespace dovurur::ui {
// How a link opens its page. Tests put a recorder here so no browser starts.
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
extern ShellExecuteFunction g_shellExecute;
// The clock that paces the log pane during a run. Tests put one of their own here.
using TickCountFunction = DWORD(WINAPI*)();
extern TickCountFunction g_tickCount;
// Where the log pane wraps a long line: after white space, as Windows' own
// edit control does (an EditWordBreakProc).
int CALLBACK LogWordBreak(LPCWSTR text, int index, int count, int code);
}  // namespace dovurur::ui

class CDovururDlg : public CDialog {
 public:
  enum { IDD = IDD_MAIN_DIALOG };

  explicit CDovururDlg(CWnd* parent = nullptr);
  ~CDovururDlg() override = default;

  // Appends one line, formatted as wvsprintfW does and cut at 1023
  // characters, to the log pane and scrolls it into view. During a run the
  // lines wait in a queue that goes into the pane at the end of the run,
  // before a warning box and at least every 100 ms; outside a run at once.
  void AppendLog(const wchar_t* format, ...);
  // The same for a line taken as it is: cut at its first NUL and at 1023
  // UTF-16 units, never inside a surrogate pair. A run's lines come this way.
  void AppendLogText(const wchar_t* text, std::size_t length);
  // A modal warning box owned by the dialog; returns once it is dismissed.
  void ShowWarning(const wchar_t* text);

 protected:
  BOOL OnInitDialog() override;

  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnDropFiles(HDROP drop);
  void OnMakerLinkClick(NMHDR* header, LRESULT* result);
  void OnBlogLinkClick(NMHDR* header, LRESULT* result);
  void OnBrowseFolder();
  void OnOpenPackage();
  void OnConvert();
  void OnOutputFolderChange();

  CString m_outputFolder;
  CString m_packagePath;
  HICON m_hIcon;

 private:
  // Takes a package path from Open or a drop: sets both members and edits.
  void UsePackage(const CString& path);
  // Queues a line and its "\r\n" for the log pane.
  void QueueLogLine(const wchar_t* text, std::size_t length);
  // Puts the queued lines into the log pane with one replacement.
  void FlushLog();
  // Turns the pane's drawing off for a run, and on again for a warning box
  // and at the run's end.
  void SetLogRedraw(bool on);

  std::wstring m_pendingLog;
  DWORD m_lastFlush = 0;  // during a run: when the pane last took the queue
  bool m_running = false;

  DECLARE_MESSAGE_MAP()
};
