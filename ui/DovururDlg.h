// The main window: picks a package and an output folder, converts, and
// shows what the conversion did in its log pane.
#pragma once

#include "res/resource.h"
#include "ui/framework/framework.h"

namespace dovurur::ui {
// How a link opens its page. Tests put a recorder here so no browser starts.
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
extern ShellExecuteFunction g_shellExecute;
}  // namespace dovurur::ui

class CDovururDlg : public CDialog {
 public:
  enum { IDD = IDD_MAIN_DIALOG };

  explicit CDovururDlg(CWnd* parent = nullptr);
  ~CDovururDlg() override = default;

  // Appends one line, formatted as wvsprintfW does and cut at 1023
  // characters, to the log pane and scrolls it into view.
  void AppendLog(const wchar_t* format, ...);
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

  DECLARE_MESSAGE_MAP()
};
