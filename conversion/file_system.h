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
// The failure was a name (or a folder on its way) that is not there.
bool IsNotFound(int error);
// The failure was a link on the way below the output folder, which a call
// below never follows (IsLink tells which one it was).
bool IsLinkOnTheWay(int error);
// The package changed while it was read (grew or shrank): not a system error.
inline constexpr int kChangedWhileRead = -1;

// A whole file held in memory: mapped where the system keeps others from
// changing the file meanwhile (Windows), read otherwise.
class FileContents {
 public:
  FileContents() = default;
  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;
  ~FileContents();

  const char* data() const { return data_; }
  std::uint64_t size() const { return size_; }

  // A package the user named: links are followed, pipes are read to their
  // end. A file that grows or shrinks while it is read fails with
  // kChangedWhileRead, never with a crash.
  ReadStatus Load(const std::string& path);
  // A file below an output folder: only a regular file that no link leads
  // to, so that nothing can block or never end.
  ReadStatus LoadBelow(const std::string& folder, const std::string& relative);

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
  void* mapping_ = nullptr;  // the platform's: a mapped view (Windows), the buffer's room (POSIX)
  bool heap_ = false;
};

// Paths below the output folder come as the folder (ending with a separator)
// and a relative path with platform separators. Nothing below the folder is
// trusted: a link on the way is never entered (the call fails with
// IsLinkOnTheWay), folders that are missing on the way are made, and the
// name itself is never opened or followed, whatever holds it.

// An output file made anew below a folder, in place of whatever non-folder
// held its name (a file, a link, a FIFO, a device node), which is removed,
// never opened or written through. Two runs that write one name each make a
// file of their own: none holds bytes of both. A file that is not committed
// is removed, also when the process ends first: on Windows the system
// deletes it when its handle goes; elsewhere RemovePartialFile does.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  bool Create(const std::string& folder, const std::string& relative);
  bool Write(const void* data, std::size_t size);
  bool Commit();   // false when the data did not reach the file under its name
  void Discard();  // forgets an uncommitted file

 private:
  std::string name_;  // the platform's way to the name (a path, or one relative to folder_)
  std::intptr_t handle_ = -1;
  std::intptr_t folder_ = -1;  // the folder the name goes in, where the platform keeps one open
  bool named_ = false;  // Windows: the file stays when its handle goes (not deleted on close)
};

// For a signal handler about to end the process: removes the file being
// written, if any, so that no part of a file stays under a record's name.
// Async-signal-safe.
void RemovePartialFile();

// For the output folder itself, which the user chose: links are followed.
bool MakeDirectory(const std::string& path);
bool IsDirectory(const std::string& path);
// The path is a symbolic link (on Windows, any reparse point), not followed.
bool IsLink(const std::string& path);
// Renames without ever replacing an existing destination.
bool RenameNoReplace(const std::string& folder, const std::string& from, const std::string& to);
// Renames, replacing a file (or a link, not what it points to) that holds
// the destination's name.
bool RenameReplacing(const std::string& folder, const std::string& from, const std::string& to);
unsigned DefaultCodePage();
bool IsCodePageSupported(unsigned codePage);
// Converts stored-name bytes to UTF-8; invalid sequences become U+FFFD.
std::string CodePageToUtf8(unsigned codePage, const char* bytes, std::size_t size);

}  // namespace dovurur::fs
