#include "conversion/conversion.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <vector>

#include "conversion/base64/base64.h"
#include "conversion/damage.h"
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
// A record being written: the file, the bytes it took, and why it failed.
struct Writing {
  std::unique_ptr<fs::OutputFile> out;
  std::uint64_t size = 0;
  fs::Error error = 0;
  Base64Flaws flaws;  // of the text decoded into it, once all of it is

  bool Write(const void* data, std::size_t n) {
    error = out->Write(data, n);
    size += n;
    return error == 0;
  }
  WriteResult Commit() {
    error = out->Commit();
    return error == 0 ? WriteResult::kWritten : WriteResult::kFailed;
  }
};

// Decodes what is left of a record's text into the file, a chunk at a time.
WriteResult WriteRest(Writing& file, Base64Decoder& decoder, DecodeBuffer buffer,
                      const ConversionOptions& options) {
  for (;;) {
    if (Cancelled(options)) return WriteResult::kCancelled;
    std::size_t n = decoder.Read(buffer.data, buffer.size);
    if (n == 0) break;
    if (!file.Write(buffer.data, n)) return WriteResult::kFailed;
  }
  file.flaws = {decoder.Foreign(), decoder.CutGroup()};
  return file.Commit();
}

WriteResult WriteOpened(Writing& file, const PackageRecord& record, DecodeBuffer buffer,
                        const ConversionOptions& options) {
  const DecodedStart* start = options.decodedStart;
  if (start != nullptr && start->text == record.text && start->textUsed <= record.textSize) {
    // The host decoded the text's start: the rest follows from there.
    Base64Decoder rest(record.text + start->textUsed, record.textSize - start->textUsed);
    const std::size_t restText = record.textSize - start->textUsed;
    if (start->capacity - start->size >= Base64DecodeRoom(restText)) {
      std::size_t size = start->size;
      while (std::size_t n = rest.Read(start->bytes + size, start->capacity - size)) size += n;
      // The host decoded whole clean groups only: the rest holds every flaw.
      file.flaws = {rest.Foreign(), rest.CutGroup()};
      if (!file.Write(start->bytes, size)) return WriteResult::kFailed;
      return file.Commit();
    }
    if (!file.Write(start->bytes, start->size)) return WriteResult::kFailed;
    return WriteRest(file, rest, buffer, options);
  }
  Base64Decoder decoder(record.text, record.textSize);
  return WriteRest(file, decoder, buffer, options);
}

// Why a call on `relative` below `folder` failed, with the system's error
// just taken: the link it met on the way, or, for a name not found, why
// the output folder itself could not be made (`folderError`).
FailureCause CauseBelow(fs::FileSystem& files, fs::Error error, const std::string& folder,
                        const std::string& relative, fs::Error folderError) {
  FailureCause cause;
  cause.error = error;
  if (fs::IsNotFound(error) && folderError != 0) cause.error = folderError;
  if (fs::IsLinkOnTheWay(error)) {
    for (const std::string& path : FoldersFor(relative)) {
      if (files.IsLink(folder + path)) {
        cause.link = folder + path;
        break;
      }
    }
  }
  return cause;
}

// The same for a rename, whose link may lie on either name's way.
FailureCause RenameCause(fs::FileSystem& files, fs::Error error, const std::string& folder,
                         const std::string& from, const std::string& to, fs::Error folderError) {
  FailureCause cause = CauseBelow(files, error, folder, to, folderError);
  if (fs::IsLinkOnTheWay(error) && cause.link.empty())
    cause = CauseBelow(files, error, folder, from, folderError);
  return cause;
}

// What a run is given: the file system, and what it knows of the folder.
struct Run {
  ConversionHost& host;
  fs::FileSystem& files;
  const ConversionOptions& options;
  fs::Error folderError = 0;  // why the output folder could not be made
};

WriteResult WriteRecord(Run& run, const std::string& folder, const std::string& relative,
                        const PackageRecord& record, DecodeBuffer buffer, RecordOutcome& outcome,
                        FailureCause& cause) {
  cause = {};
  if (buffer.data == nullptr)
    return WriteResult::kFailed;  // no memory to decode: leave any old file alone
  Writing file;
  file.error = run.files.Create(folder, relative, file.out);
  WriteResult result =
      file.error != 0 ? WriteResult::kFailed : WriteOpened(file, record, buffer, run.options);
  outcome.size = file.size;
  if (result == WriteResult::kWritten) outcome.damage = DamageOf(record, file.flaws);
  if (result == WriteResult::kFailed)
    cause = CauseBelow(run.files, file.error, folder, relative, run.folderError);
  return result;
}

// Writes the records of a package already in memory into `outputFolder`,
// adding the names it writes to `written`.
void ExtractAll(Run& run, const char* package, std::size_t packageSize,
                const std::string& outputFolder, NameSet& written) {
  ConversionHost& host = run.host;
  const ConversionOptions& options = run.options;
  const unsigned codePage = options.codePage != 0 ? options.codePage : run.files.DefaultCodePage();
  const std::size_t bufferSize = DecodeBufferSize(packageSize);
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bufferSize]);

  std::uint64_t count = 0;
  std::size_t index = 0;
  PackageScanner scanner(package, packageSize);
  const DecodedStart* start = options.decodedStart;
  if (start != nullptr && start->clean != nullptr) scanner.KnownClean(start->text, start->clean);
  PackageRecord record;
  for (; scanner.Next(record); ++index) {
    if (Cancelled(options)) return;
    RecordOutcome outcome;
    outcome.index = index;
    outcome.storedBytes.assign(record.name, record.nameSize);
    outcome.storedName =
        run.files.CodePageToUtf8(codePage, outcome.storedBytes.data(), outcome.storedBytes.size());
    const std::optional<std::string> relative = SafeRelativePath(outcome.storedName);
    if (!relative) {
      host.AppendLog(msg::kUnsafeName + ShowableName(outcome.storedName), LogKind::kFailure);
      outcome.kind = RecordOutcome::Kind::kRefused;
      outcome.size = Base64DecodedSize(record.text, record.textSize);
      outcome.damage = DamageOf(record);
      host.RecordDone(outcome);
      continue;
    }
    outcome.relative = *relative;
    FailureCause cause;
    switch (WriteRecord(run, outputFolder, *relative, record, {buffer.get(), bufferSize}, outcome,
                        cause)) {
      case WriteResult::kWritten:
        host.AppendLog(msg::kOutputFile + outputFolder + *relative, LogKind::kInfo);
        written.insert(NameKey(*relative, run.files.Names()));
        ++count;
        break;
      case WriteResult::kFailed:
        host.AppendFailure(msg::kWriteFailed + outputFolder + *relative, cause);
        outcome.kind = RecordOutcome::Kind::kFailed;
        outcome.size = Base64DecodedSize(record.text, record.textSize);
        outcome.damage = DamageOf(record);
        break;
      case WriteResult::kCancelled:
        return;
    }
    host.RecordDone(outcome);
  }
  if (scanner.EndedInsideMarker()) host.PackageCut();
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

void ExtractRecords(Run& run, const char* package, std::size_t packageSize,
                    const std::string& outputFolder, NameSet& written) {
  WithinMemory(run.host, [&] { ExtractAll(run, package, packageSize, outputFolder, written); });
}

// Makes `path` and any missing parents, outermost first; the system's error
// when the folder is not there afterwards, else 0. Each step cuts the path
// shorter, so it always ends.
fs::Error MakeFolderTree(fs::FileSystem& files, const std::string& path) {
  std::vector<std::string> missing;
  std::string current = path;
  for (;;) {
    auto cut = std::find_if(current.rbegin(), current.rend(), fs::IsPathSeparator);
    if (cut == current.rend()) break;
    std::string parent(current.begin(), cut.base() - 1);
    if (parent.empty() || files.IsDirectory(parent)) break;
    missing.push_back(parent);
    current = std::move(parent);
  }
  fs::Error error = 0;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // The outermost failure says why: the ones inside it follow from it.
    const fs::Error made = files.MakeDirectory(*it);
    if (made != 0 && error == 0 && !fs::IsNameTaken(made)) error = made;
  }
  const fs::Error last = files.MakeDirectory(path);
  if (last == 0 || files.IsDirectory(path)) return 0;
  // A parent that could not be made says why better than the missing folder.
  if (error != 0 && fs::IsNotFound(last)) return error;
  // A file that holds the folder's name: each write says that best itself.
  return fs::IsNameTaken(last) ? 0 : last;
}

}  // namespace

void CreateFolderTree(fs::FileSystem& files, const std::string& path) {
  MakeFolderTree(files, path);
}

bool LoadPackage(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                 fs::FileContents& package) {
  const fs::ReadResult read = files.Load(packagePath, package);
  if (read.ok()) return true;
  FailureCause cause;
  cause.error = read.error;
  switch (read.status) {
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

void ExtractPackage(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                    const std::string& outputFolder, const ConversionOptions& options) {
  fs::FileContents package;
  if (!LoadPackage(host, files, packagePath, package)) return;
  NameSet written;
  Run run{host, files, options};
  ExtractRecords(run, package.data(), static_cast<std::size_t>(package.size()), outputFolder,
                 written);
}

namespace {

// `made`: the names the run has given files so far; renames add theirs.
void RenameAll(Run& run, const std::string& outputFolder, NameSet& made) {
  ConversionHost& host = run.host;
  fs::FileSystem& files = run.files;
  const std::string listPath = outputFolder + msg::kNameListFile;
  host.AppendLog(msg::kNameList + listPath, LogKind::kInfo);
  fs::FileContents list;
  const fs::ReadResult read = files.LoadBelow(outputFolder, msg::kNameListFile, list);
  FailureCause listCause;
  if (!read.ok())
    listCause = CauseBelow(files, read.error, outputFolder, msg::kNameListFile, run.folderError);
  switch (read.status) {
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
  const fs::NameCase names = files.Names();
  for (const NamePair& pair : ReadNameList(list.data(), static_cast<std::size_t>(list.size()))) {
    if (Cancelled(run.options)) return;
    if (pair.fileName.empty()) continue;
    const std::optional<std::string> source = SafeRelativePath(pair.fileName);
    if (!source) {
      host.AppendLog(msg::kUnsafeName + ShowableName(pair.fileName), LogKind::kFailure);
      continue;
    }
    RenameOutcome outcome;
    outcome.from = *source;
    outcome.displayName = pair.displayName;
    const std::string target = GifFileName(pair.displayName);
    const std::optional<std::string> relativeTarget = SafeRelativePath(target);
    if (!relativeTarget) {
      host.AppendLog(msg::kUnsafeName + ShowableName(target), LogKind::kFailure);
      outcome.kind = RenameOutcome::Kind::kRefused;
      host.RenameDone(outcome);
      continue;
    }
    outcome.to = *relativeTarget;
    const std::string from = outputFolder + *source;
    const std::string to = outputFolder + *relativeTarget;
    if (from == to) {
      outcome.kind = RenameOutcome::Kind::kAlreadyNamed;
      host.RenameDone(outcome);
      continue;
    }
    const std::string targetKey = NameKey(*relativeTarget, names);
    fs::Error error = files.RenameNoReplace(outputFolder, *source, *relativeTarget);
    FailureCause cause;
    if (error != 0) {
      cause = RenameCause(files, error, outputFolder, *source, *relativeTarget, run.folderError);
      // A file the run did not make: the user's, or one of an earlier run.
      if (fs::IsNameTaken(cause.error) && made.count(targetKey) == 0 && !files.IsDirectory(to)) {
        if (run.options.replaceExisting) {
          error = files.RenameReplacing(outputFolder, *source, *relativeTarget);
          if (error != 0)
            cause =
                RenameCause(files, error, outputFolder, *source, *relativeTarget, run.folderError);
        } else {
          cause.takenBeforeRun = true;
        }
      }
    }
    if (error == 0) {
      made.erase(NameKey(*source, names));
      made.insert(targetKey);
    } else {
      host.AppendFailure((msg::kRenameFailed + from).append(" -> ").append(to), cause);
      outcome.kind = RenameOutcome::Kind::kFailed;
    }
    host.RenameDone(outcome);
  }
}

void RenameListed(Run& run, const std::string& outputFolder, NameSet& made) {
  WithinMemory(run.host, [&] { RenameAll(run, outputFolder, made); });
}

}  // namespace

void RenameFromList(ConversionHost& host, fs::FileSystem& files, const std::string& outputFolder,
                    const ConversionOptions& options) {
  NameSet made;
  Run run{host, files, options};
  RenameListed(run, outputFolder, made);
}

namespace {

// The run after the package was read (`package` null: it could not be, and
// the warning is shown).
void RunOnPackage(Run& run, const char* package, std::size_t packageSize,
                  const std::string& outputFolder) {
  NameSet made;
  if (package != nullptr) {
    run.folderError = MakeFolderTree(run.files, outputFolder);
    ExtractRecords(run, package, packageSize, outputFolder, made);
  }
  if (Cancelled(run.options)) return;
  RenameListed(run, outputFolder, made);
  if (Cancelled(run.options)) return;
  run.host.AppendLog(msg::kConversionDone, LogKind::kInfo);
  run.host.AppendLog(msg::kTargetFolder + outputFolder, LogKind::kInfo);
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

void RunConversion(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                   std::string& outputFolder, const ConversionOptions& options) {
  if (!StartRun(host, packagePath, outputFolder)) return;
  // The package is opened before the folder is made, so that one that
  // cannot be read leaves no empty folder behind. Its warning still comes
  // where extraction shows it: after the folder's line.
  fs::FileContents package;
  const bool loaded = LoadPackage(host, files, packagePath, package);
  Run run{host, files, options};
  RunOnPackage(run, loaded ? package.data() : nullptr, static_cast<std::size_t>(package.size()),
               outputFolder);
}

void RunConversion(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                   const char* packageData, std::size_t packageSize, std::string& outputFolder,
                   const ConversionOptions& options) {
  if (!StartRun(host, packagePath, outputFolder)) return;
  if (packageData == nullptr) host.ShowWarning(msg::kNoMemory);
  Run run{host, files, options};
  RunOnPackage(run, packageData, packageSize, outputFolder);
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
