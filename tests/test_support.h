// Real files in temporary folders, and a host that records what a run says.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base64_reference.h"
#include "conversion/conversion.h"
#include "conversion/file_system.h"
#include "conversion/file_system_system.h"

namespace dovurur::testing {

namespace stdfs = std::filesystem;

// A run's log lines or warnings, or a folder's entries, as the tests compare them.
using Lines = std::vector<std::string>;

// The system's own files, as the programs write them.
inline fs::FileSystem& Disk() {
  static fs::SystemFileSystem disk;
  return disk;
}

inline std::string U8(const stdfs::path& p) { return p.u8string(); }
inline stdfs::path P(const std::string& utf8) { return stdfs::u8path(utf8); }

// A fresh folder that is removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    for (;;) {
      path_ = stdfs::temp_directory_path() / ("dovurur-test-" + std::to_string(rd()));
      std::error_code ec;
      if (stdfs::create_directory(path_, ec)) break;
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    stdfs::permissions(path_, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    stdfs::remove_all(path_, ec);
  }
  const stdfs::path& path() const { return path_; }
  // The folder as a run takes it, ending with the platform separator.
  std::string Folder() const { return U8(path_) + fs::kSeparator; }
  std::string operator/(const std::string& name) const { return U8(path_ / P(name)); }

 private:
  stdfs::path path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(P(path), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(P(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  std::error_code ec;
  return stdfs::exists(P(path), ec);
}

// Every entry below a folder, relative, with "/" between parts, sorted.
inline std::vector<std::string> ListTree(const stdfs::path& root) {
  std::vector<std::string> out;
  for (auto& e : stdfs::recursive_directory_iterator(root)) {
    out.push_back(stdfs::relative(e.path(), root).generic_u8string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string Record(const std::string& name, const std::string& base64) {
  return "<file filename=\"" + name + "\">" + base64 + "</file>\r\n";
}

inline std::string Encode(const std::string& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                 (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += "=";
  }
  return out;
}

struct Logged {
  std::string line;
  LogKind kind;
};

class RecordingHost : public ConversionHost {
 public:
  void AppendLog(const std::string& line, LogKind kind) override { log.push_back({line, kind}); }
  void ShowWarning(const std::string& text) override { warnings.push_back(text); }
  void AppendFailure(const std::string& line, const FailureCause& cause) override {
    AppendLog(line, LogKind::kFailure);
    causes.push_back(cause);
  }
  void ShowWarningWithCause(const std::string& text, const FailureCause& cause) override {
    ShowWarning(text);
    causes.push_back(cause);
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (auto& l : log) out.push_back(l.line);
    return out;
  }
  std::vector<Logged> log;
  std::vector<std::string> warnings;
  std::vector<FailureCause> causes;  // of the reports that came with one, in order
};

}  // namespace dovurur::testing
