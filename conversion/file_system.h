// The one seam between the core and the operating system: files, folders,
// renames and code-page text, as an object that whoever starts a run
// chooses (the system's, one in memory, a dry one that keeps sizes only, or
// a wrapper around any of them). Paths are UTF-8; the Win32 one converts
// them to UTF-16 right at the call. Every call returns the system's error
// number (errno on POSIX, a GetLastError() code on Windows), 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The system's error number; 0: none.
using Error = int;

// The package changed while it was read (grew or shrank): not a system error.
inline constexpr Error kChangedWhileRead = -1;

// The failure was a name that is taken already.
bool IsNameTaken(Error error);
// The failure was a name (or a folder on its way) that is not there.
bool IsNotFound(Error error);
// The failure was a link on the way below the output folder, which a call
// below never follows (IsLink tells which one it was).
bool IsLinkOnTheWay(Error error);
// The failure was a refusal to write there: no permission, a read-only disk.
bool IsWriteRefused(Error error);

// The platform's numbers for the failures a seam of this process's own
// (in memory, dry, or a test's) gives, so that the core and the hosts read
// them as the system's.
struct Errors {
  static const Error kNameTaken;     // EEXIST
  static const Error kNotFound;      // ENOENT: a folder on the way is not there
  static const Error kNoFile;        // ENOENT: the name itself is not there
  static const Error kNotFolder;     // ENOTDIR: a file where a folder is asked about
  static const Error kFileOnTheWay;  // ENOTDIR: a file on the way to a name
  static const Error kIsFolder;      // EISDIR
  static const Error kNotEmpty;      // ENOTEMPTY
  static const Error kNameTooLong;   // ENAMETOOLONG
  static const Error kInvalidName;   // EINVAL: a name the system refuses
  static const Error kNoMemory;      // ENOMEM
  static const Error kNoSpace;       // ENOSPC
  static const Error kIo;            // EIO
  static const Error kDenied;        // EACCES
};

enum class ReadStatus { kOk, kOpenFailed, kNoMemory, kReadFailed };

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  Error error = 0;
  bool ok() const { return status == ReadStatus::kOk; }
};

// A whole file held in memory, in whatever the seam that read it keeps it.
class FileContents {
 public:
  // What holds the bytes; they stay until it goes.
  class Storage {
   public:
    virtual ~Storage() = default;
  };

  FileContents() = default;
  FileContents(const FileContents&) = delete;
  FileContents& operator=(const FileContents&) = delete;

  const char* data() const { return data_; }
  std::uint64_t size() const { return size_; }

  // For seams: the bytes and what keeps them.
  void Hold(const char* data, std::uint64_t size, std::unique_ptr<Storage> storage) {
    storage_ = std::move(storage);
    data_ = data;
    size_ = size;
  }
  void Reset() { Hold(nullptr, 0, nullptr); }

 private:
  std::unique_ptr<Storage> storage_;
  const char* data_ = nullptr;
  std::uint64_t size_ = 0;
};

// What a reader of a file works out ahead on each piece of it, on the
// thread that reads the file, while the run is busy with earlier pieces.
class PieceNotes {
 public:
  virtual ~PieceNotes() = default;
};
class PieceWork {
 public:
  virtual ~PieceWork() = default;
  // Notes for one piece, made once and noted into piece after piece.
  virtual std::unique_ptr<PieceNotes> NewNotes() const = 0;
  // Replaces `notes` with notes on the `size` bytes just read; may run on
  // another thread than the reader's, one piece at a time for each notes.
  virtual void Note(const char* bytes, std::size_t size, PieceNotes& notes) const = 0;
};

// A package read front to back, a piece at a time (FileSystem::Open).
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  virtual ~InputFile() = default;
  // Reads the next bytes into `out`, at most `room` (more than 0) of them;
  // `got` is 0 at the file's end. A file that grew or shrank since it was
  // opened fails with kChangedWhileRead.
  virtual Error Read(char* out, std::size_t room, std::size_t& got) = 0;
  // A file on a disk, whose every read ends soon (a pipe's may wait for ever).
  virtual bool OnDisk() const { return false; }
  // Whether Lend gives the next bytes in place, from memory the file keeps.
  virtual bool Lends() const { return false; }
  // As Read, but the bytes stay where the file read them, valid until the
  // next Read or Lend. Only where Lends().
  virtual Error Lend(const char*& data, std::size_t& got) {
    data = nullptr;
    got = 0;
    return 0;
  }
  // A file read on a thread of its own may work ahead there on each piece
  // it reads (see PieceWork): `work`, set before the first read, or null
  // to stop, which waits for work under way. Notes gives what the work
  // noted on the bytes Lend gave last, when those are a whole piece, it
  // worked on them, and `work` is still set; else null.
  virtual void WorkAhead(const PieceWork* /*work*/) {}
  virtual const PieceNotes* Notes() const { return nullptr; }
};

// An output file made anew below a folder (FileSystem::Create). A file that
// is not committed is removed when this goes, and where the system allows,
// also when the process ends first.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  virtual ~OutputFile() = default;

  virtual Error Write(const void* data, std::size_t size) = 0;
  // Memory for the next `size` bytes, to be filled and given to Write, for a
  // file that keeps its bytes a while (it writes them later); null where
  // Write takes the bytes from anywhere at once.
  virtual unsigned char* Room(std::size_t /*size*/) { return nullptr; }
  // Fails when the data did not reach the file under its name.
  virtual Error Commit() = 0;
  // Starts what Commit does, without waiting for it, once every byte is
  // given: true when that goes on elsewhere meanwhile, and Commit then only
  // says how it went. A file dropped after it stays as it ends up.
  virtual bool Finish() { return false; }
};

// Paths below the output folder come as the folder (ending with a separator)
// and a relative path with platform separators. Nothing below the folder is
// trusted: a link on the way is never entered (the call fails with
// IsLinkOnTheWay), folders that are missing on the way are made, and the
// name itself is never opened or followed, whatever holds it.
class FileSystem {
 public:
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  virtual ~FileSystem() = default;

  // A package the user named: links are followed, pipes are read to their
  // end. A file that grows or shrinks while it is read fails with
  // kChangedWhileRead, never with a crash.
  virtual ReadResult Load(const std::string& path, FileContents& out) = 0;
  // The same package, to be read in pieces with the memory of one piece:
  // what Load would fail to open fails here. The seams that hold their
  // files in memory read them from there.
  virtual ReadResult Open(const std::string& path, std::unique_ptr<InputFile>& out);
  // A file below an output folder: only a regular file that no link leads
  // to, so that nothing can block or never end.
  virtual ReadResult LoadBelow(const std::string& folder, const std::string& relative,
                               FileContents& out) = 0;

  // A file made anew below a folder, in place of whatever non-folder held
  // its name (a file, a link, a FIFO, a device node), which is removed,
  // never opened or written through. Two runs that write one name each make
  // a file of their own: none holds bytes of both.
  virtual Error Create(const std::string& folder, const std::string& relative,
                       std::unique_ptr<OutputFile>& out) = 0;

  // For the output folder itself, which the user chose: links are followed.
  virtual Error MakeDirectory(const std::string& path) = 0;
  // 0 when a folder is there; why not otherwise.
  virtual Error CheckDirectory(const std::string& path) = 0;
  bool IsDirectory(const std::string& path) { return CheckDirectory(path) == 0; }
  // The path is a symbolic link (on Windows, any reparse point), not followed.
  virtual bool IsLink(const std::string& path) = 0;

  // Renames without ever replacing an existing destination.
  virtual Error RenameNoReplace(const std::string& folder, const std::string& from,
                                const std::string& to) = 0;
  // Renames, replacing a file (or a link, not what it points to) that holds
  // the destination's name.
  virtual Error RenameReplacing(const std::string& folder, const std::string& from,
                                const std::string& to) = 0;

  // How the file system compares two names.
  virtual NameCase Names() const { return kNameCase; }

  // Stored names' code pages, the system's converter unless a seam says otherwise.
  virtual unsigned DefaultCodePage();
  virtual bool IsCodePageSupported(unsigned codePage);
  // Converts stored-name bytes to UTF-8; invalid sequences become U+FFFD.
  virtual std::string CodePageToUtf8(unsigned codePage, const char* bytes, std::size_t size);
};

// The system's code-page converter (iconv, or the Windows code pages).
unsigned SystemDefaultCodePage();
bool SystemCodePageSupported(unsigned codePage);
std::string SystemCodePageToUtf8(unsigned codePage, const char* bytes, std::size_t size);

inline unsigned FileSystem::DefaultCodePage() { return SystemDefaultCodePage(); }
inline bool FileSystem::IsCodePageSupported(unsigned codePage) {
  return SystemCodePageSupported(codePage);
}
inline std::string FileSystem::CodePageToUtf8(unsigned codePage, const char* bytes,
                                              std::size_t size) {
  return SystemCodePageToUtf8(codePage, bytes, size);
}

}  // namespace dovurur::fs
