// A place on disk for a fuzzed run, with sentinels around it: after each
// input nothing outside the output folder may have changed.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "conversion/conversion.h"

namespace dovurur::fuzzing {

namespace stdfs = std::filesystem;

class Sandbox {
 public:
  Sandbox() {
    std::string base =
        stdfs::exists("/dev/shm") ? "/dev/shm" : stdfs::temp_directory_path().string();
    root_ = base + "/dovurur-fuzz-" + std::to_string(::getpid());
    stdfs::remove_all(root_);
    stdfs::create_directories(root_ + "/run");
    Put(root_ + "/sentinel", "parent");
    Put(root_ + "/run/sentinel", "beside");
  }
  ~Sandbox() {
    std::error_code ec;
    stdfs::remove_all(root_, ec);
  }

  std::string Work() const { return root_ + "/run/"; }
  std::string Folder() const { return root_ + "/run/out/"; }

  // Starts each input from an empty output folder.
  void Reset() {
    std::error_code ec;
    stdfs::remove_all(Folder(), ec);
  }

  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Aborts when anything outside the output folder differs from `allowed`.
  void CheckOutside(const std::set<std::string>& allowed) const {
    if (Get(root_ + "/sentinel") != "parent" || Get(root_ + "/run/sentinel") != "beside")
      std::abort();
    std::set<std::string> seen;
    for (auto& e : stdfs::directory_iterator(root_)) seen.insert(e.path().filename().string());
    if (seen != std::set<std::string>{"sentinel", "run"}) std::abort();
    seen.clear();
    for (auto& e : stdfs::directory_iterator(root_ + "/run"))
      seen.insert(e.path().filename().string());
    seen.erase("out");
    if (seen != allowed) std::abort();
  }

 private:
  std::string root_;
};

class QuietHost : public ConversionHost {
 public:
  void AppendLog(const std::string& line, LogKind kind) override { lines.emplace_back(line, kind); }
  void ShowWarning(const std::string&) override {}
  std::vector<std::pair<std::string, LogKind>> lines;
};

}  // namespace dovurur::fuzzing
