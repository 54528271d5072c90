#include "ui/framework/framework.h"

namespace {

CWinApp* g_app = nullptr;
HINSTANCE g_resources = nullptr;

}  // namespace

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

HINSTANCE AfxGetInstanceHandle() {
  if (g_app != nullptr && g_app->m_hInstance != nullptr) return g_app->m_hInstance;
  return ::GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
  return g_resources != nullptr ? g_resources : AfxGetInstanceHandle();
}

void AfxEnableControlContainer() {}

CWinApp::CWinApp() noexcept { g_app = this; }

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
  if (g_resources != nullptr) {
    ::FreeLibrary(g_resources);
    g_resources = nullptr;
  }
}

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

BOOL CWinApp::InitInstance() {
  // A language satellite beside the program ("<name>LOC.dll") supplies the
  // resources when present. It is loaded as data only: no code runs from it.
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetModuleFileNameW(m_hInstance, path.data(), static_cast<DWORD>(path.size()));
  if (n == 0 || n >= path.size()) return TRUE;
  path.resize(n);
  std::size_t dot = path.rfind(L'.');
  std::size_t slash = path.find_last_of(L"\\/");
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.resize(dot);
  path += L"LOC.dll";
  HMODULE satellite = ::LoadLibraryExW(path.c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (satellite != nullptr) g_resources = satellite;
  return TRUE;
}

// No help file ships with the application, so there is nothing to show.
void CWinApp::OnHelp() {}

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  // File operations on a missing medium fail with an error code, never a box.
  ::SetErrorMode(::SetErrorMode(0) | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  app->m_hInstance = instance;
  if (!app->InitApplication()) return -1;
  // A dialog application is done once InitInstance returns.
  app->InitInstance();
  if (app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr)
    ::DestroyWindow(app->m_pMainWnd->m_hWnd);
  return app->ExitInstance();
}
