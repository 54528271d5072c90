// What a conversion into an empty folder does with each record of a
// package, and the name rules the conversion follows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/damage.h"
#include "conversion/file_system.h"
#include "conversion/file_system_memory.h"
#include "conversion/messages.h"

namespace dovurur {

// A stored name or a name-list value as a path below the output folder
// (platform separators), or nothing when IsSafeName refuses it.
std::optional<std::string> SafeRelativePath(const std::string& name);

// The file name a display name gives: the display name with ".gif" appended.
std::string GifFileName(const std::string& displayName);

// A relative path as the file system tells names apart: two paths with the
// same key name the same file.
std::string NameKey(const std::string& relative, fs::NameCase names = fs::kNameCase);

// The folders a relative path needs below the output folder, outermost first.
std::vector<std::string> FoldersFor(const std::string& relative);

struct PlannedRecord {
  std::string storedName;       // UTF-8, converted with the code page
  std::uint64_t size = 0;       // bytes the Base64 text decodes to
  bool refused = false;         // the stored name is refused: nothing is written
  bool failed = false;          // writing the file failed (a name the system refuses)
  std::string displayName;      // the Name that renamed the file, else the first that named it
  bool displayRefused = false;  // GifFileName(displayName) is refused
  bool renameFailed = false;    // a rename of its file failed
  RecordDamage damage;          // what the lenient reading passed over
  // Where the record's bytes end up, relative to the folder (platform
  // separators, folder names as the disk keeps them); empty when they end
  // up nowhere: refused, not writable, or replaced by a later record.
  std::string finalName;
};

struct PlanOptions {
  unsigned codePage = 0;  // 0: the platform default
  // The file system the conversion would write to: what names it takes,
  // and how it compares them.
  fs::NameRules rules = fs::NameRules::System();
  // The folder the conversion would make, as the user gave it: a path's
  // length counts it.
  std::string outputFolder = "out";
  const std::atomic<bool>* cancel = nullptr;
  // The language of the reports.
  msg::Language language = msg::Language::kChinese;
};

class ConversionHost;

// Every record in package order, as a conversion into an empty folder
// leaves it: the conversion itself, run on a dry tree that keeps sizes and
// no bytes. Its reports go to `host`, as the conversion's would.
std::vector<PlannedRecord> PlanConversion(ConversionHost& host, const std::string& packagePath,
                                          const char* data, std::size_t size,
                                          const PlanOptions& options = {});
// The same with no reports.
std::vector<PlannedRecord> PlanConversion(const char* data, std::size_t size,
                                          const PlanOptions& options = {});

}  // namespace dovurur
