#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "cli/terminal.h"
#include "conversion/text.h"

namespace dovurur::cli {
namespace {

std::atomic<bool>* g_interrupted = nullptr;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // A second Ctrl-C ends a run that does not stop.
  if (g_interrupted->exchange(true)) return FALSE;
  return TRUE;
}

bool WriteTo(DWORD which, const std::string& utf8) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  DWORD mode;
  if (GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 whatever its code page is.
    std::wstring wide = Utf8ToWide(utf8);
    const wchar_t* p = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
      DWORD written = 0;
      if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return false;
      p += written;
      left -= written;
    }
    return true;
  }
  const char* p = utf8.data();
  std::size_t left = utf8.size();
  while (left > 0) {
    DWORD chunk = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    left -= written;
  }
  return true;
}

}  // namespace

std::string SystemReason(int error, msg::Language language) {
  // The language of the line first, then language 0: the thread's, the
  // user's, the system's.
  wchar_t* text = nullptr;
  auto format = [&](DWORD languageId) {
    return FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), languageId, reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
  };
  DWORD size = format(language == msg::Language::kChinese
                          ? MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED)
                          : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (size == 0) size = format(0);
  if (size == 0 || text == nullptr) return "error " + std::to_string(error);
  std::wstring reason(text, size);
  LocalFree(text);
  // The line end and the full stop, which the warning's own line gives.
  while (!reason.empty() && wcschr(L"\r\n .\u3002", reason.back()) != nullptr) reason.pop_back();
  return WideToUtf8(reason);
}

msg::Language UserLanguage() {
  for (const wchar_t* variable : {L"LC_ALL", L"LC_MESSAGES", L"LANG"}) {
    wchar_t value[64];
    const DWORD size = GetEnvironmentVariableW(variable, value, 64);
    if (size > 0 && size < 64) return msg::LanguageOfLocale(WideToUtf8(value, size).c_str());
  }
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE ? msg::Language::kChinese
                                                                   : msg::Language::kEnglish;
}

std::vector<std::string> Arguments(int, char**) {
  // The narrow argv holds the ANSI code page; the wide command line holds
  // every character.
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(WideToUtf8(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

bool WriteOut(const std::string& utf8) { return WriteTo(STD_OUTPUT_HANDLE, utf8); }
bool WriteErr(const std::string& utf8) { return WriteTo(STD_ERROR_HANDLE, utf8); }

void CatchInterrupts(std::atomic<bool>* flag) {
  g_interrupted = flag;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace dovurur::cli
