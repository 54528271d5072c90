/*
 * Message tables, the window helpers and the modal dialog. DoModal passes the dialog object
 * through DialogBoxParamW. The procedure stores that pointer in DWLP_USER at WM_INITDIALOG and
 * then hands each later message to Dispatch. Dispatch finds a handler by walking the class's table
 * and its bases' tables, and unhandled commands fall through to the application's table. It runs
 * the handler and answers either through the procedure's return value or through DWLP_MSGRESULT.
 * After OnInitDialog, the dialog is centred unless it moved itself.
 */
#include "ui/framework/framework.h"

// ---------------------------------------------------------------------------
// CCmdTarget and CWnd

const MessageMap* CCmdTarget::GetThisMessageMap() {
  // The root table holds only the terminator, and its null base ends FindEntry's walk.
  static const MessageMapEntry entries[] = {{0, 0, 0, nullptr}};
  static const MessageMap map = {nullptr, entries};
  return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const MessageMapEntry* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const {
  for (const MessageMap* map = GetMessageMap(); map != nullptr;
       map = map->base ? map->base() : nullptr) {
    // Tables are searched from the derived class down to its bases, and the first exact match
    // wins, so a derived entry overrides a base one. BN_CLICKED is 0, so ON_COMMAND(IDOK) also
    // matches a click on the IDOK button.
    for (const MessageMapEntry* e = map->entries; e->handler != nullptr; ++e) {
      if (e->message == message && e->code == code && e->id == id) return e;
    }
  }
  return nullptr;
}

void CWnd::GetWindowText(CString& text) const {
  int length = ::GetWindowTextLengthW(m_hWnd);
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  int got = ::GetWindowTextW(m_hWnd, buffer.data(), length + 1);
  // The reported length can exceed the characters actually copied, so the buffer is trimmed to
  // `got`. A failure (0) leaves the text empty.
  buffer.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  text = CString(std::move(buffer));
}

int CWnd::MessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  return ::MessageBoxW(m_hWnd, text, caption, type);
}

// ---------------------------------------------------------------------------
// CDialog

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CDialog::DoModal() {
  HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  INT_PTR result = ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), owner,
                                     &DialogProc, reinterpret_cast<LPARAM>(this));
  // Clearing the handle also covers the case where WM_NCDESTROY never came through this object.
  m_hWnd = nullptr;
  return result;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // No exception may cross into the system's code.
  try {
    if (message == WM_INITDIALOG) {
      // WM_INITDIALOG's lParam is the value given to DialogBoxParamW, which is this dialog.
      auto* self = reinterpret_cast<CDialog*>(lParam);
      ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
      self->m_hWnd = hwnd;
      return self->HandleInitDialog();
    }
    auto* self = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr) return FALSE;  // messages before WM_INITDIALOG
    if (message == WM_NCDESTROY) {
      CWinApp* app = AfxGetApp();
      // The application no longer points at a dialog whose window is gone.
      if (app != nullptr && app->m_pMainWnd == self) app->m_pMainWnd = nullptr;
      ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
      self->m_hWnd = nullptr;
      return FALSE;
    }
    return self->Dispatch(message, wParam, lParam);
  } catch (...) {
    return FALSE;
  }
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  UINT code = 0;
  UINT id = 0;
  if (message == WM_COMMAND) {
    // For example, wParam 0x00000001 gives code 0 (BN_CLICKED) and id 1 (IDOK).
    code = HIWORD(wParam);
    id = LOWORD(wParam);
  } else if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    code = header->code;
    id = static_cast<UINT>(header->idFrom);
  }
  CCmdTarget* target = this;
  const MessageMapEntry* entry = FindEntry(message, code, id);
  // Only WM_COMMAND is passed on; ID_HELP, for example, reaches the application's table this way.
  if (entry == nullptr && message == WM_COMMAND && AfxGetApp() != nullptr) {
    // Commands the dialog does not take go on to the application object.
    target = AfxGetApp();
    entry = target->FindEntry(message, code, id);
  }
  if (entry == nullptr) return FALSE;

  // The handle is read before the handler runs, because a handler that destroys the dialog makes
  // WM_NCDESTROY clear m_hWnd.
  HWND hwnd = m_hWnd;
  // A command that a handler takes answers 1, as MFC's windows do, so the
  // sender can tell it reached one.
  MessageArgs args{wParam, lParam, message == WM_COMMAND ? 1 : 0};
  // Saving and restoring the flag keeps a nested Dispatch, caused by a handler sending its own
  // dialog a message, from losing or leaking a Default() request.
  bool outerDefault = m_wantDefault;
  m_wantDefault = false;
  entry->handler(target, args);
  bool wantDefault = m_wantDefault;
  m_wantDefault = outerDefault;
  // When the handler calls Default(), FALSE lets the dialog manager's own processing run.
  if (wantDefault) return FALSE;

  switch (message) {
    // These few answer through the procedure's own result.
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return static_cast<INT_PTR>(args.result);
    default:
      // The window may have been destroyed by the handler. TRUE tells the dialog manager that the
      // message was handled.
      if (::IsWindow(hwnd)) ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, args.result);
      return TRUE;
  }
}

BOOL CDialog::HandleInitDialog() {
  RECT before{};
  ::GetWindowRect(m_hWnd, &before);
  BOOL result = OnInitDialog();
  RECT after{};
  ::GetWindowRect(m_hWnd, &after);
  // A changed rectangle means OnInitDialog placed the dialog itself.
  if (!::EqualRect(&before, &after)) return result;  // the dialog placed itself

  // Centre on an owner the user can see and use, else on the screen.
  RECT area{};
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  if (owner != nullptr && ::IsWindowEnabled(owner) && ::IsWindowVisible(owner) &&
      !::IsIconic(owner)) {
    ::GetWindowRect(owner, &area);
  } else {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY), &info);
    area = info.rcWork;
  }
  int width = after.right - after.left;
  int height = after.bottom - after.top;
  // For example, a work area spanning 0 to 1920 and a dialog 400 wide give x = (1920 − 400) / 2 =
  // 760. A dialog wider than the area gets a negative offset and overhangs both sides.
  int x = area.left + ((area.right - area.left) - width) / 2;
  int y = area.top + ((area.bottom - area.top) - height) / 2;
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return result;
}
