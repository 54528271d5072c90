// The seam on Windows: UTF-8 paths become UTF-16 right at each call.
#include <windows.h>

#include <string>

#include "conversion/file_system.h"
#include "conversion/text.h"
#include "conversion/win32_handles.h"

namespace dovurur::fs {
namespace {

// Long paths need the "\\?\" form, which takes only full, normalised paths.
std::wstring WidePath(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  if (wide.size() < 240 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return wide;
  std::wstring full(need, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), need, &full[0], nullptr);
  if (got == 0 || got >= need) return wide;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

thread_local DWORD t_lastError = 0;

// Keeps the reason of a failure for LastError(); returns what the caller returns.
template <typename T>
T Failed(T result, DWORD error = GetLastError()) {
  t_lastError = error;
  return result;
}

using win32::Handle;

}  // namespace

// What a link on the way fails with: the system's word for a name it could
// not follow through.
constexpr DWORD kLinkOnTheWay = ERROR_CANT_RESOLVE_FILENAME;

namespace {

// Looks at the folders on the way to `relative` below `folder`, making the
// missing ones when `make`. A reparse point there (a symbolic link, a
// junction, a mount point) is not entered.
bool Reach(const std::string& folder, const std::string& relative, bool make) {
  for (std::size_t cut = relative.find(kSeparator); cut != std::string::npos;
       cut = relative.find(kSeparator, cut + 1)) {
    const std::wstring path = WidePath(folder + relative.substr(0, cut));
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (!make || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND))
        return Failed(false, error);
      if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return Failed(false);
      attributes = GetFileAttributesW(path.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(false);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Failed(false, kLinkOnTheWay);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Failed(false, ERROR_PATH_NOT_FOUND);
  }
  return true;
}

// The path the system gives an open file, without its "\\?\" start; empty
// where it gives none (Windows before Vista).
std::wstring FinalPath(HANDLE file) {
  using Final = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  static const auto final = reinterpret_cast<Final>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
  if (final == nullptr) return L"";
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = final(file, &path[0], static_cast<DWORD>(path.size()), 0);
  if (n >= path.size()) {
    path.resize(n);
    n = final(file, &path[0], static_cast<DWORD>(path.size()), 0);
  }
  if (n == 0 || n >= path.size()) return L"";
  path.resize(n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

std::wstring FinalPathOf(const std::wstring& path) {
  Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.valid() ? FinalPath(file.get()) : L"";
}

// Wine shows a link of the host's own to a file as the file itself, and
// removing or moving it there acts on what it leads to. Such a name's file
// lies elsewhere than in its folder. (Windows shows every link as a reparse
// point, and may give a hard link's other name: the check is Wine's alone.)
bool LeadsElsewhere(const std::wstring& path) {
  static const bool wine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!wine) return false;
  const std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return false;
  const std::wstring file = FinalPathOf(path);
  const std::wstring folder = FinalPathOf(path.substr(0, cut + 1));
  if (file.empty() || folder.empty()) return false;
  std::wstring expected = folder;
  if (expected.back() != L'\\') expected += L'\\';
  expected += path.substr(cut + 1);
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, file.c_str(),
                        static_cast<int>(file.size()), expected.c_str(),
                        static_cast<int>(expected.size())) != CSTR_EQUAL;
}

// Takes away what holds a name, unless it is a folder: a file, or a link
// or junction (not what it leads to).
bool RemoveNonFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || Failed(false, error);
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return Failed(false, ERROR_ACCESS_DENIED);  // what writing over a folder says
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && LeadsElsewhere(path))
    return Failed(false, kLinkOnTheWay);
  const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  return removed || GetLastError() == ERROR_FILE_NOT_FOUND || Failed(false);
}

// Sets or clears "delete when closed" on an open file, through ntdll, which
// has it on every Windows the programs run on. False when it cannot.
bool DeleteOnClose(HANDLE file, bool remove) {
  struct IoStatus {
    void* status;
    ULONG_PTR information;
  };
  using SetInformation = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
  static const auto set = reinterpret_cast<SetInformation>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
  if (set == nullptr) return false;
  constexpr int kFileDispositionInformation = 13;
  BOOLEAN disposition = remove ? TRUE : FALSE;
  IoStatus status{};
  return set(file, &status, &disposition, sizeof disposition, kFileDispositionInformation) >= 0;
}

// Reads an open file whole: mapped (nobody can change a file that this
// process has open without FILE_SHARE_WRITE), else read in pieces.
ReadStatus LoadOpened(HANDLE file, const char*& data, std::uint64_t& size, void*& mapping,
                      bool& heap) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length)) return Failed(ReadStatus::kReadFailed);
  static const char kEmpty[1] = {0};
  if (length.QuadPart == 0) {
    data = kEmpty;
    return ReadStatus::kOk;
  }
  if (static_cast<unsigned long long>(length.QuadPart) > static_cast<SIZE_T>(-1))
    return Failed(ReadStatus::kNoMemory, ERROR_NOT_ENOUGH_MEMORY);
  Handle section(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (section.get() != nullptr) {
    void* view = MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, 0);
    if (view != nullptr) {
      data = static_cast<const char*>(view);
      mapping = view;
      size = static_cast<std::uint64_t>(length.QuadPart);
      return ReadStatus::kOk;
    }
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) return Failed(ReadStatus::kNoMemory);
  }
  // No mapping: one buffer of the file's size, read in pieces.
  SIZE_T bytes = static_cast<SIZE_T>(length.QuadPart);
  char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, bytes));
  if (buffer == nullptr) return Failed(ReadStatus::kNoMemory, ERROR_NOT_ENOUGH_MEMORY);
  SIZE_T done = 0;
  while (done < bytes) {
    DWORD chunk = static_cast<DWORD>((bytes - done) > (1u << 30) ? (1u << 30) : (bytes - done));
    DWORD got = 0;
    if (!ReadFile(file, buffer + done, chunk, &got, nullptr) || got == 0) {
      const DWORD error = got == 0 && GetLastError() == 0 ? ERROR_HANDLE_EOF : GetLastError();
      HeapFree(GetProcessHeap(), 0, buffer);
      return Failed(ReadStatus::kReadFailed, error);
    }
    done += got;
  }
  data = buffer;
  heap = true;
  size = bytes;
  return ReadStatus::kOk;
}

}  // namespace

FileContents::~FileContents() { Release(); }

void FileContents::Release() {
  if (mapping_ != nullptr) {
    UnmapViewOfFile(data_);
  } else if (heap_) {
    HeapFree(GetProcessHeap(), 0, const_cast<char*>(data_));
  }
  Forget();
}

ReadStatus FileContents::Load(const std::string& path) {
  Release();
  Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return Failed(ReadStatus::kOpenFailed);
  return LoadOpened(file.get(), data_, size_, mapping_, heap_);
}

ReadStatus FileContents::LoadBelow(const std::string& folder, const std::string& relative) {
  Release();
  if (!Reach(folder, relative, false)) return ReadStatus::kOpenFailed;
  Handle file(CreateFileW(
      WidePath(folder + relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return Failed(ReadStatus::kOpenFailed);
  if (LeadsElsewhere(WidePath(folder + relative)))
    return Failed(ReadStatus::kOpenFailed, kLinkOnTheWay);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return Failed(ReadStatus::kReadFailed);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return Failed(ReadStatus::kOpenFailed, kLinkOnTheWay);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Failed(ReadStatus::kOpenFailed, ERROR_ACCESS_DENIED);
  return LoadOpened(file.get(), data_, size_, mapping_, heap_);
}

bool OutputFile::Create(const std::string& folder, const std::string& relative) {
  Discard();
  if (!Reach(folder, relative, true)) return false;
  const std::wstring path = WidePath(folder + relative);
  // CREATE_NEW never opens what is there, and the reparse flag keeps even
  // that from following a link; what is there goes first.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 0; h == INVALID_HANDLE_VALUE && tries < 8; ++tries) {
    h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Failed(false, error);
    if (!RemoveNonFolder(path)) return false;
  }
  if (h == INVALID_HANDLE_VALUE) return Failed(false, ERROR_FILE_EXISTS);
  handle_ = reinterpret_cast<std::intptr_t>(h);
  name_ = folder + relative;
  // Until Commit the file goes when its handle does, however the process ends.
  named_ = !DeleteOnClose(h, true);
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), p, chunk, &written, nullptr))
      return Failed(false);
    if (written == 0) return Failed(false, ERROR_WRITE_FAULT);
    p += written;
    size -= written;
  }
  return true;
}

bool OutputFile::Commit() {
  if (handle_ == -1) return Failed(false, ERROR_INVALID_HANDLE);
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (!named_ && !DeleteOnClose(h, false)) {
    const DWORD error = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
    Discard();
    return Failed(false, error);
  }
  named_ = true;
  BOOL ok = CloseHandle(h);
  handle_ = -1;
  if (!ok) {
    const DWORD error = GetLastError();
    DeleteFileW(WidePath(name_).c_str());
    return Failed(false, error);
  }
  return true;
}

void OutputFile::Discard() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (named_) DeleteFileW(WidePath(name_).c_str());
  named_ = false;
}

// The system deletes an uncommitted file when the process ends.
void RemovePartialFile() {}

int LastError() { return static_cast<int>(t_lastError); }

bool IsNameTaken(int error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }
bool IsNotFound(int error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
bool IsLinkOnTheWay(int error) { return error == static_cast<int>(kLinkOnTheWay); }

bool MakeDirectory(const std::string& path) {
  return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0 || Failed(false);
}

bool IsDirectory(const std::string& path) {
  DWORD a = GetFileAttributesW(WidePath(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return Failed(false);
  return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 || Failed(false, ERROR_DIRECTORY);
}

bool IsLink(const std::string& path) {
  DWORD a = GetFileAttributesW(WidePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Both ends of a rename are reached without links, and the file that moves
// is the one in the folder.
bool ReachBoth(const std::string& folder, const std::string& from, const std::string& to) {
  if (!Reach(folder, to, true) || !Reach(folder, from, false)) return false;
  return !LeadsElsewhere(WidePath(folder + from)) || Failed(false, kLinkOnTheWay);
}

bool RenameNoReplace(const std::string& folder, const std::string& from, const std::string& to) {
  if (!ReachBoth(folder, from, to)) return false;
  // MoveFileW never replaces an existing destination, and moves a link itself.
  return MoveFileW(WidePath(folder + from).c_str(), WidePath(folder + to).c_str()) != 0 ||
         Failed(false);
}

bool RenameReplacing(const std::string& folder, const std::string& from, const std::string& to) {
  if (!ReachBoth(folder, from, to)) return false;
  return MoveFileExW(WidePath(folder + from).c_str(), WidePath(folder + to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0 ||
         Failed(false);
}

unsigned DefaultCodePage() { return GetACP(); }

bool IsCodePageSupported(unsigned codePage) {
  return codePage == 65001 || IsValidCodePage(codePage);
}

namespace {

// Converts one piece, or returns false when it holds an invalid sequence.
bool ConvertStrict(unsigned codePage, const char* bytes, int size, std::wstring& out) {
  if (size == 0) return true;
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
  if (n <= 0) return false;
  std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, size, &out[at], n);
  return true;
}

}  // namespace

std::string CodePageToUtf8(unsigned codePage, const char* bytes, std::size_t size) {
  if (codePage == 65001 || size > 0x7FFFFFFF) return SanitizeUtf8(bytes, size);
  std::wstring wide;
  if (!ConvertStrict(codePage, bytes, static_cast<int>(size), wide)) {
    // Character by character, so that only the invalid ones are replaced.
    wide.clear();
    CPINFO info;
    bool dbcs = GetCPInfo(codePage, &info) && info.MaxCharSize == 2;
    if (!dbcs && !(GetCPInfo(codePage, &info) && info.MaxCharSize == 1)) {
      int n = MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), nullptr, 0);
      wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
      if (n > 0) MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), &wide[0], n);
    } else {
      for (std::size_t i = 0; i < size;) {
        int len = (dbcs && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[i])) && i + 1 < size)
                      ? 2
                      : 1;
        // A lead byte whose trail is no trail is replaced alone, and the
        // byte after it read again as itself, as iconv does elsewhere.
        const bool converted = ConvertStrict(codePage, bytes + i, len, wide);
        if (!converted) wide += L'\uFFFD';
        i += converted ? static_cast<std::size_t>(len) : 1;
      }
    }
  }
  return WideToUtf8(wide);
}

}  // namespace dovurur::fs
