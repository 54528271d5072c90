#include "conversion/conversion.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "conversion/base64/base64.h"
#include "conversion/file_system.h"
#include "conversion/messages.h"
#include "conversion/name_list.h"
#include "conversion/package.h"
#include "conversion/plan.h"
#include "conversion/text.h"

namespace dovurur {
namespace {

// Records are decoded and written this many bytes at a time (about 1 MiB of
// text), so a record of any size needs one small buffer, reused for every
// record.
constexpr std::size_t kDecodeChunk = std::size_t{3} << 18;
// Room beyond a record's bytes, so that every kernel may take a read.
constexpr std::size_t kDecodeSlack = 1024;

// The buffer a package's records are decoded into.
struct DecodeBuffer {
  unsigned char* data;
  std::size_t size;
};

// No record decodes to more than three quarters of the package: a small
// package needs no chunk-sized buffer (whose pages would be touched by the
// allocator at every run).
std::size_t DecodeBufferSize(std::size_t packageSize) {
  return std::min(kDecodeChunk, packageSize / 4 * 3 + kDecodeSlack);
}

bool Cancelled(const ConversionOptions& options) {
  return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

// The names a run has given files so far (NameKey), which a rename never
// replaces.
using NameSet = std::set<std::string>;

enum class WriteResult { kWritten, kFailed, kCancelled };

// Decodes what is left of a record's text into the file, a chunk at a time.
WriteResult WriteRest(fs::OutputFile& out, Base64Decoder& decoder, DecodeBuffer buffer,
                      const ConversionOptions& options) {
  for (;;) {
    if (Cancelled(options)) return WriteResult::kCancelled;
    std::size_t n = decoder.Read(buffer.data, buffer.size);
    if (n == 0) break;
    if (!out.Write(buffer.data, n)) return WriteResult::kFailed;
  }
  return out.Commit() ? WriteResult::kWritten : WriteResult::kFailed;
}

WriteResult WriteOpened(const std::string& folder, const std::string& relative,
                        const PackageRecord& record, DecodeBuffer buffer,
                        const ConversionOptions& options) {
  fs::OutputFile out;
  if (!out.Create(folder, relative)) return WriteResult::kFailed;
  const DecodedStart* start = options.decodedStart;
  if (start != nullptr && start->text == record.text && start->textUsed <= record.textSize) {
    // The host decoded the text's start: the rest follows from there.
    Base64Decoder rest(record.text + start->textUsed, record.textSize - start->textUsed);
    const std::size_t restText = record.textSize - start->textUsed;
    if (start->capacity - start->size >= restText / 4 * 3 + 3) {
      std::size_t size = start->size;
      while (std::size_t n = rest.Read(start->bytes + size, start->capacity - size)) size += n;
      if (!out.Write(start->bytes, size)) return WriteResult::kFailed;
      return out.Commit() ? WriteResult::kWritten : WriteResult::kFailed;
    }
    if (!out.Write(start->bytes, start->size)) return WriteResult::kFailed;
    return WriteRest(out, rest, buffer, options);
  }
  Base64Decoder decoder(record.text, record.textSize);
  return WriteRest(out, decoder, buffer, options);
}

// Why a call on `relative` below `folder` failed, with the system's error
// just taken: the link it met on the way, or, for a name not found, why
// the output folder itself could not be made (`folderError`).
FailureCause CauseBelow(int error, const std::string& folder, const std::string& relative,
                        int folderError) {
  FailureCause cause;
  cause.error = error;
  if (fs::IsNotFound(error) && folderError != 0) cause.error = folderError;
  if (fs::IsLinkOnTheWay(error)) {
    for (const std::string& path : FoldersFor(relative)) {
      if (fs::IsLink(folder + path)) {
        cause.link = folder + path;
        break;
      }
    }
  }
  return cause;
}

// The same for a rename, whose link may lie on either name's way.
FailureCause RenameCause(int error, const std::string& folder, const std::string& from,
                         const std::string& to, int folderError) {
  FailureCause cause = CauseBelow(error, folder, to, folderError);
  if (fs::IsLinkOnTheWay(error) && cause.link.empty())
    cause = CauseBelow(error, folder, from, folderError);
  return cause;
}

WriteResult WriteRecord(const std::string& folder, const std::string& relative,
                        const PackageRecord& record, DecodeBuffer buffer,
                        const ConversionOptions& options, int folderError, FailureCause& cause) {
  cause = {};
  if (buffer.data == nullptr)
    return WriteResult::kFailed;  // no memory to decode: leave any old file alone
  const WriteResult result = WriteOpened(folder, relative, record, buffer, options);
  if (result == WriteResult::kFailed)
    cause = CauseBelow(fs::LastError(), folder, relative, folderError);
  return result;
}

// Writes the records of a package already in memory into `outputFolder`,
// adding the names it writes to `written`.
void ExtractAll(ConversionHost& host, const char* package, std::size_t packageSize,
                const std::string& outputFolder, const ConversionOptions& options, int folderError,
                NameSet& written) {
  const unsigned codePage = options.codePage != 0 ? options.codePage : fs::DefaultCodePage();
  const std::size_t bufferSize = DecodeBufferSize(packageSize);
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bufferSize]);

  std::uint64_t count = 0;
  PackageScanner scanner(package, packageSize);
  const DecodedStart* start = options.decodedStart;
  if (start != nullptr && start->clean != nullptr) scanner.KnownClean(start->text, start->clean);
  PackageRecord record;
  while (scanner.Next(record)) {
    if (Cancelled(options)) return;
    const std::string name = fs::CodePageToUtf8(codePage, record.name, record.nameSize);
    const std::optional<std::string> relative = SafeRelativePath(name);
    if (!relative) {
      host.AppendLog(msg::kUnsafeName + ShowableName(name), LogKind::kFailure);
      continue;
    }
    FailureCause cause;
    switch (WriteRecord(outputFolder, *relative, record, {buffer.get(), bufferSize}, options,
                        folderError, cause)) {
      case WriteResult::kWritten:
        host.AppendLog(msg::kOutputFile + outputFolder + *relative, LogKind::kInfo);
        written.insert(NameKey(*relative));
        ++count;
        break;
      case WriteResult::kFailed:
        host.AppendFailure(msg::kWriteFailed + outputFolder + *relative, cause);
        break;
      case WriteResult::kCancelled:
        return;
    }
  }
  host.AppendLog(msg::kFileCount + std::to_string(count) + ".", LogKind::kInfo);
}

// A stage that runs out of memory says so and ends, as one whose buffer
// could not be had; the run goes on.
template <typename Stage>
void WithinMemory(ConversionHost& host, Stage stage) {
  try {
    stage();
  } catch (const std::bad_alloc&) {
    host.ShowWarning(msg::kNoMemory);
  }
}

void ExtractRecords(ConversionHost& host, const char* package, std::size_t packageSize,
                    const std::string& outputFolder, const ConversionOptions& options,
                    int folderError, NameSet& written) {
  WithinMemory(host, [&] {
    ExtractAll(host, package, packageSize, outputFolder, options, folderError, written);
  });
}

}  // namespace

namespace {

// Makes `path` and any missing parents, outermost first; the system's error
// when the folder is not there afterwards, else 0. Each step cuts the path
// shorter, so it always ends.
int MakeFolderTree(const std::string& path) {
  std::vector<std::string> missing;
  std::string current = path;
  for (;;) {
    auto cut = std::find_if(current.rbegin(), current.rend(), fs::IsPathSeparator);
    if (cut == current.rend()) break;
    std::string parent(current.begin(), cut.base() - 1);
    if (parent.empty() || fs::IsDirectory(parent)) break;
    missing.push_back(parent);
    current = std::move(parent);
  }
  int error = 0;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // The outermost failure says why: the ones inside it follow from it.
    if (!fs::MakeDirectory(*it) && error == 0 && !fs::IsNameTaken(fs::LastError()))
      error = fs::LastError();
  }
  if (fs::MakeDirectory(path)) return 0;
  const int last = fs::LastError();
  if (fs::IsDirectory(path)) return 0;
  // A parent that could not be made says why better than the missing folder.
  if (error != 0 && fs::IsNotFound(last)) return error;
  // A file that holds the folder's name: each write says that best itself.
  return fs::IsNameTaken(last) ? 0 : last;
}

}  // namespace

void CreateFolderTree(const std::string& path) { MakeFolderTree(path); }

bool LoadPackage(ConversionHost& host, const std::string& packagePath, fs::FileContents& package) {
  const fs::ReadStatus status = package.Load(packagePath);
  if (status == fs::ReadStatus::kOk) return true;
  FailureCause cause;
  cause.error = fs::LastError();
  switch (status) {
    case fs::ReadStatus::kOk:
    case fs::ReadStatus::kOpenFailed:
      host.ShowWarningWithCause(msg::kOpenFailed, cause);
      break;
    case fs::ReadStatus::kNoMemory:
      host.ShowWarningWithCause(msg::kNoMemory, cause);
      break;
    case fs::ReadStatus::kReadFailed:
      host.ShowWarningWithCause(msg::kReadFailed, cause);
      break;
  }
  return false;
}

void ExtractPackage(ConversionHost& host, const std::string& packagePath,
                    const std::string& outputFolder, const ConversionOptions& options) {
  fs::FileContents package;
  if (!LoadPackage(host, packagePath, package)) return;
  NameSet written;
  ExtractRecords(host, package.data(), static_cast<std::size_t>(package.size()), outputFolder,
                 options, 0, written);
}

namespace {

// `made`: the names the run has given files so far; renames add theirs.
void RenameAll(ConversionHost& host, const std::string& outputFolder,
               const ConversionOptions& options, int folderError, NameSet& made) {
  const std::string listPath = outputFolder + msg::kNameListFile;
  host.AppendLog(msg::kNameList + listPath, LogKind::kInfo);
  fs::FileContents list;
  const fs::ReadStatus status = list.LoadBelow(outputFolder, msg::kNameListFile);
  FailureCause listCause;
  if (status != fs::ReadStatus::kOk)
    listCause = CauseBelow(fs::LastError(), outputFolder, msg::kNameListFile, folderError);
  switch (status) {
    case fs::ReadStatus::kOk:
      break;
    case fs::ReadStatus::kNoMemory:
      host.ShowWarningWithCause(msg::kNoMemory, listCause);
      return;
    case fs::ReadStatus::kOpenFailed:
    case fs::ReadStatus::kReadFailed:
      host.ShowWarningWithCause(msg::kOpenListFailed, listCause);
      return;
  }
  for (const NamePair& pair : ReadNameList(list.data(), static_cast<std::size_t>(list.size()))) {
    if (Cancelled(options)) return;
    if (pair.fileName.empty()) continue;
    const std::optional<std::string> source = SafeRelativePath(pair.fileName);
    if (!source) {
      host.AppendLog(msg::kUnsafeName + ShowableName(pair.fileName), LogKind::kFailure);
      continue;
    }
    const std::string target = GifFileName(pair.displayName);
    const std::optional<std::string> relativeTarget = SafeRelativePath(target);
    if (!relativeTarget) {
      host.AppendLog(msg::kUnsafeName + ShowableName(target), LogKind::kFailure);
      continue;
    }
    const std::string from = outputFolder + *source;
    const std::string to = outputFolder + *relativeTarget;
    if (from == to) continue;
    const std::string targetKey = NameKey(*relativeTarget);
    bool renamed = fs::RenameNoReplace(outputFolder, *source, *relativeTarget);
    FailureCause cause;
    if (!renamed) {
      cause = RenameCause(fs::LastError(), outputFolder, *source, *relativeTarget, folderError);
      // A file the run did not make: the user's, or one of an earlier run.
      if (fs::IsNameTaken(cause.error) && made.count(targetKey) == 0 && !fs::IsDirectory(to)) {
        if (options.replaceExisting) {
          renamed = fs::RenameReplacing(outputFolder, *source, *relativeTarget);
          if (!renamed)
            cause =
                RenameCause(fs::LastError(), outputFolder, *source, *relativeTarget, folderError);
        } else {
          cause.takenBeforeRun = true;
        }
      }
    }
    if (renamed) {
      made.erase(NameKey(*source));
      made.insert(targetKey);
    } else {
      host.AppendFailure(msg::kRenameFailed + from + " -> " + to, cause);
    }
  }
}

void RenameListed(ConversionHost& host, const std::string& outputFolder,
                  const ConversionOptions& options, int folderError, NameSet& made) {
  WithinMemory(host, [&] { RenameAll(host, outputFolder, options, folderError, made); });
}

}  // namespace

void RenameFromList(ConversionHost& host, const std::string& outputFolder,
                    const ConversionOptions& options) {
  NameSet made;
  RenameListed(host, outputFolder, options, 0, made);
}

namespace {

// The run after the package was read (`package` null: it could not be, and
// the warning is shown).
void RunOnPackage(ConversionHost& host, const char* package, std::size_t packageSize,
                  const std::string& outputFolder, const ConversionOptions& options) {
  NameSet made;
  int folderError = 0;
  if (package != nullptr) {
    folderError = MakeFolderTree(outputFolder);
    ExtractRecords(host, package, packageSize, outputFolder, options, folderError, made);
  }
  if (Cancelled(options)) return;
  RenameListed(host, outputFolder, options, folderError, made);
  if (Cancelled(options)) return;
  host.AppendLog(msg::kConversionDone, LogKind::kInfo);
  host.AppendLog(msg::kTargetFolder + outputFolder, LogKind::kInfo);
}

// Tests both inputs and logs the folder's line; false when the run ends there.
bool StartRun(ConversionHost& host, const std::string& packagePath, std::string& outputFolder) {
  if (packagePath.empty()) {
    host.ShowWarning(msg::kChoosePackage);
    return false;
  }
  if (outputFolder.empty()) {
    host.ShowWarning(msg::kFolderEmpty);
    return false;
  }
  if (outputFolder.back() != fs::kSeparator) outputFolder += fs::kSeparator;
  host.AppendLog(outputFolder, LogKind::kInfo);
  return true;
}

}  // namespace

void RunConversion(ConversionHost& host, const std::string& packagePath, std::string& outputFolder,
                   const ConversionOptions& options) {
  if (!StartRun(host, packagePath, outputFolder)) return;
  // The package is opened before the folder is made, so that one that
  // cannot be read leaves no empty folder behind. Its warning still comes
  // where extraction shows it: after the folder's line.
  fs::FileContents package;
  const bool loaded = LoadPackage(host, packagePath, package);
  RunOnPackage(host, loaded ? package.data() : nullptr, static_cast<std::size_t>(package.size()),
               outputFolder, options);
}

void RunConversion(ConversionHost& host, const std::string& packagePath, const char* packageData,
                   std::size_t packageSize, std::string& outputFolder,
                   const ConversionOptions& options) {
  if (!StartRun(host, packagePath, outputFolder)) return;
  if (packageData == nullptr) host.ShowWarning(msg::kNoMemory);
  RunOnPackage(host, packageData, packageSize, outputFolder, options);
}

std::string DefaultOutputFolder(const std::string& packagePath) {
  std::size_t nameStart = packagePath.find_last_of("\\/");
  nameStart = (nameStart == std::string::npos) ? 0 : nameStart + 1;
  const std::size_t dot = packagePath.rfind('.');
  // A cut that leaves no name, or one of dots only (".ffl", "..ffl",
  // "...ffl"), would name the package's own folder or one above it: such a
  // name has no extension to cut. Windows also drops a name's trailing dots
  // and spaces.
  if (dot != std::string::npos && dot > nameStart) {
    const std::string stem = packagePath.substr(nameStart, dot - nameStart);
#ifdef _WIN32
    constexpr char kDropped[] = ". ";
#else
    constexpr char kDropped[] = ".";
#endif
    if (stem.find_first_not_of(kDropped) != std::string::npos) return packagePath.substr(0, dot);
  }
  return packagePath + "_files";
}

}  // namespace dovurur
