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
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) return Failed(ReadStatus::kReadFailed);
  static const char kEmpty[1] = {0};
  if (size.QuadPart == 0) {
    data_ = kEmpty;
    return ReadStatus::kOk;
  }
  if (static_cast<unsigned long long>(size.QuadPart) > static_cast<SIZE_T>(-1))
    return Failed(ReadStatus::kNoMemory, ERROR_NOT_ENOUGH_MEMORY);
  Handle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (mapping.get() != nullptr) {
    void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
    if (view != nullptr) {
      data_ = static_cast<const char*>(view);
      mapping_ = view;
      size_ = static_cast<std::uint64_t>(size.QuadPart);
      return ReadStatus::kOk;
    }
    if (GetLastError() == ERROR_NOT_ENOUGH_MEMORY) return Failed(ReadStatus::kNoMemory);
  }
  // No mapping: one buffer of the file's size, read in pieces.
  SIZE_T bytes = static_cast<SIZE_T>(size.QuadPart);
  char* buffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, bytes));
  if (buffer == nullptr) return Failed(ReadStatus::kNoMemory, ERROR_NOT_ENOUGH_MEMORY);
  SIZE_T done = 0;
  while (done < bytes) {
    DWORD chunk = static_cast<DWORD>((bytes - done) > (1u << 30) ? (1u << 30) : (bytes - done));
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer + done, chunk, &got, nullptr) || got == 0) {
      const DWORD error = got == 0 && GetLastError() == 0 ? ERROR_HANDLE_EOF : GetLastError();
      HeapFree(GetProcessHeap(), 0, buffer);
      return Failed(ReadStatus::kReadFailed, error);
    }
    done += got;
  }
  data_ = buffer;
  heap_ = true;
  size_ = bytes;
  return ReadStatus::kOk;
}

bool OutputFile::Create(const std::string& path) {
  Discard();
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(false);
  path_ = path;
  handle_ = reinterpret_cast<std::intptr_t>(h);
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
  BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  if (!ok) {
    const DWORD error = GetLastError();
    DeleteFileW(WidePath(path_).c_str());
    return Failed(false, error);
  }
  return true;
}

void OutputFile::Discard() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
  DeleteFileW(WidePath(path_).c_str());
}

int LastError() { return static_cast<int>(t_lastError); }

bool IsNameTaken(int error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

bool MakeDirectory(const std::string& path) {
  return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

bool IsDirectory(const std::string& path) {
  DWORD a = GetFileAttributesW(WidePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // MoveFileW never replaces an existing destination.
  return MoveFileW(WidePath(from).c_str(), WidePath(to).c_str()) != 0 || Failed(false);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
             0 ||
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
