/*
 * Works out, without writing anything real, what a conversion would do with each record.
 * PlanConversion runs the ordinary conversion against a dry in-memory tree through PlanHost.
 * PlanHost passes every report on to the caller's host, and meanwhile builds one PlannedRecord per
 * record outcome. It matches later rename outcomes to records through the tree's file serials.
 * Finish, called once the run is over, reads back where each written file ended up.
 */
#include "conversion/plan.h"

#include <optional>

#include "conversion/conversion.h"
#include "conversion/file_system_memory.h"
#include "conversion/messages.h"
#include "conversion/safe_name.h"
#include "conversion/text.h"

namespace dovurur {

// Empty when IsSafeName rejects the name; otherwise the same name with platform separators.
std::optional<std::string> SafeRelativePath(const std::string& name) {
  if (!IsSafeName(name)) return std::nullopt;
  return ToPlatformSeparators(name);
}

// Two names that differ only in which stored-name separator they use, or only in case under
// kIgnoreCase, give the same key, because every separator becomes '/'.
std::string NameKey(const std::string& relative, fs::NameCase names) {
  std::string key = names == fs::NameCase::kIgnoreCase ? FoldCase(relative) : relative;
  for (char& c : key) {
    if (IsStoredNameSeparator(c)) c = '/';
  }
  return key;
}

std::string GifFileName(const std::string& displayName) { return displayName + ".gif"; }

// Every proper prefix ending just before a separator, shortest first: for "a", "b", "c" joined by
// kSeparator, it gives "a" and then "a" kSeparator "b". A name without a separator gives none.
std::vector<std::string> FoldersFor(const std::string& relative) {
  std::vector<std::string> folders;
  for (std::size_t i = relative.find(fs::kSeparator); i != std::string::npos;
       i = relative.find(fs::kSeparator, i + 1)) {
    folders.push_back(relative.substr(0, i));
  }
  return folders;
}

namespace {

// Keeps account of a run on a dry tree: each record, where its file is,
// what the name list made of it. Reports go on to the host given.
class PlanHost final : public ConversionHost {
 public:
  PlanHost(ConversionHost& host, fs::MemoryFileSystem& dry, const std::string& folder,
           std::vector<PlannedRecord>& records)
      : host_(host), dry_(dry), folder_(folder), records_(records) {}

  void AppendLog(const std::string& line, LogKind kind) override { host_.AppendLog(line, kind); }
  void ShowWarning(const std::string& text) override { host_.ShowWarning(text); }
  void AppendFailure(const std::string& line, const FailureCause& cause) override {
    host_.AppendFailure(line, cause);
  }
  void ShowWarningWithCause(const std::string& text, const FailureCause& cause) override {
    host_.ShowWarningWithCause(text, cause);
  }

  // Pushes to records_, renamed_ and named_ together, so that one index means the same record in
  // all three.
  void RecordDone(const RecordOutcome& outcome) override {
    PlannedRecord planned;
    planned.storedName = outcome.storedName;
    planned.size = outcome.size;
    planned.refused = outcome.kind == RecordOutcome::Kind::kRefused;
    planned.failed = outcome.kind == RecordOutcome::Kind::kFailed;
    planned.damage = outcome.damage;
    records_.push_back(std::move(planned));
    renamed_.push_back(false);
    named_.push_back(false);
    // The tree numbers files as they are committed: in record order.
    if (outcome.kind == RecordOutcome::Kind::kWritten) recordOfSerial_.push_back(outcome.index);
    host_.RecordDone(outcome);
  }

  void PackageCut() override { host_.PackageCut(); }

  void RenameDone(const RenameOutcome& outcome) override {
    const bool done = outcome.kind == RenameOutcome::Kind::kRenamed ||
                      outcome.kind == RenameOutcome::Kind::kAlreadyNamed;
    // A renamed file is found at its new path; for any other outcome the file is still at `from`.
    const std::optional<std::size_t> index =
        RecordAt(outcome.kind == RenameOutcome::Kind::kRenamed ? outcome.to : outcome.from);
    if (index) {
      PlannedRecord& record = records_[*index];
      if (done) {
        record.displayName = outcome.displayName;
        record.displayRefused = false;
        renamed_[*index] = true;
      } else if (!renamed_[*index] && !named_[*index]) {
        record.displayName = outcome.displayName;
        record.displayRefused = outcome.kind == RenameOutcome::Kind::kRefused;
      }
      if (outcome.kind == RenameOutcome::Kind::kFailed) record.renameFailed = true;
      named_[*index] = true;
    }
    host_.RenameDone(outcome);
  }

  // Each record ends up where its file is at the end, if it still has one.
  void Finish() {
    // A record whose file is gone keeps whatever finalName it had.
    for (const auto& file : dry_.FilesBelow(folder_)) {
      // Serials past the written records belong to files that no record produced.
      if (file.serial >= recordOfSerial_.size()) continue;
      std::string name = file.path;
      for (char& c : name) {
        if (c == '/') c = fs::kSeparator;
      }
      records_[recordOfSerial_[file.serial]].finalName = std::move(name);
    }
  }

 private:
  // Empty for a path with no file in the dry tree, or whose serial belongs to no written record.
  std::optional<std::size_t> RecordAt(const std::string& relative) const {
    const std::optional<std::size_t> serial = dry_.SerialAt(folder_ + relative);
    if (!serial || *serial >= recordOfSerial_.size()) return std::nullopt;
    return recordOfSerial_[*serial];
  }

  ConversionHost& host_;
  fs::MemoryFileSystem& dry_;
  // Held by reference: the caller's string must outlive this host, as PlanConversion's local
  // `folder` does.
  const std::string& folder_;
  std::vector<PlannedRecord>& records_;
  // Entry n is the record index of the nth file committed, since serials follow record order.
  std::vector<std::size_t> recordOfSerial_;
  std::vector<bool> renamed_;  // a pair of the list renamed the record's file
  std::vector<bool> named_;    // a pair of the list named it
};

// Drops every report.
class QuietHost final : public ConversionHost {
 public:
  void AppendLog(const std::string&, LogKind) override {}
  void ShowWarning(const std::string&) override {}
};

}  // namespace

std::vector<PlannedRecord> PlanConversion(ConversionHost& host, const std::string& packagePath,
                                          const char* data, std::size_t size,
                                          const PlanOptions& options) {
  fs::MemoryFileSystem::Options dryOptions;
  dryOptions.rules = options.rules;
  dryOptions.dry = true;
  // The dry tree keeps the bytes of the name-list file, unlike those of the other files it
  // records.
  dryOptions.keepBytesOf = msg::kNameListFile;
  fs::MemoryFileSystem dry(dryOptions);
  std::vector<PlannedRecord> records;
  std::string folder = options.outputFolder;
  PlanHost plan(host, dry, folder, records);
  ConversionOptions conversion;
  conversion.codePage = options.codePage;
  conversion.cancel = options.cancel;
  conversion.language = options.language;
  RunConversion(plan, dry, packagePath, data, size, folder, conversion);
  // Only after the run, so that every rename has already moved the files.
  plan.Finish();
  return records;
}

std::vector<PlannedRecord> PlanConversion(const char* data, std::size_t size,
                                          const PlanOptions& options) {
  QuietHost quiet;
  static const char kPackage[] = "package.ffl";
  // A null `data` is replaced by a non-null pointer; `size` is passed on unchanged.
  return PlanConversion(quiet, kPackage, data != nullptr ? data : kPackage, size, options);
}

}  // namespace dovurur
