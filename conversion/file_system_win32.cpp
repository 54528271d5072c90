// The seam on Windows: UTF-8 paths become UTF-16 right at each call.
#include "conversion/file_system_win32.h"

#include <windows.h>

#include <string>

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
  DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return wide;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

using win32::Handle;

}  // namespace

// What a link on the way fails with: the system's word for a name it could
// not follow through.
constexpr Error kLinkOnTheWay = ERROR_CANT_RESOLVE_FILENAME;

Error LastError() { return static_cast<Error>(GetLastError()); }

namespace {

// Looks at the folders on the way to `relative` below `folder`, making the
// missing ones when `make`. A reparse point there (a symbolic link, a
// junction, a mount point) is not entered.
Error Reach(const std::string& folder, const std::string& relative, bool make) {
  for (std::size_t cut = relative.find(kSeparator); cut != std::string::npos;
       cut = relative.find(kSeparator, cut + 1)) {
    const std::wstring path = WidePath(folder + relative.substr(0, cut));
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (!make || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND))
        return static_cast<Error>(error);
      if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return LastError();
      attributes = GetFileAttributesW(path.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kLinkOnTheWay;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_PATH_NOT_FOUND;
  }
  return 0;
}

// The path the system gives an open file, without its "\\?\" start; empty
// where it gives none (Windows before Vista).
std::wstring FinalPath(HANDLE file) {
  using Final = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  static const auto final = reinterpret_cast<Final>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
  if (final == nullptr) return L"";
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = final(file, path.data(), static_cast<DWORD>(path.size()), 0);
  if (n >= path.size()) {
    path.resize(n);
    n = final(file, path.data(), static_cast<DWORD>(path.size()), 0);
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
Error RemoveNonFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : static_cast<Error>(error);
  }
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return ERROR_ACCESS_DENIED;  // what writing over a folder says
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && LeadsElsewhere(path))
    return kLinkOnTheWay;
  const BOOL removed = folder ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
  return removed || GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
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

class MappedView final : public FileContents::Storage {
 public:
  explicit MappedView(const void* view) : view_(view) {}
  ~MappedView() override { UnmapViewOfFile(view_); }

 private:
  const void* view_;
};

class HeapBuffer final : public FileContents::Storage {
 public:
  explicit HeapBuffer(char* data) : data_(data) {}
  ~HeapBuffer() override { HeapFree(GetProcessHeap(), 0, data_); }

 private:
  char* data_;
};

// Reads an open file whole: mapped (nobody can change a file that this
// process has open without FILE_SHARE_WRITE), else read in pieces.
ReadResult LoadOpened(HANDLE file, FileContents& out) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length)) return {ReadStatus::kReadFailed, LastError()};
  static const char kEmpty[1] = {0};
  if (length.QuadPart == 0) {
    out.Hold(kEmpty, 0, nullptr);
    return {};
  }
  if (static_cast<unsigned long long>(length.QuadPart) > static_cast<SIZE_T>(-1))
    return {ReadStatus::kNoMemory, ERROR_NOT_ENOUGH_MEMORY};
  const auto size = static_cast<std::uint64_t>(length.QuadPart);
  Handle section(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (section.get() != nullptr) {
    void* view = MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, 0);
    if (view != nullptr) {
      out.Hold(static_cast<const char*>(view), size, std::make_unique<MappedView>(view));
      return {};
    }
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) return {ReadStatus::kNoMemory, LastError()};
  }
  // No mapping: one buffer of the file's size, read in pieces.
  const auto bytes = static_cast<SIZE_T>(length.QuadPart);
  auto* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, bytes));
  if (buffer == nullptr) return {ReadStatus::kNoMemory, ERROR_NOT_ENOUGH_MEMORY};
  auto held = std::make_unique<HeapBuffer>(buffer);
  SIZE_T done = 0;
  while (done < bytes) {
    const auto chunk =
        static_cast<DWORD>((bytes - done) > (1u << 30) ? (1u << 30) : (bytes - done));
    DWORD got = 0;
    if (!ReadFile(file, buffer + done, chunk, &got, nullptr) || got == 0) {
      const DWORD error = got == 0 && GetLastError() == 0 ? ERROR_HANDLE_EOF : GetLastError();
      return {ReadStatus::kReadFailed, static_cast<Error>(error)};
    }
    done += got;
  }
  out.Hold(buffer, size, std::move(held));
  return {};
}

class Win32OutputFile final : public OutputFile {
 public:
  Win32OutputFile(HANDLE handle, std::string name, bool named)
      : handle_(handle), name_(std::move(name)), named_(named) {}
  ~Win32OutputFile() override { Discard(); }

  Error Write(const void* data, std::size_t size) override {
    if (!handle_.valid()) return ERROR_INVALID_HANDLE;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const auto chunk = static_cast<DWORD>(size > (1u << 30) ? (1u << 30) : size);
      DWORD written = 0;
      if (!WriteFile(handle_.get(), p, chunk, &written, nullptr)) return LastError();
      if (written == 0) return ERROR_WRITE_FAULT;
      p += written;
      size -= written;
    }
    return 0;
  }

  Error Commit() override {
    if (!handle_.valid()) return ERROR_INVALID_HANDLE;
    if (!named_ && !DeleteOnClose(handle_.get(), false)) {
      const Error error = GetLastError() != 0 ? LastError() : ERROR_WRITE_FAULT;
      Discard();
      return error;
    }
    named_ = true;
    if (!CloseHandle(handle_.release())) {
      const Error error = LastError();
      DeleteFileW(WidePath(name_).c_str());
      return error;
    }
    return 0;
  }

 private:
  void Discard() {
    if (!handle_.valid()) return;
    handle_.reset();
    if (named_) DeleteFileW(WidePath(name_).c_str());
  }

  Handle handle_;
  std::string name_;
  bool named_;  // the file stays when its handle goes (not deleted on close)
};

// Both ends of a rename are reached without links, and the file that moves
// is the one in the folder.
Error ReachBoth(const std::string& folder, const std::string& from, const std::string& to) {
  if (const Error error = Reach(folder, to, true)) return error;
  if (const Error error = Reach(folder, from, false)) return error;
  return LeadsElsewhere(WidePath(folder + from)) ? kLinkOnTheWay : 0;
}

}  // namespace

ReadResult Win32FileSystem::Load(const std::string& path, FileContents& out) {
  out.Reset();
  Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return {ReadStatus::kOpenFailed, LastError()};
  return LoadOpened(file.get(), out);
}

namespace {

// The package read in pieces; nobody can change a file that this process
// has open without FILE_SHARE_WRITE.
class Win32Input final : public InputFile {
 public:
  explicit Win32Input(HANDLE file) : file_(file) {}

  Error Read(char* out, std::size_t room, std::size_t& got) override {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(room > (1u << 30) ? (1u << 30) : room);
    got = 0;
    if (!ReadFile(file_.get(), out, chunk, &n, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose writer has gone has ended.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
      return static_cast<Error>(error);
    }
    got = n;
    return 0;
  }

  bool OnDisk() const override { return GetFileType(file_.get()) == FILE_TYPE_DISK; }

 private:
  Handle file_;
};

}  // namespace

ReadResult Win32FileSystem::Open(const std::string& path, std::unique_ptr<InputFile>& out) {
  out.reset();
  Handle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return {ReadStatus::kOpenFailed, LastError()};
  out = std::make_unique<Win32Input>(file.release());
  return {};
}

ReadResult Win32FileSystem::LoadBelow(const std::string& folder, const std::string& relative,
                                      FileContents& out) {
  out.Reset();
  if (const Error error = Reach(folder, relative, false)) return {ReadStatus::kOpenFailed, error};
  Handle file(CreateFileW(
      WidePath(folder + relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return {ReadStatus::kOpenFailed, LastError()};
  if (LeadsElsewhere(WidePath(folder + relative))) return {ReadStatus::kOpenFailed, kLinkOnTheWay};
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return {ReadStatus::kReadFailed, LastError()};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return {ReadStatus::kOpenFailed, kLinkOnTheWay};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {ReadStatus::kOpenFailed, ERROR_ACCESS_DENIED};
  return LoadOpened(file.get(), out);
}

Error Win32FileSystem::Create(const std::string& folder, const std::string& relative,
                              std::unique_ptr<OutputFile>& out) {
  out.reset();
  if (const Error error = Reach(folder, relative, true)) return error;
  const std::wstring path = WidePath(folder + relative);
  // CREATE_NEW never opens what is there, and the reparse flag keeps even
  // that from following a link; what is there goes first.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int tries = 0; h == INVALID_HANDLE_VALUE && tries < 8; ++tries) {
    h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
      return static_cast<Error>(error);
    if (const Error removed = RemoveNonFolder(path)) return removed;
  }
  if (h == INVALID_HANDLE_VALUE) return ERROR_FILE_EXISTS;
  // Until Commit the file goes when its handle does, however the process ends.
  const bool named = !DeleteOnClose(h, true);
  out = std::make_unique<Win32OutputFile>(h, folder + relative, named);
  return 0;
}

Error Win32FileSystem::MakeDirectory(const std::string& path) {
  return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0 ? 0 : LastError();
}

Error Win32FileSystem::CheckDirectory(const std::string& path) {
  const DWORD a = GetFileAttributesW(WidePath(path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY;
}

bool Win32FileSystem::IsLink(const std::string& path) {
  const DWORD a = GetFileAttributesW(WidePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Error Win32FileSystem::RenameNoReplace(const std::string& folder, const std::string& from,
                                       const std::string& to) {
  if (const Error error = ReachBoth(folder, from, to)) return error;
  // MoveFileW never replaces an existing destination, and moves a link itself.
  return MoveFileW(WidePath(folder + from).c_str(), WidePath(folder + to).c_str()) != 0
             ? 0
             : LastError();
}

Error Win32FileSystem::RenameReplacing(const std::string& folder, const std::string& from,
                                       const std::string& to) {
  if (const Error error = ReachBoth(folder, from, to)) return error;
  return MoveFileExW(WidePath(folder + from).c_str(), WidePath(folder + to).c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0
             ? 0
             : LastError();
}

unsigned SystemDefaultCodePage() { return GetACP(); }

bool SystemCodePageSupported(unsigned codePage) {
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

std::string SystemCodePageToUtf8(unsigned codePage, const char* bytes, std::size_t size) {
  if (SameInCodePage(codePage, bytes, size)) return {bytes, size};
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
      if (n > 0) MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), wide.data(), n);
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
