// A place for a fuzzed run, with sentinels around it: after each input
// nothing outside the output folder may have changed. It lies on the
// in-memory seam, so that a run costs what the core does, not the disk.
#pragma once

#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/file_system.h"
#include "conversion/file_system_memory.h"

namespace dovurur::fuzzing {

class Sandbox {
 public:
  Sandbox() : disk_(DiskOptions()) {
    if (disk_.MakeDirectory(kRoot) != 0 || disk_.MakeDirectory(kRoot + "/run") != 0) std::abort();
    Put(kRoot + "/sentinel", "parent");
    Put(kRoot + "/run/sentinel", "beside");
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::string Work() const { return kRoot + "/run/"; }
  std::string Folder() const { return kRoot + "/run/out/"; }

  // The sandbox's files, which take the names Linux takes.
  fs::MemoryFileSystem& disk() { return disk_; }
  static fs::MemoryFileSystem::Options DiskOptions() {
    fs::MemoryFileSystem::Options options;
    options.rules = fs::NameRules::Linux();
    return options;
  }

  // Starts each input from an empty output folder.
  void Reset() { disk_.Remove(Folder()); }

  void Put(const std::string& path, const std::string& bytes) {
    if (!disk_.PutFile(path, bytes)) std::abort();
  }
  std::string Get(const std::string& path) const {
    fs::FileContents contents;
    if (!const_cast<fs::MemoryFileSystem&>(disk_).Load(path, contents).ok()) return std::string();
    return std::string(contents.data(), static_cast<std::size_t>(contents.size()));
  }

  // The files below `folder`, relative, "/" between parts, sorted.
  std::vector<std::string> FilesBelow(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& f : disk_.FilesBelow(folder)) out.push_back(f.path);
    return out;
  }

  // Aborts when anything outside the output folder differs from `allowed`
  // (names in the work folder beside the output folder).
  void CheckOutside(const std::set<std::string>& allowed) const {
    if (Get(kRoot + "/sentinel") != "parent" || Get(kRoot + "/run/sentinel") != "beside")
      std::abort();
    // Nothing above the sandbox, nor beside its two levels.
    std::set<std::string> files, folders;
    for (const auto& f : disk_.FilesBelow("/")) files.insert(f.path);
    for (const std::string& f : disk_.FoldersBelow("/")) folders.insert(f);
    const std::string root = kRoot.substr(1), run = root + "/run/", out = run + "out";
    std::set<std::string> expectedFiles{root + "/sentinel"};
    for (const std::string& name : allowed) expectedFiles.insert(run + name);
    std::set<std::string> outside;
    for (const std::string& f : files) {
      if (f.compare(0, out.size() + 1, out + "/") != 0) outside.insert(f);
    }
    if (outside != expectedFiles) std::abort();
    for (const std::string& f : folders) {
      if (f != root && f != root + "/run" && f != out &&
          f.compare(0, out.size() + 1, out + "/") != 0)
        std::abort();
    }
  }

 private:
  inline static const std::string kRoot = "/fuzz";
  fs::MemoryFileSystem disk_;
};

class QuietHost : public ConversionHost {
 public:
  void AppendLog(const std::string& line, LogKind kind) override { lines.emplace_back(line, kind); }
  void ShowWarning(const std::string&) override {}
  void RecordDone(const RecordOutcome& outcome) override { outcomes.push_back(outcome); }
  std::vector<std::pair<std::string, LogKind>> lines;
  std::vector<RecordOutcome> outcomes;
};

}  // namespace dovurur::fuzzing
