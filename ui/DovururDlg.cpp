#include "ui/DovururDlg.h"

#include <shlobj.h>

#include <cstdarg>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "conversion/conversion.h"
#include "conversion/file_system_win32.h"
#include "conversion/messages.h"
#include "conversion/text.h"
#include "links.h"

namespace dovurur::ui {
ShellExecuteFunction g_shellExecute = &::ShellExecuteW;
TickCountFunction g_tickCount = &::GetTickCount;

int CALLBACK LogWordBreak(LPCWSTR text, int index, int count, int code) {
  auto space = [text](int i) {
    return text[i] == L' ' || text[i] == L'\t' || text[i] == L'\r' || text[i] == L'\n';
  };
  if (index < 0) index = 0;
  if (index > count) index = count;
  switch (code) {
    case WB_ISDELIMITER:
      return index < count && space(index);
    case WB_LEFT:
      // The start of the word before `index`.
      if (index > 0) --index;
      while (index > 0 && !(space(index - 1) && !space(index))) --index;
      return index;
    case WB_RIGHT:
      // The start of the next word.
      while (index < count && !space(index)) ++index;
      while (index < count && space(index)) ++index;
      return index;
    default:
      return 0;
  }
}
}  // namespace dovurur::ui

namespace {

// The window's own log line, when a dropped file's name finds no memory:
// the catalog's text, spelt wide here so that saying it needs no memory.
constexpr wchar_t kDropMallocError[] = L"Drop file malloc error.";
constexpr bool SameText(const char* narrow, const wchar_t* wide) {
  for (; *narrow != '\0' || *wide != L'\0'; ++narrow, ++wide)
    if (static_cast<wchar_t>(static_cast<unsigned char>(*narrow)) != *wide) return false;
  return true;
}
static_assert(SameText(dovurur::msg::kDropMallocError, kDropMallocError),
              "the catalog's text, as the window shows it");

// The shared UTF-8 to UTF-16 conversion, under a short name.
constexpr auto Wide = &dovurur::Utf8ToWide;

std::string Utf8(const CString& text) {
  return dovurur::WideToUtf8(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

// The conversion core reports through this; the dialog shows what it says.
class DialogHost final : public dovurur::ConversionHost {
 public:
  explicit DialogHost(CDovururDlg& dialog) : dialog_(dialog) {}
  void AppendLog(const std::string& line, dovurur::LogKind) override {
    // One conversion to UTF-16; the dialog makes the one cut.
    const std::wstring text = Wide(line);
    dialog_.AppendLogText(text.data(), text.size());
  }
  void ShowWarning(const std::string& text) override { dialog_.ShowWarning(Wide(text).c_str()); }

 private:
  CDovururDlg& dialog_;
};

// True when the text from the path's last '.' is ".ffl" in any letter case.
bool HasPackageExtension(const CString& path) {
  int dot = path.ReverseFind(L'.');
  if (dot < 0 || path.GetLength() - dot != 4) return false;
  static const wchar_t kExtension[] = L".ffl";
  for (int i = 0; i < 4; ++i) {
    wchar_t c = path[dot + i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

// The file-system path of a picked shell item, of any length; empty when the
// item has none. The longer query exists from Vista on, so it is looked up.
std::wstring FolderPathOf(PCIDLIST_ABSOLUTE item) {
  // Its flags are an enum of Vista's headers; 0 asks for the plain path.
  using PathFromIdListEx = BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, PWSTR, DWORD, int);
  constexpr int kDefaultFlags = 0;
  auto pathFromIdListEx = reinterpret_cast<PathFromIdListEx>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"shell32.dll"), "SHGetPathFromIDListEx")));
  if (pathFromIdListEx == nullptr) {
    wchar_t path[MAX_PATH] = {};
    return ::SHGetPathFromIDListW(item, path) ? std::wstring(path) : std::wstring();
  }
  for (DWORD size = MAX_PATH; size <= 65536; size *= 4) {
    std::wstring path(size, L'\0');
    if (pathFromIdListEx(item, path.data(), size, kDefaultFlags)) {
      path.resize(wcslen(path.c_str()));
      // A path that fills the buffer may have been cut: ask again, larger.
      if (path.size() + 1 < size) return path;
    } else if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return {};
    }
  }
  return {};
}

}  // namespace

BEGIN_MESSAGE_MAP(CDovururDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_DROPFILES()
ON_NOTIFY(NM_CLICK, IDC_MAKER_LINK, &CDovururDlg::OnMakerLinkClick)
ON_NOTIFY(NM_CLICK, IDC_BLOG_LINK, &CDovururDlg::OnBlogLinkClick)
ON_BN_CLICKED(IDC_BROWSE, &CDovururDlg::OnBrowseFolder)
ON_BN_CLICKED(IDC_OPEN, &CDovururDlg::OnOpenPackage)
ON_BN_CLICKED(IDC_CONVERT, &CDovururDlg::OnConvert)
ON_EN_CHANGE(IDC_OUTPUT_FOLDER, &CDovururDlg::OnOutputFolderChange)
END_MESSAGE_MAP()

CDovururDlg::CDovururDlg(CWnd* parent)
    : CDialog(IDD_MAIN_DIALOG, parent),
      m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

BOOL CDovururDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  // The log grows over every run while the window is open; lift the
  // edit control's default limit so no line is ever refused.
  GetDlgItem(IDC_LOG).SendMessage(EM_SETLIMITTEXT, 0, 0);
  // Wine's default rule runs a line-break analysis over the whole text at
  // every append, so each batch of a long run cost more than the one before;
  // breaking at white space keeps a batch's cost to its own lines.
  GetDlgItem(IDC_LOG).SendMessage(EM_SETWORDBREAKPROC, 0,
                                  reinterpret_cast<LPARAM>(&dovurur::ui::LogWordBreak));
  return TRUE;
}

void CDovururDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  int cx = ::GetSystemMetrics(SM_CXICON);
  int cy = ::GetSystemMetrics(SM_CYICON);
  RECT rect;
  GetClientRect(&rect);
  int x = (rect.right - rect.left - cx + 1) / 2;
  int y = (rect.bottom - rect.top - cy + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CDovururDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CDovururDlg::OnDropFiles(HDROP drop) {
  UINT length = ::DragQueryFileW(drop, 0, nullptr, 0);
  std::unique_ptr<wchar_t[]> path(new (std::nothrow) wchar_t[std::size_t{length} + 4]());
  if (!path) {
    AppendLog(L"%s", kDropMallocError);
  } else {
    ::DragQueryFileW(drop, 0, path.get(), length + 1);
    CString dropped(path.get());
    // Only the first item counts, and only a package.
    if (HasPackageExtension(dropped)) UsePackage(dropped);
  }
  ::DragFinish(drop);
}

void CDovururDlg::OnMakerLinkClick(NMHDR*, LRESULT* result) {
  dovurur::ui::g_shellExecute(nullptr, L"open", DOVURUR_MAKER_URL, nullptr, nullptr, SW_SHOWNORMAL);
  *result = 0;
}

void CDovururDlg::OnBlogLinkClick(NMHDR*, LRESULT* result) {
  dovurur::ui::g_shellExecute(nullptr, L"open", DOVURUR_BLOG_URL, nullptr, nullptr, SW_SHOWNORMAL);
  *result = 0;
}

void CDovururDlg::OnBrowseFolder() {
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW info{};
  info.hwndOwner = m_hWnd;
  info.pszDisplayName = displayName;
  PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&info);
  if (item == nullptr) return;
  std::wstring path = FolderPathOf(item);
  ::CoTaskMemFree(item);
  if (path.empty()) {
    // No file-system path: keep what the picker left, its display name.
    m_outputFolder = CString(displayName);
  } else {
    if (path.back() != L'\\') path += L'\\';
    m_outputFolder = CString(path);
  }
  GetDlgItem(IDC_OUTPUT_FOLDER).SetWindowText(m_outputFolder);
}

void CDovururDlg::OnOpenPackage() {
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"FFL Files(*.ffl)|*.ffl||", nullptr,
                     0, TRUE);
  if (dialog.DoModal() != IDOK) return;
  UsePackage(dialog.GetPathName());
}

void CDovururDlg::UsePackage(const CString& path) {
  m_packagePath = path;
  m_outputFolder = CString(Wide(dovurur::DefaultOutputFolder(Utf8(m_packagePath))));
  GetDlgItem(IDC_PACKAGE_PATH).SetWindowText(m_packagePath);
  GetDlgItem(IDC_OUTPUT_FOLDER).SetWindowText(m_outputFolder);
}

void CDovururDlg::OnConvert() {
  // Lines logged while the run lasts are queued; whatever is left goes into
  // the pane when the run ends, however it ends.
  struct RunScope {
    CDovururDlg& dialog;
    explicit RunScope(CDovururDlg& d) : dialog(d) {
      dialog.m_running = true;
      dialog.m_lastFlush = dovurur::ui::g_tickCount();
      dialog.SetLogRedraw(false);
    }
    ~RunScope() {
      dialog.FlushLog();
      dialog.m_running = false;
      dialog.SetLogRedraw(true);
    }
  } scope(*this);
  DialogHost host(*this);
  const std::string folderBefore = Utf8(m_outputFolder);
  std::string folder = folderBefore;
  dovurur::fs::Win32FileSystem files;
  dovurur::RunConversion(host, files, Utf8(m_packagePath), folder);
  // The run gives the folder its trailing backslash; keep it for later runs.
  if (folder != folderBefore) m_outputFolder = CString(Wide(folder));
}

void CDovururDlg::OnOutputFolderChange() {
  GetDlgItem(IDC_OUTPUT_FOLDER).GetWindowText(m_outputFolder);
}

void CDovururDlg::AppendLog(const wchar_t* format, ...) {
  wchar_t line[1024] = {};
  va_list args;
  va_start(args, format);
  ::wvsprintfW(line, format, args);
  va_end(args);
  AppendLogText(line, wcslen(line));
}

void CDovururDlg::AppendLogText(const wchar_t* text, std::size_t length) {
  std::size_t end = 0;
  while (end < length && text[end] != L'\0') ++end;
  QueueLogLine(text, dovurur::LogLineUnits(reinterpret_cast<const char16_t*>(text), end));
}

void CDovururDlg::QueueLogLine(const wchar_t* text, std::size_t length) {
  m_pendingLog.append(text, length);
  m_pendingLog += L"\r\n";
  if (!m_running) {
    FlushLog();
    return;
  }
  // Under Wine every EM_REPLACESEL costs about 10 ms whatever its length, so
  // a run's lines go in batches; the pane is never more than 100 ms behind
  // when a line comes.
  DWORD now = dovurur::ui::g_tickCount();
  if (now - m_lastFlush >= 100) {
    FlushLog();
    m_lastFlush = now;
  }
}

void CDovururDlg::FlushLog() {
  if (m_pendingLog.empty()) return;
  // Append at the end instead of rewriting the whole text, so a batch costs
  // the same however long the log has grown.
  CWnd log = GetDlgItem(IDC_LOG);
  LRESULT end = log.SendMessage(WM_GETTEXTLENGTH);
  log.SendMessage(EM_SETSEL, static_cast<WPARAM>(end), end);
  log.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(m_pendingLog.c_str()));
  // During a run the pane is not drawn; it scrolls once drawing comes back.
  if (!m_running) log.SendMessage(EM_SCROLL, SB_BOTTOM, 0);
  m_pendingLog.clear();
}

void CDovururDlg::ShowWarning(const wchar_t* text) {
  // The box comes up over a pane that holds every line logged before it.
  FlushLog();
  if (m_running) SetLogRedraw(true);
  MessageBox(text, L"Dovurur", MB_OK | MB_ICONEXCLAMATION);
  if (m_running) SetLogRedraw(false);
}

void CDovururDlg::SetLogRedraw(bool on) {
  // No message is pumped during a run, so the pane could not repaint anyway;
  // with drawing off a batch costs the pane no scrolling or painting, and
  // the pane is drawn once, scrolled to its end, when drawing comes back.
  CWnd log = GetDlgItem(IDC_LOG);
  log.SendMessage(WM_SETREDRAW, on ? TRUE : FALSE, 0);
  if (on) {
    log.SendMessage(EM_SCROLL, SB_BOTTOM, 0);
    ::InvalidateRect(log.m_hWnd, nullptr, TRUE);
  }
}
