// The one seam between the core and the operating system: files, folders,
// renames and code-page text. Paths are UTF-8; the Win32 side converts them
// to UTF-16 right at the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dovurur::fs {

// How the file system compares two names.
enum class NameCase { kExact, kIgnoreCase };

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
inline constexpr NameCase kNameCase = NameCase::kIgnoreCase;
#else
inline constexpr char kSeparator = '/';
inline bool IsPathSeparator(char c) { return c == '/'; }
inline constexpr NameCase kNameCase = NameCase::kExact;
#endif

enum class ReadStatus { kOk, kOpenFailed, kNoMemory, kReadFailed };

// The system's error number behind the last failure of a call below on this
// thread (errno on POSIX, GetLastError() on Windows); 0 when none is known.
// Each failing call sets it, so the caller takes it before the next call.
int LastError();
// The failure was a name that is taken already.
bool IsNameTaken(int error);

// A whole file held in memory: mapped where the system can, read otherwise.
class FileContents {
 public:
  FileContents() = default;
  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;
  ~FileContents();

  const char* data() const { return data_; }
  std::uint64_t size() const { return size_; }

  ReadStatus Load(const std::string& path);

 private:
  void Release();  // the platform's part, then Forget()
  void Forget() {
    data_ = nullptr;
    mapping_ = nullptr;
    heap_ = false;
    size_ = 0;
  }
  const char* data_ = nullptr;
  std::uint64_t size_ = 0;
  void* mapping_ = nullptr;  // platform handle of a mapping, if any
  bool heap_ = false;
};

// An output file that is created (replacing any file of that name), written,
// and either committed or removed: it never leaves a partial file behind.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  bool Create(const std::string& path);
  bool Write(const void* data, std::size_t size);
  bool Commit();   // closes; false when the data did not reach the file
  void Discard();  // closes and removes an uncommitted file

 private:
  std::string path_;
  std::intptr_t handle_ = -1;
};

bool MakeDirectory(const std::string& path);
bool IsDirectory(const std::string& path);
// Renames without ever replacing an existing destination.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Renames, replacing a file that holds the destination's name.
bool RenameReplacing(const std::string& from, const std::string& to);

unsigned DefaultCodePage();
bool IsCodePageSupported(unsigned codePage);
// Converts stored-name bytes to UTF-8; invalid sequences become U+FFFD.
std::string CodePageToUtf8(unsigned codePage, const char* bytes, std::size_t size);

}  // namespace dovurur::fs
