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
  Sandbox() {
    fs::memory::Clear();
    if (!fs::MakeDirectory(kRoot) || !fs::MakeDirectory(kRoot + "/run")) std::abort();
    Put(kRoot + "/sentinel", "parent");
    Put(kRoot + "/run/sentinel", "beside");
  }
  ~Sandbox() { fs::memory::Clear(); }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  std::string Work() const { return kRoot + "/run/"; }
  std::string Folder() const { return kRoot + "/run/out/"; }

  // Starts each input from an empty output folder.
  void Reset() { fs::memory::Remove(Folder()); }

  static void Put(const std::string& path, const std::string& bytes) {
    if (!fs::memory::PutFile(path, bytes)) std::abort();
  }
  static std::string Get(const std::string& path) {
    fs::FileContents contents;
    if (contents.Load(path) != fs::ReadStatus::kOk) return std::string();
    return std::string(contents.data(), static_cast<std::size_t>(contents.size()));
  }

  // The files below `folder`, relative, "/" between parts, sorted.
  static std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> out;
    for (const fs::memory::FileView& f : fs::memory::FilesBelow(folder)) out.push_back(f.path);
    return out;
  }

  // Aborts when anything outside the output folder differs from `allowed`
  // (names in the work folder beside the output folder).
  void CheckOutside(const std::set<std::string>& allowed) const {
    if (Get(kRoot + "/sentinel") != "parent" || Get(kRoot + "/run/sentinel") != "beside")
      std::abort();
    // Nothing above the sandbox, nor beside its two levels.
    std::set<std::string> files, folders;
    for (const fs::memory::FileView& f : fs::memory::FilesBelow("/")) files.insert(f.path);
    for (const std::string& f : fs::memory::FoldersBelow("/")) folders.insert(f);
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
};

class QuietHost : public ConversionHost {
 public:
  void AppendLog(const std::string& line, LogKind kind) override { lines.emplace_back(line, kind); }
  void ShowWarning(const std::string&) override {}
  std::vector<std::pair<std::string, LogKind>> lines;
};

}  // namespace dovurur::fuzzing
