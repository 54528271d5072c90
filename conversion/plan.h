// What a conversion into an empty folder does with each record of a
// package, worked out from the package's bytes alone. The conversion
// itself acts on the disk with the same two name rules below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/file_system.h"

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
  std::string displayName;      // the Name that renamed the file, else the first that named it
  bool displayRefused = false;  // GifFileName(displayName) is refused
  // Where the record's bytes end up, relative to the folder (platform
  // separators, folder names as the disk keeps them); empty when they end
  // up nowhere: refused, not writable, or replaced by a later record.
  std::string finalName;
};

struct PlanOptions {
  unsigned codePage = 0;  // 0: the platform default
  // How the folder's file system compares names. Ignoring case, the plan
  // follows Windows: a folder keeps the spelling it was made with when a
  // later name differs in case only; a file written again, or renamed in
  // case only, takes the new spelling. Letters compared: Latin, Greek,
  // Cyrillic.
  fs::NameCase names = fs::kNameCase;
};

// Every record in package order. The name list is what extraction leaves in
// the folder's list.xml; its pairs act in list order on the files then there.
std::vector<PlannedRecord> PlanConversion(const char* data, std::size_t size,
                                          const PlanOptions& options = {});

}  // namespace dovurur
