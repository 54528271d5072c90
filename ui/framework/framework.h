// A small stand-in for the dialog framework that Dovurur is written against:
// the application object and its entry, a modal dialog whose messages go
// through a plain table, thin window wrappers, the file dialog, a paint DC
// and a wide string. Only what the application uses is here.
#pragma once

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <string>

// The Help command that the application object routes to its default handler.
#define ID_HELP 0xE146

// ---------------------------------------------------------------------------
// CString: a UTF-16 string with its length.

class CString {
 public:
  CString() = default;
  CString(const wchar_t* text)
      : text_(text != nullptr ? text : L"") {}  // NOLINT: implicit as in the framework
  explicit CString(std::wstring text) : text_(std::move(text)) {}

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  const wchar_t* GetString() const { return text_.c_str(); }
  operator const wchar_t*() const { return text_.c_str(); }  // NOLINT: as in the framework
  int ReverseFind(wchar_t ch) const {
    std::size_t at = text_.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
  }

  CString& operator+=(const CString& more) {
    text_ += more.text_;
    return *this;
  }
  CString& operator+=(const wchar_t* more) {
    text_ += more;
    return *this;
  }
  CString& operator+=(wchar_t ch) {
    text_ += ch;
    return *this;
  }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator!=(const CString& a, const CString& b) { return a.text_ != b.text_; }

  const std::wstring& str() const { return text_; }

 private:
  std::wstring text_;
};

// ---------------------------------------------------------------------------
// Message maps: a table of (message, notification code, control id, handler)
// per class, chained to the base class's table.

class CCmdTarget;

struct MessageArgs {
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result;
};
using MessageHandler = void (*)(CCmdTarget* target, MessageArgs& args);

struct MessageMapEntry {
  UINT message;
  UINT code;               // notification code for WM_COMMAND and WM_NOTIFY, else 0
  UINT id;                 // control or command id for WM_COMMAND and WM_NOTIFY, else 0
  MessageHandler handler;  // nullptr ends the table
};

struct MessageMap {
  const MessageMap* (*base)();
  const MessageMapEntry* entries;
};

namespace framework_detail {
template <class>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
  using type = C;
};
template <auto F>
typename MemberOf<decltype(F)>::type* Self(CCmdTarget* target) {
  return static_cast<typename MemberOf<decltype(F)>::type*>(target);
}
template <auto F>
void CallVoid(CCmdTarget* t, MessageArgs&) {
  (Self<F>(t)->*F)();
}
template <auto F>
void CallReturnHandle(CCmdTarget* t, MessageArgs& a) {
  a.result = reinterpret_cast<LRESULT>((Self<F>(t)->*F)());
}
template <auto F>
void CallDropFiles(CCmdTarget* t, MessageArgs& a) {
  (Self<F>(t)->*F)(reinterpret_cast<HDROP>(a.wParam));
}
template <auto F>
void CallNotify(CCmdTarget* t, MessageArgs& a) {
  (Self<F>(t)->*F)(reinterpret_cast<NMHDR*>(a.lParam), &a.result);
}
}  // namespace framework_detail

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const MessageMap* GetThisMessageMap(); \
  const MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const MessageMap* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const MessageMap* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const MessageMapEntry entries[] = {
#define END_MESSAGE_MAP()                                                    \
  { 0, 0, 0, nullptr }                                                       \
  }                                                                          \
  ;                                                                          \
  static const MessageMap map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

#define ON_WM_PAINT() {WM_PAINT, 0, 0, &framework_detail::CallVoid<&ThisClass::OnPaint>},
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0, &framework_detail::CallReturnHandle<&ThisClass::OnQueryDragIcon>},
#define ON_WM_DROPFILES() \
  {WM_DROPFILES, 0, 0, &framework_detail::CallDropFiles<&ThisClass::OnDropFiles>},
#define ON_COMMAND(id, memberFn) {WM_COMMAND, 0, id, &framework_detail::CallVoid<memberFn>},
#define ON_BN_CLICKED(id, memberFn) \
  {WM_COMMAND, BN_CLICKED, id, &framework_detail::CallVoid<memberFn>},
#define ON_EN_CHANGE(id, memberFn) \
  {WM_COMMAND, EN_CHANGE, id, &framework_detail::CallVoid<memberFn>},
#define ON_NOTIFY(code, id, memberFn) \
  {WM_NOTIFY, static_cast<UINT>(code), id, &framework_detail::CallNotify<memberFn>},

// ---------------------------------------------------------------------------
// Objects that take messages.

class CObject {
 public:
  virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
 public:
  // The first entry for this message in this class's table or a base's.
  const MessageMapEntry* FindEntry(UINT message, UINT code, UINT id) const;

 protected:
  static const MessageMap* GetThisMessageMap();
  virtual const MessageMap* GetMessageMap() const;
};

// A window handle with the few operations the application calls. It does
// not own the window.
class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  explicit CWnd(HWND hwnd) : m_hWnd(hwnd) {}

  CWnd GetDlgItem(int id) const { return CWnd(::GetDlgItem(m_hWnd, id)); }
  void SetWindowText(const wchar_t* text) { ::SetWindowTextW(m_hWnd, text); }
  void GetWindowText(CString& text) const;
  int MessageBox(const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK);
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }

  HWND m_hWnd = nullptr;

 protected:
  // From a handler: let the system's default processing have the message.
  void Default() { m_wantDefault = true; }
  bool m_wantDefault = false;
};

// ---------------------------------------------------------------------------
// The modal dialog.

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr)
      : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;
  ~CDialog() override = default;

  // Creates the window from the template, runs it until EndDialog, and
  // returns the value given to EndDialog (-1 when it cannot be created).
  virtual INT_PTR DoModal();
  void EndDialog(int result) { ::EndDialog(m_hWnd, result); }

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  void OnPaint() { Default(); }

  UINT m_nIDTemplate;  // the dialog resource DoModal creates the window from
  CWnd* m_pParentWnd;

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  BOOL HandleInitDialog();

  DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------------------
// The application object and its thread.

// There is no message loop: an application's life is its InitInstance,
// which runs its dialog modally.
class CWinThread : public CCmdTarget {
 public:
  virtual BOOL InitInstance() { return FALSE; }
  virtual int ExitInstance() { return 0; }

  CWnd* m_pMainWnd = nullptr;
};

class CWinApp : public CWinThread {
 public:
  CWinApp() noexcept;
  ~CWinApp() override;

  virtual BOOL InitApplication() { return TRUE; }
  BOOL InitInstance() override;
  int ExitInstance() override { return 0; }

  // Where profile settings would go. The application reads and writes
  // none, so the key is neither kept nor created.
  void SetRegistryKey(const wchar_t*) {}
  void OnHelp();

  HINSTANCE m_hInstance = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
};

class CWinAppEx : public CWinApp {
 public:
  // The flag matters only to frame windows restoring toolbar layouts, and
  // there are none.
  explicit CWinAppEx(BOOL /*resourceSmartUpdate*/ = FALSE) noexcept {}
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// Dialogs may host ActiveX controls; none of ours does, so there is nothing to set up.
void AfxEnableControlContainer();
// The framework's entry: start-up, InitInstance, and shut-down.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);

// ---------------------------------------------------------------------------
// The file-open dialog. The application saves nothing, so there is no
// save mode: the first argument is TRUE.

class CFileDialog {
 public:
  // filter: "description|pattern|...|", ending with a second '|'.
  CFileDialog(BOOL openFileDialog, const wchar_t* defaultExtension = nullptr,
              const wchar_t* fileName = nullptr, DWORD flags = OFN_HIDEREADONLY,
              const wchar_t* filter = nullptr, CWnd* parent = nullptr, DWORD structSize = 0,
              BOOL vistaStyle = TRUE);
  INT_PTR DoModal();
  CString GetPathName() const { return m_pathName; }

 private:
  bool RunItemDialog(HWND owner, INT_PTR& result);
  INT_PTR RunClassicDialog(HWND owner);

  CString m_defaultExtension;
  CString m_fileName;
  DWORD m_flags;
  std::wstring m_filter;  // NUL-separated pairs, as the system wants them
  CWnd* m_parent;
  BOOL m_vistaStyle;
  CString m_pathName;
};

// ---------------------------------------------------------------------------
// Painting inside WM_PAINT.

class CPaintDC {
 public:
  explicit CPaintDC(CWnd* wnd) : m_hwnd(wnd->m_hWnd), m_hDC(::BeginPaint(m_hwnd, &m_ps)) {}
  ~CPaintDC() { ::EndPaint(m_hwnd, &m_ps); }
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

  PAINTSTRUCT m_ps{};

 private:
  HWND m_hwnd;
  HDC m_hDC;
};
