#include "conversion/conversion.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>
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
// replaces. What changes it is noted in order, and the set made only when
// a rename first asks whether a name is in it: most runs never do, and a
// set's scattered nodes cost a cache miss each while the package streams
// through the cache.
class NameSet {
 public:
  explicit NameSet(fs::NameCase names) : names_(names) {}
  // A file written, by its path: its key is made only if asked for.
  void AddWritten(std::string relative) { Note(Change::kWritten, std::move(relative)); }
  void Add(std::string key) { Note(Change::kAdded, std::move(key)); }
  void Remove(std::string key) { Note(Change::kRemoved, std::move(key)); }
  bool Has(const std::string& key) {
    Build();
    return set_.count(key) != 0;
  }

 private:
  enum class Change { kWritten, kAdded, kRemoved };
  void Note(Change change, std::string name) {
    if (!built_) {
      changes_.emplace_back(change, std::move(name));
    } else {
      Apply(change, std::move(name));
    }
  }
  void Apply(Change change, std::string name) {
    switch (change) {
      case Change::kWritten:
        set_.insert(NameKey(name, names_));
        break;
      case Change::kAdded:
        set_.insert(std::move(name));
        break;
      case Change::kRemoved:
        set_.erase(name);
        break;
    }
  }
  void Build() {
    if (built_) return;
    set_.reserve(changes_.size());
    for (auto& [change, name] : changes_) Apply(change, std::move(name));
    decltype(changes_)().swap(changes_);
    built_ = true;
  }

  fs::NameCase names_;
  std::vector<std::pair<Change, std::string>> changes_;
  std::unordered_set<std::string> set_;
  bool built_ = false;
};

// kFinishing: every byte given, the file finishing elsewhere.
enum class WriteResult { kWritten, kFailed, kCancelled, kFinishing };

// A record being written: the file, the bytes it took, and why it failed.
struct Writing {
  std::unique_ptr<fs::OutputFile> out;
  std::uint64_t size = 0;
  fs::Error error = 0;
  bool Write(const void* data, std::size_t n) {
    error = out->Write(data, n);
    size += n;
    return error == 0;
  }
};

// What a record's text decoded to, written or not.
struct Decoded {
  std::uint64_t size = 0;
  Base64Flaws flaws;
  fs::Error readError = 0;  // the package could not be read to the text's end
};

// Decodes a record's text as the reader gives it, into `file` while that is
// open and takes every write; the decoding goes on to the text's end either
// way, for its size and flaws. kFailed: the text could not be read whole.
WriteResult DecodeText(PackageReader& reader, Writing* file, DecodeBuffer buffer,
                       const ConversionOptions& options, Decoded& decoded) {
  const char* piece = nullptr;
  std::size_t size = 0;
  bool last = false;
  if (!reader.Text(piece, size, last)) {
    decoded.readError = reader.error();
    return WriteResult::kFailed;
  }
  // Without memory for a buffer, the text is still counted.
  unsigned char room[64];
  if (buffer.data == nullptr) buffer = {room, sizeof room};
  bool writing = file != nullptr && file->out != nullptr;
  // The text decoded to its end: written, unless a write failed.
  const auto result = [&] {
    return file != nullptr && !writing ? WriteResult::kFailed : WriteResult::kWritten;
  };
  Base64Decoder decoder;
  const DecodedStart* start = options.decodedStart;
  if (start != nullptr && last && start->text == piece && start->textUsed <= size) {
    // The host decoded the text's start: the rest follows from there, into
    // its buffer when that has room, so that the file is written in one piece.
    decoder.Feed(piece + start->textUsed, size - start->textUsed, true);
    std::size_t made = start->size;
    if (start->capacity - made >= Base64DecodeRoom(size - start->textUsed)) {
      while (std::size_t n = decoder.Read(start->bytes + made, start->capacity - made)) made += n;
      decoded.size = made;
      decoded.flaws = {decoder.Foreign(), decoder.CutGroup()};
      if (writing) writing = file->Write(start->bytes, made);
      return result();
    }
    decoded.size = made;
    if (writing) writing = file->Write(start->bytes, made);
  } else {
    DecodedText ahead;
    if (last && reader.Ahead(piece, size, ahead)) {
      if (Cancelled(options)) return WriteResult::kCancelled;
      decoded.size = ahead.size;
      decoded.flaws = ahead.flaws;
      if (writing && ahead.size > 0) writing = file->Write(ahead.bytes, ahead.size);
      return result();
    }
    decoder.Feed(piece, size, last);
  }
  for (;;) {
    if (Cancelled(options)) return WriteResult::kCancelled;
    // Decoded straight into the file's own memory where it has some.
    unsigned char* out = writing ? file->out->Room(buffer.size) : nullptr;
    if (out == nullptr) out = buffer.data;
    const std::size_t n = decoder.Read(out, buffer.size);
    if (n == 0) {
      if (last) break;
      if (!reader.Text(piece, size, last)) {
        decoded.readError = reader.error();
        return WriteResult::kFailed;
      }
      decoder.Feed(piece, size, last);
      continue;
    }
    decoded.size += n;
    if (writing) writing = file->Write(out, n);
  }
  decoded.flaws = {decoder.Foreign(), decoder.CutGroup()};
  return result();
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
  fs::Error folderError = 0;    // why the output folder could not be made
  bool folderUnusable = false;  // said, and the run ends (endAtUnusableFolder)
  const char* Say(const char* key) const { return msg::Text(key, options.language); }
};

// The first file below the folder failed: whether the folder is to blame
// (a folder it could not make on the way is in it), not the name.
bool FolderRefusedFirstFile(fs::FileSystem& files, const std::string& folder,
                            const std::string& relative, fs::Error error) {
  if (!fs::IsWriteRefused(error) || files.IsDirectory(folder + relative)) return false;
  const auto cut = std::find_if(relative.begin(), relative.end(), fs::IsPathSeparator);
  return cut == relative.end() || !files.IsDirectory(folder + std::string(relative.begin(), cut));
}

WriteResult WriteRecord(Run& run, PackageReader& reader, const std::string& folder,
                        const std::string& relative, DecodeBuffer buffer, Decoded& decoded,
                        FailureCause& cause, std::unique_ptr<fs::OutputFile>* finishing) {
  cause = {};
  Writing file;
  // No memory to decode: the text is counted, and any old file left alone.
  if (buffer.data != nullptr) file.error = run.files.Create(folder, relative, file.out);
  // kWritten: the file was made and took every write.
  WriteResult result = DecodeText(reader, &file, buffer, run.options, decoded);
  if (result == WriteResult::kWritten) {
    if (finishing != nullptr && file.out->Finish()) {
      *finishing = std::move(file.out);
      return WriteResult::kFinishing;
    }
    file.error = file.out->Commit();
    if (file.error != 0) result = WriteResult::kFailed;
  }
  if (result == WriteResult::kFailed) {
    if (decoded.readError != 0) {
      cause.error = decoded.readError;  // the package's fault, not the folder's
    } else {
      cause = CauseBelow(run.files, file.error, folder, relative, run.folderError);
    }
  }
  return result;
}

// Files whose last writes and closing go on elsewhere while the next records
// are written: each is said, in the records' order, once it is known how it
// ended. At most kMostFinishing wait so.
constexpr std::size_t kMostFinishing = 64;

struct Finishing {
  std::unique_ptr<fs::OutputFile> out;
  RecordOutcome outcome;
};

// Writes the records of a package into `outputFolder`, adding the names it
// writes to `written`.
void ExtractAll(Run& run, PackageReader& reader, std::size_t bufferSize,
                const std::string& outputFolder, NameSet& written) {
  ConversionHost& host = run.host;
  const ConversionOptions& options = run.options;
  const unsigned codePage = options.codePage != 0 ? options.codePage : run.files.DefaultCodePage();
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bufferSize]);
  const DecodeBuffer decodeBuffer{buffer.get(), buffer ? bufferSize : 0};

  std::uint64_t count = 0;
  // A record written, or not (`cause` says why), said.
  auto say = [&](bool ok, const FailureCause& cause, RecordOutcome& outcome) {
    if (ok) {
      host.AppendLog(run.Say(msg::kOutputFile) + outputFolder + outcome.relative, LogKind::kInfo);
      written.AddWritten(outcome.relative);
      ++count;
    } else {
      host.AppendFailure(run.Say(msg::kWriteFailed) + outputFolder + outcome.relative, cause);
      outcome.kind = RecordOutcome::Kind::kFailed;
    }
    host.RecordDone(outcome);
  };
  std::deque<Finishing> finishing;
  // The oldest file finishing elsewhere, once it has; all of them with `all`.
  auto settle = [&](bool all) {
    while (!finishing.empty() && (all || finishing.size() > kMostFinishing)) {
      Finishing& f = finishing.front();
      const fs::Error error = f.out->Commit();
      FailureCause cause;
      if (error != 0) {
        cause = CauseBelow(run.files, error, outputFolder, f.outcome.relative, run.folderError);
      }
      say(error == 0, cause, f.outcome);
      finishing.pop_front();
    }
  };
  std::size_t index = 0;
  bool firstWrite = true;
  const DecodedStart* start = options.decodedStart;
  if (start != nullptr && start->clean != nullptr) reader.KnownClean(start->text, start->clean);
  bool cancelled = false;
  RecordHead head;
  for (; reader.Next(head); ++index) {
    if ((cancelled = Cancelled(options))) break;
    RecordOutcome outcome;
    outcome.index = index;
    outcome.storedBytes.assign(head.name, head.nameSize);
    outcome.storedName =
        run.files.CodePageToUtf8(codePage, outcome.storedBytes.data(), outcome.storedBytes.size());
    PackageRecord ending{};
    ending.nameCut = head.nameCut;
    Decoded decoded;
    const std::optional<std::string> relative = SafeRelativePath(outcome.storedName);
    if (!relative) {
      settle(true);
      host.AppendLog(run.Say(msg::kUnsafeName) + ShowableName(outcome.storedName),
                     LogKind::kFailure);
      const WriteResult counted = DecodeText(reader, nullptr, decodeBuffer, options, decoded);
      if ((cancelled = counted == WriteResult::kCancelled)) break;
      if (counted == WriteResult::kFailed) break;  // the package could not be read on
      outcome.kind = RecordOutcome::Kind::kRefused;
      outcome.size = decoded.size;
      ending.endTag = reader.EndTag();
      outcome.damage = DamageOf(ending, decoded.flaws);
      host.RecordDone(outcome);
      continue;
    }
    outcome.relative = *relative;
    FailureCause cause;
    std::unique_ptr<fs::OutputFile> later;
    // The first file is awaited: whether it could be written says whether
    // the folder can be.
    const WriteResult result = WriteRecord(run, reader, outputFolder, *relative, decodeBuffer,
                                           decoded, cause, firstWrite ? nullptr : &later);
    if (firstWrite && result == WriteResult::kFailed && options.endAtUnusableFolder &&
        decoded.readError == 0 &&
        FolderRefusedFirstFile(run.files, outputFolder, *relative, cause.error)) {
      host.FolderUnusable(run.Say(msg::kFolderNotWritten) + outputFolder, cause);
      run.folderUnusable = true;
      return;
    }
    firstWrite = false;
    if ((cancelled = result == WriteResult::kCancelled)) break;
    ending.endTag = reader.EndTag();
    outcome.size = decoded.size;
    outcome.damage = DamageOf(ending, decoded.flaws);
    if (result == WriteResult::kFailed && decoded.readError != 0) {
      outcome.damage = {};  // not known: the text was not read whole
    }
    if (result == WriteResult::kFinishing) {
      finishing.push_back({std::move(later), std::move(outcome)});
      settle(false);
      continue;
    }
    settle(true);
    say(result == WriteResult::kWritten, cause, outcome);
  }
  settle(true);
  if (cancelled) return;
  if (reader.error() != 0) {
    // A package that could not be read to its end, or changed meanwhile:
    // what was written before stays, and the run goes on as after a read
    // that failed.
    FailureCause cause;
    cause.error = reader.error();
    host.ShowWarningWithCause(
        run.Say(reader.error() == fs::Errors::kNoMemory ? msg::kNoMemory : msg::kReadFailed),
        cause);
    return;  // no count: the package's records were not all seen
  }
  if (reader.EndedInsideMarker()) host.PackageCut();
  host.AppendLog(run.Say(msg::kFileCount) + std::to_string(count) + ".", LogKind::kInfo);
}

// A stage that runs out of memory says so and ends, as one whose buffer
// could not be had; the run goes on.
template <typename Stage>
void WithinMemory(const Run& run, Stage stage) {
  try {
    stage();
  } catch (const std::bad_alloc&) {
    run.host.ShowWarning(run.Say(msg::kNoMemory));
  }
}

void ExtractRecords(Run& run, PackageReader& reader, std::size_t bufferSize,
                    const std::string& outputFolder, NameSet& written) {
  WithinMemory(run, [&] { ExtractAll(run, reader, bufferSize, outputFolder, written); });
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

namespace {

// The warning for a package that could not be read, with the system's
// word; a host that asked to end there hears it as the run's last word.
void WarnRead(ConversionHost& host, const fs::ReadResult& read, const ConversionOptions& options) {
  FailureCause cause;
  cause.error = read.error;
  const char* key = msg::kOpenFailed;
  if (read.status == fs::ReadStatus::kNoMemory) key = msg::kNoMemory;
  if (read.status == fs::ReadStatus::kReadFailed) key = msg::kReadFailed;
  const std::string text = msg::Text(key, options.language);
  if (options.endAtUnusablePackage) {
    host.PackageUnusable(text, cause);
  } else {
    host.ShowWarningWithCause(text, cause);
  }
}

// A package read a window at a time: this much text is read at once.
constexpr std::size_t kReadWindow = std::size_t{1} << 20;

// A package opened to be read in pieces, its first window read, so that
// one that cannot be read is said before anything is made of it.
struct OpenedPackage {
  std::unique_ptr<fs::InputFile> file;
  std::unique_ptr<PackageReader> reader;  // after the file: it goes first
};

bool OpenPackage(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                 const ConversionOptions& options, OpenedPackage& package) {
  const fs::ReadResult opened = files.Open(packagePath, package.file);
  if (!opened.ok()) {
    WarnRead(host, opened, options);
    return false;
  }
  package.reader = std::make_unique<PackageReader>(*package.file, kReadWindow);
  if (package.reader->Start()) return true;
  const fs::Error error = package.reader->error();
  WarnRead(
      host,
      {error == fs::Errors::kNoMemory ? fs::ReadStatus::kNoMemory : fs::ReadStatus::kReadFailed,
       error},
      options);
  return false;
}

}  // namespace

bool LoadPackage(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                 fs::FileContents& package, msg::Language language) {
  const fs::ReadResult read = files.Load(packagePath, package);
  if (read.ok()) return true;
  ConversionOptions options;
  options.language = language;
  WarnRead(host, read, options);
  return false;
}

void ExtractPackage(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                    const std::string& outputFolder, const ConversionOptions& options) {
  OpenedPackage package;
  if (!OpenPackage(host, files, packagePath, options, package)) return;
  NameSet written(files.Names());
  Run run{host, files, options};
  ExtractRecords(run, *package.reader, kDecodeChunk, outputFolder, written);
}

namespace {

// `made`: the names the run has given files so far; renames add theirs.
void RenameAll(Run& run, const std::string& outputFolder, NameSet& made) {
  ConversionHost& host = run.host;
  fs::FileSystem& files = run.files;
  const std::string listPath = outputFolder + msg::kNameListFile;
  host.AppendLog(run.Say(msg::kNameList) + listPath, LogKind::kInfo);
  fs::FileContents list;
  const fs::ReadResult read = files.LoadBelow(outputFolder, msg::kNameListFile, list);
  FailureCause listCause;
  if (!read.ok())
    listCause = CauseBelow(files, read.error, outputFolder, msg::kNameListFile, run.folderError);
  switch (read.status) {
    case fs::ReadStatus::kOk:
      break;
    case fs::ReadStatus::kNoMemory:
      host.ShowWarningWithCause(run.Say(msg::kNoMemory), listCause);
      return;
    case fs::ReadStatus::kOpenFailed:
    case fs::ReadStatus::kReadFailed:
      host.ShowWarningWithCause(run.Say(msg::kOpenListFailed), listCause);
      return;
  }
  const fs::NameCase names = files.Names();
  for (const NamePair& pair : ReadNameList(list.data(), static_cast<std::size_t>(list.size()))) {
    if (Cancelled(run.options)) return;
    if (pair.fileName.empty()) continue;
    const std::optional<std::string> source = SafeRelativePath(pair.fileName);
    if (!source) {
      host.AppendLog(run.Say(msg::kUnsafeName) + ShowableName(pair.fileName), LogKind::kFailure);
      continue;
    }
    RenameOutcome outcome;
    outcome.from = *source;
    outcome.displayName = pair.displayName;
    const std::string target = GifFileName(pair.displayName);
    const std::optional<std::string> relativeTarget = SafeRelativePath(target);
    if (!relativeTarget) {
      host.AppendLog(run.Say(msg::kUnsafeName) + ShowableName(target), LogKind::kFailure);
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
      if (fs::IsNameTaken(cause.error) && !made.Has(targetKey) && !files.IsDirectory(to)) {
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
      made.Remove(NameKey(*source, names));
      made.Add(targetKey);
    } else {
      host.AppendFailure((run.Say(msg::kRenameFailed) + from).append(" -> ").append(to), cause);
      outcome.kind = RenameOutcome::Kind::kFailed;
    }
    host.RenameDone(outcome);
  }
}

void RenameListed(Run& run, const std::string& outputFolder, NameSet& made) {
  WithinMemory(run, [&] { RenameAll(run, outputFolder, made); });
}

}  // namespace

void RenameFromList(ConversionHost& host, fs::FileSystem& files, const std::string& outputFolder,
                    const ConversionOptions& options) {
  NameSet made(files.Names());
  Run run{host, files, options};
  RenameListed(run, outputFolder, made);
}

namespace {

// The run after the package was opened (`reader` null: it could not be,
// and the warning is shown).
void RunOnPackage(Run& run, PackageReader* reader, std::size_t bufferSize,
                  const std::string& outputFolder) {
  NameSet made(run.files.Names());
  if (reader != nullptr) {
    // A file of no record (a text, a picture) is no package: a host that
    // asked to end there makes no folder for it.
    if (run.options.endAtUnusablePackage && !reader->HasRecord()) {
      FailureCause cause;
      cause.error = reader->error();
      run.host.PackageUnusable(run.Say(reader->error() != 0 ? msg::kReadFailed : msg::kNotAPackage),
                               cause);
      return;
    }
    run.folderError = MakeFolderTree(run.files, outputFolder);
    if (run.options.endAtUnusableFolder) {
      FailureCause cause;
      cause.error = run.folderError != 0 ? run.folderError : run.files.CheckDirectory(outputFolder);
      if (cause.error != 0) {
        run.host.FolderUnusable(run.Say(msg::kFolderNotMade) + outputFolder, cause);
        return;
      }
    }
    ExtractRecords(run, *reader, bufferSize, outputFolder, made);
  }
  if (Cancelled(run.options) || run.folderUnusable) return;
  RenameListed(run, outputFolder, made);
  if (Cancelled(run.options)) return;
  run.host.AppendLog(run.Say(msg::kConversionDone), LogKind::kInfo);
  run.host.AppendLog(run.Say(msg::kTargetFolder) + outputFolder, LogKind::kInfo);
}

// Tests both inputs and logs the folder's line; false when the run ends there.
bool StartRun(ConversionHost& host, const std::string& packagePath, std::string& outputFolder,
              msg::Language language) {
  if (packagePath.empty()) {
    host.ShowWarning(msg::Text(msg::kChoosePackage, language));
    return false;
  }
  if (outputFolder.empty()) {
    host.ShowWarning(msg::Text(msg::kFolderEmpty, language));
    return false;
  }
  if (outputFolder.back() != fs::kSeparator) outputFolder += fs::kSeparator;
  host.AppendLog(outputFolder, LogKind::kInfo);
  return true;
}

}  // namespace

void RunConversion(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                   std::string& outputFolder, const ConversionOptions& options) {
  if (!StartRun(host, packagePath, outputFolder, options.language)) return;
  // The package is opened before the folder is made, so that one that
  // cannot be read leaves no empty folder behind. Its warning still comes
  // where extraction shows it: after the folder's line.
  OpenedPackage package;
  const bool opened = OpenPackage(host, files, packagePath, options, package);
  if (!opened && options.endAtUnusablePackage) return;
  Run run{host, files, options};
  RunOnPackage(run, opened ? package.reader.get() : nullptr, kDecodeChunk, outputFolder);
}

void RunConversion(ConversionHost& host, fs::FileSystem& files, const std::string& packagePath,
                   const char* packageData, std::size_t packageSize, std::string& outputFolder,
                   const ConversionOptions& options) {
  if (!StartRun(host, packagePath, outputFolder, options.language)) return;
  if (packageData == nullptr) host.ShowWarning(msg::Text(msg::kNoMemory, options.language));
  Run run{host, files, options};
  PackageReader reader(packageData, packageData != nullptr ? packageSize : 0);
  RunOnPackage(run, packageData != nullptr ? &reader : nullptr, DecodeBufferSize(packageSize),
               outputFolder);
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
