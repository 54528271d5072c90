// The item dialog is Vista's: it is asked for at run time, and older
// systems get the classic one, so this file wants its declarations whatever
// the oldest Windows the build names.
#if defined(_WIN32_WINNT) && _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
// Declarations for the item dialog and its COM interfaces need this minimum, while the code still
// checks at run time whether the system has the dialog.
#define _WIN32_WINNT 0x0600
#endif
#include <shobjidl.h>

#include <vector>

#include "conversion/win32_handles.h"
#include "ui/framework/framework.h"

// The openFileDialog and structSize arguments are ignored, so the dialog is always an open dialog.
CFileDialog::CFileDialog(BOOL /*openFileDialog*/, const wchar_t* defaultExtension,
                         const wchar_t* fileName, DWORD flags, const wchar_t* filter, CWnd* parent,
                         DWORD /*structSize*/, BOOL vistaStyle)
    : m_defaultExtension(defaultExtension),
      m_fileName(fileName),
      m_flags(flags),
      m_parent(parent),
      m_vistaStyle(vistaStyle) {
  if (filter != nullptr) {
    m_filter = filter;
    // Each '|' becomes NUL in place. For example, "Text|*.txt||" becomes "Text\0*.txt\0\0": the
    // filter's second '|' supplies the double NUL that ends the list.
    for (wchar_t& c : m_filter) {
      if (c == L'|') c = L'\0';
    }
  }
}

INT_PTR CFileDialog::DoModal() {
  // The owner falls back to the main window and may end up null, which gives an unowned dialog.
  CWnd* ownerWnd = m_parent != nullptr ? m_parent : AfxGetMainWnd();
  HWND owner = ownerWnd != nullptr ? ownerWnd->m_hWnd : nullptr;
  INT_PTR result = IDCANCEL;
  // The classic dialog runs only when the item dialog could not be created. A user's cancel in the
  // item dialog returns IDCANCEL from here.
  if (m_vistaStyle && RunItemDialog(owner, result)) return result;
  return RunClassicDialog(owner);
}

namespace {

using dovurur::win32::ComPtr;

// Splits "desc\0pattern\0desc\0pattern\0\0" into the pairs it holds.
std::vector<COMDLG_FILTERSPEC> FilterSpecs(const std::wstring& filter) {
  // The specs point into `filter`, so they are valid only while that string lives. Tracing
  // "Text\0*.txt\0\0" gives one pair and then stops at the empty name. A trailing description with
  // no pattern is dropped at the break.
  std::vector<COMDLG_FILTERSPEC> filters;
  const wchar_t* p = filter.c_str();
  const wchar_t* end = p + filter.size();
  while (p < end && *p != L'\0') {
    const wchar_t* name = p;
    p += wcslen(p) + 1;
    if (p >= end || *p == L'\0') break;
    filters.push_back({name, p});
    p += wcslen(p) + 1;
  }
  return filters;
}

}  // namespace

// The newer, item-based dialog. Returns false when the system lacks it.
bool CFileDialog::RunItemDialog(HWND owner, INT_PTR& result) {
  // CoUninitialize at the end runs only if this call succeeded, so each successful initialisation
  // is balanced once.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool available = false;
  {
    // The inner scope releases the COM pointers before COM is uninitialised.
    ComPtr<IFileDialog> dialog;
    HRESULT hr = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog));
    if (SUCCEEDED(hr)) {
      available = true;
      FILEOPENDIALOGOPTIONS options = 0;
      dialog->GetOptions(&options);
      // m_flags is not read on this path; these options replace it.
      options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST;
      dialog->SetOptions(options);
      std::vector<COMDLG_FILTERSPEC> filters = FilterSpecs(m_filter);
      if (!filters.empty()) dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
      if (!m_defaultExtension.IsEmpty()) dialog->SetDefaultExtension(m_defaultExtension);
      if (!m_fileName.IsEmpty()) dialog->SetFileName(m_fileName);
      // IDCANCEL covers a cancel as well as a failed Show, GetResult or GetDisplayName.
      result = IDCANCEL;
      if (SUCCEEDED(dialog->Show(owner))) {
        ComPtr<IShellItem> item;
        wchar_t* path = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item)) &&
            SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          m_pathName = CString(path);
          ::CoTaskMemFree(path);
          result = IDOK;
        }
      }
    }
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return available;
}

INT_PTR CFileDialog::RunClassicDialog(HWND owner) {
  // The buffer holds 32768 characters. The initial file name is copied to the start, and the zeros
  // after it end the name.
  std::wstring file(32768, L'\0');
  if (!m_fileName.IsEmpty())
    file.replace(0, static_cast<std::size_t>(m_fileName.GetLength()), m_fileName.str());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrDefExt = m_defaultExtension.IsEmpty() ? nullptr : m_defaultExtension.GetString();
  ofn.Flags = m_flags | OFN_EXPLORER | OFN_ENABLESIZING;
  if (!::GetOpenFileNameW(&ofn)) return IDCANCEL;
  // c_str() stops at the first NUL, so only the leading path is taken from the buffer.
  m_pathName = CString(file.c_str());
  return IDOK;
}
