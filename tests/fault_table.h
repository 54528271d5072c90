// Every call a run makes on a real disk, failed in turn with each error a
// disk gives: the run says so, leaves no part of a file under a name,
// touches nothing beside its folder, and does the rest of its work. The
// table runs on the seam a test puts around the failing one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/file_system_faulty.h"
#include "conversion/file_system_forwarding.h"
#include "conversion/messages.h"
#include "sample_package.h"
#include "test_support.h"

namespace dovurur::fault_table {

using namespace dovurur::testing;

using Files = std::map<std::string, std::string>;

// Every entry below a folder by its path with "/" between parts: a file's
// bytes, or a folder's "/".
inline Files TreeAt(const stdfs::path& root) {
  Files out;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().lexically_relative(root).generic_u8string();
    out[name] = it->is_directory() ? "/" : ReadBytes(U8(it->path()));
  }
  return out;
}

// What a run did with its records and its name list.
class CountingHost : public RecordingHost {
 public:
  void RecordDone(const RecordOutcome& o) override {
    if (o.kind == RecordOutcome::Kind::kWritten) ++written;
    if (o.kind == RecordOutcome::Kind::kFailed) ++failed;
  }
  void RenameDone(const RenameOutcome& o) override {
    if (o.kind == RenameOutcome::Kind::kRenamed) ++renamed;
  }
  bool Reported() const {
    return !warnings.empty() || std::any_of(log.begin(), log.end(), [](const Logged& l) {
      return l.kind == LogKind::kFailure;
    });
  }

  int written = 0, failed = 0, renamed = 0;
};

// A package converted into "parent/out", run after run, with a file beside
// the folder and one in the folder above it, which no run may touch.
struct Place {
  TempDir root;
  std::string parent = root / "parent";
  std::string package = parent + fs::kSeparator + "p.ffl";
  std::string folder = parent + fs::kSeparator + "out";

  explicit Place(const std::string& bytes) {
    stdfs::create_directory(P(parent));
    WriteBytes(package, bytes);
    WriteBytes(root / "above", "above");
    WriteBytes(parent + fs::kSeparator + "beside", "beside");
  }
  // Everything but the output folder.
  Files Outside() const {
    Files tree = TreeAt(root.path());
    for (auto it = tree.begin(); it != tree.end();)
      it = it->first.rfind("parent/out", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
  }
  // Into an output folder that is not there yet.
  void Convert(ConversionHost& host, fs::FileSystem& files) {
    std::error_code ec;
    stdfs::remove_all(P(folder), ec);
    std::string f = folder;
    RunConversion(host, files, package, f);
  }
};

inline std::string Sample() {
  return std::string(reinterpret_cast<const char*>(kSamplePackage), sizeof kSamplePackage);
}

// Display names that make subfolders with either slash, a stored name in a
// subfolder, a record of no bytes (no write at all) and the list last.
inline std::string Subfolders() {
  const std::string list =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<faces>\r\n"
      "  <face Name=\"sub/\xE7\xAC\x91\" FileName=\"a.dat\"/>\r\n"
      "  <face Name=\"sub\\\xE5\x93\xAD\" FileName=\"b.dat\"/>\r\n"
      "  <face Name=\"\xE6\x96\x87/\xE8\xAE\xB0\" FileName=\"notes/a.txt\"/>\r\n</faces>\r\n";
  return "<?xml?><package>\r\n" + Record("a.dat", Encode("GIF89a\x01\x02 laugh")) +
         Record("b.dat", Encode(std::string("GIF89a\0\xFF cry", 13))) +
         Record("notes/a.txt", Encode("a note\r\n")) + Record("empty", "") +
         Record("list.xml", Encode(list)) + "</package>";
}

// A record decoded and written in two pieces, so that a failed write leaves
// a whole piece and half the next before the file goes.
inline std::string TwoPieces() {
  std::string big(800000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  return Record("small", Encode("small")) + Record("big", Encode(big)) +
         Record("list.xml", Encode("<i Name=\"\xE5\xA4\xA7\" FileName=\"big\"/>")) +
         Record("last", Encode("last"));
}

// The seam a run is given, around the one that fails.
using Wrap = std::function<std::unique_ptr<fs::FileSystem>(fs::FileSystem& faulty)>;

inline void Run(const Wrap& wrap) {
  const std::vector<fs::Error> disk = {fs::Errors::kNoSpace, fs::Errors::kIo, fs::Errors::kDenied,
                                       fs::Errors::kNameTaken, fs::Errors::kNameTooLong};
  const struct {
    const char* name;
    std::string package;
    std::vector<fs::Error> errors;
  } packages[] = {
      {"the sample", Sample(), disk},
      {"subfolders", Subfolders(), disk},
      {"two pieces", TwoPieces(), {fs::Errors::kNoSpace}},
  };
  for (const auto& p : packages) {
    SCOPED_TRACE(p.name);
    Place place(p.package);
    const Files outside = place.Outside();
    // The run without a fault, and each record under its stored name.
    CountingHost cleanHost;
    fs::FaultyFileSystem counting(Disk(), 0, 0);
    place.Convert(cleanHost, *wrap(counting));
    ASSERT_FALSE(cleanHost.Reported()) << ::testing::PrintToString(cleanHost.Lines());
    const Files expected = TreeAt(P(place.folder));
    const std::size_t calls = counting.calls();
    ASSERT_GT(cleanHost.renamed, 0);
    TempDir storedDir;
    CountingHost storedHost;
    ExtractPackage(storedHost, Disk(), place.package, storedDir.Folder());
    const Files stored = TreeAt(storedDir.path());

    for (fs::Error error : p.errors) {
      for (std::size_t n = 1; n <= calls; ++n) {
        CountingHost host;
        fs::FaultyFileSystem faulty(Disk(), n, error);
        place.Convert(host, *wrap(faulty));
        ASSERT_TRUE(faulty.failed());
        const fs::FaultyFileSystem::Fault& fault = faulty.fault();
        SCOPED_TRACE(fault.call + " " + fault.path + " failed with " + std::to_string(error) +
                     " (call " + std::to_string(n) + ")");
        const Files files = TreeAt(P(place.folder));

        // Said, with the system's word for it, unless it cost nothing (a
        // folder looked for, then made anyway).
        if (files != expected) {
          EXPECT_TRUE(host.Reported());
        }
        if (host.Reported() && fault.call != "CheckDirectory") {
          EXPECT_TRUE(std::any_of(host.causes.begin(), host.causes.end(),
                                  [&](const FailureCause& c) { return c.error == error; }))
              << ::testing::PrintToString(host.Lines());
        }

        // Whole files only: each as the clean run left it, or, where a
        // rename failed, as its record holds it.
        for (const auto& file : files) {
          const Files& from = expected.count(file.first) != 0 ? expected : stored;
          const auto whole = from.find(file.first);
          if (whole == from.end()) {
            ADD_FAILURE() << "a file no clean run makes: " << file.first;
          } else {
            EXPECT_TRUE(file.second == whole->second)
                << file.first << " holds " << file.second.size() << " bytes of "
                << whole->second.size();
          }
        }
        EXPECT_EQ(place.Outside(), outside);

        // The run goes on to its end, and past the one call.
        const Lines lines = host.Lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], msg::kConversionDone);
        EXPECT_EQ(lines.back(), msg::kTargetFolder + place.folder + fs::kSeparator);
        if (fault.call == "Open") {
          EXPECT_EQ(host.warnings, (Lines{msg::kOpenFailed, msg::kOpenListFailed}));
          EXPECT_FALSE(Exists(place.folder));
          continue;
        }
        // The package could not be read on: what was written before stays,
        // nothing after it is written, and the read is said.
        if (fault.call == "Read") {
          ASSERT_FALSE(host.warnings.empty());
          EXPECT_EQ(host.warnings[0], msg::kReadFailed);
          if (!Exists(place.folder)) {
            EXPECT_EQ(host.warnings, (Lines{msg::kReadFailed, msg::kOpenListFailed}));
          }
          EXPECT_LE(host.written, cleanHost.written);
          continue;
        }
        // The file or the rename it cost is named.
        if (fault.call == "LoadBelow") {
          EXPECT_EQ(host.warnings, Lines{msg::kOpenListFailed});
        } else if (fault.call != "CheckDirectory" && fault.call != "MakeDirectory") {
          const std::string said =
              (fault.call == "RenameNoReplace" ? msg::kRenameFailed : msg::kWriteFailed) +
              fault.path;
          EXPECT_TRUE(std::any_of(host.log.begin(), host.log.end(), [&](const Logged& l) {
            return l.kind == LogKind::kFailure && l.line == said;
          })) << said;
        }
        // Each record is written or said to have failed.
        EXPECT_EQ(host.written + host.failed, cleanHost.written);
        EXPECT_GE(host.written, cleanHost.written - 1);
        // Without its list, no file is renamed.
        if (fault.path.find(msg::kNameListFile) == std::string::npos) {
          EXPECT_GE(host.renamed, cleanHost.renamed - 1);
        }
      }
    }
  }
}

}  // namespace dovurur::fault_table
