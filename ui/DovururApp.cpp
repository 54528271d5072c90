/*
 * The one application object registers the common control classes, runs the framework's setup,
 * then shows the main dialog modally as its main window.
 */
#include "ui/DovururApp.h"

#include <commctrl.h>

#include "ui/DovururDlg.h"

BEGIN_MESSAGE_MAP(CDovururApp, CWinAppEx)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CDovururApp::CDovururApp() noexcept : CWinAppEx(TRUE) {}

CDovururApp theApp;

BOOL CDovururApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&controls);

  CWinAppEx::InitInstance();
  AfxEnableControlContainer();
  SetRegistryKey(L"应用程序向导生成的本地应用程序");

  CDovururDlg dialog;
  // Set before DoModal so that AfxGetMainWnd finds the dialog while it runs.
  m_pMainWnd = &dialog;
  dialog.DoModal();
  // No message loop of our own: the process ends with the dialog.
  return FALSE;
}
