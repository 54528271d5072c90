// The conversion core: one run turns a package into a folder of files.
// Hosts (the dialog, the command line, tests) supply the two reporting
// operations; the core touches the disk only through file_system.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion/damage.h"
#include "conversion/file_system.h"
#include "conversion/messages.h"

namespace dovurur {

enum class LogKind {
  kInfo,     // an ordinary step of the run
  kFailure,  // a file that could not be written, a refused name, a failed rename
};

// What the system said about a failed step.
struct FailureCause {
  fs::Error error = 0;  // the system's error of the failed call; 0: none known
  // A rename found its final name held by a file that was there before the
  // run; ConversionOptions::replaceExisting would have replaced it.
  bool takenBeforeRun = false;
  // A link on the way below the output folder, which nothing follows: the
  // step was refused there (its path).
  std::string link;
};

// What became of one record, for hosts that keep account of a run (the
// listing); the log says the same in words.
struct RecordOutcome {
  enum class Kind { kWritten, kRefused, kFailed };
  std::size_t index = 0;    // in package order, from 0
  std::string storedName;   // UTF-8
  std::string storedBytes;  // as the package holds it, before its code page is read
  std::string relative;     // below the folder, platform separators; empty when refused
  std::uint64_t size = 0;   // bytes written; for the others, bytes the text decodes to
  Kind kind = Kind::kWritten;
  // What the lenient reading passed over: the bytes are written as the
  // makers' decoders give them, and the record may not be whole.
  RecordDamage damage;
};

// What one pair of the name list did, paths below the folder with platform
// separators.
struct RenameOutcome {
  enum class Kind {
    kRenamed,
    kAlreadyNamed,  // the display name is the stored name
    kFailed,
    kRefused,  // the display name is no name to write
  };
  std::string from;
  std::string to;  // empty when refused
  std::string displayName;
  Kind kind = Kind::kRenamed;
};

class ConversionHost {
 public:
  // One log line, UTF-8, without its line end (the host adds it).
  virtual void AppendLog(const std::string& line, LogKind kind) = 0;
  // A warning text exactly as it is to be shown, trailing "\n" included.
  virtual void ShowWarning(const std::string& text) = 0;
  // The same reports where the system gave a cause. A host that shows no
  // causes keeps these, which drop it.
  virtual void AppendFailure(const std::string& line, const FailureCause&) {
    AppendLog(line, LogKind::kFailure);
  }
  virtual void ShowWarningWithCause(const std::string& text, const FailureCause&) {
    ShowWarning(text);
  }
  // Each record and each pair of the name list as the run ends with it.
  // The window keeps to its log; the others say a damaged record.
  virtual void RecordDone(const RecordOutcome&) {}
  virtual void RenameDone(const RenameOutcome&) {}
  // The package ends inside a record's marker, past its last record: what
  // followed it is lost.
  virtual void PackageCut() {}
  // With ConversionOptions::endAtUnusableFolder: the output folder could
  // not be made, or took no first file because of itself. `text` says which
  // (the folder joined on), and nothing follows it.
  virtual void FolderUnusable(const std::string& text, const FailureCause& cause) {
    ShowWarningWithCause(text + "\n", cause);
  }
  // With ConversionOptions::endAtUnusablePackage: the package could not be
  // opened or read, or holds no record. `text` is the warning, and nothing
  // follows it.
  virtual void PackageUnusable(const std::string& text, const FailureCause& cause) {
    ShowWarningWithCause(text, cause);
  }

 protected:
  ~ConversionHost() = default;
};

// The start of one record's text, decoded before the run by a host that
// reads the package itself and decodes while it is still arriving (the page).
// The first `textUsed` bytes of the text at `text` hold whole groups of four
// alphabet characters, no white space or padding among them, and decoded to
// the `size` bytes at `bytes`. The run decodes the rest of that record after
// them when `capacity` leaves room, and writes the file in one piece.
// The host also looked through the text for its end: from `text` up to
// `clean` there is no "<", so the run need not look there again.
struct DecodedStart {
  const char* text = nullptr;
  std::size_t textUsed = 0;
  unsigned char* bytes = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  const char* clean = nullptr;
};

struct ConversionOptions {
  // Code page of stored names; 0 means the platform default
  // (the ANSI code page on Windows, 936 elsewhere).
  unsigned codePage = 0;
  // Set from another thread or a signal handler to stop the run between
  // writes; the file being written is then removed.
  const std::atomic<bool>* cancel = nullptr;
  // A record decoded in part by the host; none for most hosts.
  const DecodedStart* decodedStart = nullptr;
  // A rename replaces a file that held its final name before the run
  // (files the run itself wrote or renamed are never replaced), so that a
  // second run into the folder leaves what the first one left.
  bool replaceExisting = false;
  // The language of the log and the warnings: the window's Chinese, or English.
  msg::Language language = msg::Language::kChinese;
  // A folder that cannot be made, or whose first file fails because of it
  // (a file on its way, no permission, a read-only disk), ends the run there
  // with one report, instead of a failure for every file. The window goes on.
  bool endAtUnusableFolder = false;
  // The run ends, before its folder is made, at a package that cannot be
  // opened or read or holds no record (ConversionHost::PackageUnusable); the
  // window goes on to the name list as ever.
  bool endAtUnusablePackage = false;
};

// One whole run, as each host's Convert starts it: tests both inputs, gives
// the folder its trailing separator (in place), opens the package, makes the
// folder (only when the package could be read), extracts, renames, logs the
// closing lines.
void RunConversion(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                   std::string& outputFolder, const ConversionOptions& options = {});
// The same run on a package the host has read into memory itself;
// `packagePath` names it and is not opened. A null `packageData` is a
// package the host had no memory for, warned about as the run warns.
void RunConversion(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                   const char* packageData, std::size_t packageSize, std::string& outputFolder,
                   const ConversionOptions& options = {});

// Makes `path` and any missing parents, outermost first. Reports nothing.
void CreateFolderTree(fs::FileSystem& files, const std::string& path);

// Loads a package whole; on failure shows the matching warning and returns false.
bool LoadPackage(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                 fs::FileContents& package, msg::Language language = msg::Language::kChinese);

// `outputFolder` must end with the platform separator.
void ExtractPackage(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                    const std::string& outputFolder, const ConversionOptions& options = {});
// On its own, the stage takes every file in the folder as there before the run.
void RenameFromList(ConversionHost& host, fs::FileSystem& files, const std::string& outputFolder,
                    const ConversionOptions& options = {});

// The folder a package converts into by default: the path without the
// extension of its file name, or with "_files" appended when it has none
// or when the cut would leave no name or dots only.
std::string DefaultOutputFolder(const std::string& packagePath);

}  // namespace dovurur
