#include "conversion/arriving_package.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/messages.h"
#include "test_support.h"

namespace dovurur {
namespace {

using namespace testing;

std::string Bytes(std::size_t n, unsigned seed) {
  std::string out(n, '\0');
  unsigned x = seed;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return out;
}

// A run's lines with its folder written as "F/", so that two folders compare.
Lines Relative(const Lines& lines, const std::string& folder) {
  Lines out;
  for (std::string line : lines) {
    for (std::size_t at; (at = line.find(folder)) != std::string::npos;)
      line.replace(at, folder.size(), "F/");
    out.push_back(line);
  }
  return out;
}

struct Result {
  Lines lines;
  Lines warnings;
  Lines tree;
  std::vector<std::string> contents;
  std::size_t decodedAhead = 0;
};

Result Collect(const RecordingHost& host, const std::string& folder, const TempDir& dir,
               const std::string& name) {
  Result r;
  r.lines = Relative(host.Lines(), folder);
  r.warnings = host.warnings;
  if (testing::Exists(dir / name)) {
    r.tree = ListTree(testing::P(dir / name));
    for (const std::string& f : r.tree) r.contents.push_back(ReadBytes(dir / (name + "/" + f)));
  }
  return r;
}

// The package read from a file, as the other hosts run it.
Result RunFromFile(const TempDir& dir, const std::string& package) {
  WriteBytes(dir / "whole.ffl", package);
  RecordingHost host;
  std::string folder = dir / "whole";
  RunConversion(host, testing::Disk(), dir / "whole.ffl", folder);
  return Collect(host, folder, dir, "whole");
}

// The package arriving `step` bytes at a time, decoded ahead, then run.
Result RunArriving(const TempDir& dir, const std::string& package, std::size_t step) {
  std::string memory(package.size(), '\0');
  ArrivingPackage arriving(memory.data(), memory.size());
  for (std::size_t at = 0; at < package.size();) {
    std::size_t n = std::min(step, package.size() - at);
    memory.replace(at, n, package, at, n);
    at += n;
    arriving.Arrived(at);
  }
  ConversionOptions options;
  options.decodedStart = arriving.Start();
  RecordingHost host;
  std::string folder = dir / "fed";
  RunConversion(host, testing::Disk(), "fed.ffl", memory.data(), memory.size(), folder, options);
  Result r = Collect(host, folder, dir, "fed");
  r.decodedAhead = options.decodedStart ? options.decodedStart->size : 0;
  return r;
}

struct Case {
  const char* what;
  std::string package;
  std::size_t ahead;  // at least this many bytes decoded ahead
  // At most this many: nothing past what ends the record's text.
  std::size_t most = static_cast<std::size_t>(-1);
  std::size_t split = 0;  // a chunk size that splits what ends the text, if any
};

std::vector<Case> Cases() {
  const std::string big = Bytes((3 << 20) + 1, 1);  // its text ends in "=="
  const std::string text = Encode(big);
  const std::string unpadded = Encode(big.substr(0, 3 << 20));
  const std::string list =
      "<List><Item Name=\"\xE5\x9B\xBE\" FileName=\"big.bin\"/>"
      "<Item Name=\"s\" FileName=\"s0\"/></List>";
  std::string smalls;
  for (int i = 0; i < 40; ++i)
    smalls += Record("s" + std::to_string(i), Encode(Bytes(4096 + i, i)));
  const std::size_t half = text.size() / 2 / 4 * 4;
  return {
      {"one record", "<x>" + Record("big.bin", text), 2 << 20},
      {"no end tag", "<file filename=\"big.bin\">" + text, 2 << 20},
      // (No padding before the marker: it would stop decoding ahead by itself.)
      {"no end tag, then another record",
       "<file filename=\"big.bin\">" + unpadded + Record("after", text.substr(0, 4096)), 2 << 20,
       3 << 20, 25 + unpadded.size() + 14},
      {"name list and small records around it",
       smalls + Record("big.bin", text) + smalls.substr(0, 9000) + Record("list.xml", Encode(list)),
       2 << 20},
      {"a marker, quotes and \"=\" inside the text",
       Record("big.bin", text.substr(0, half) + "<file filename=\"b\">" + text.substr(half)),
       1 << 20, half / 4 * 3},
      {"a \"<\" that ends nothing inside the text",
       Record("big.bin", text.substr(0, half) + "<fil" + text.substr(half)), 1 << 20},
      {"\"=\" in the middle",
       Record("big.bin", text.substr(0, half + 2) + "==" + text.substr(half + 2)), 1 << 20},
      {"wrapped lines", Record("big.bin", testing::Wrap(text)), 0},
      {"an unsafe name", Record("../big.bin", text) + Record("ok", "QUJD"), 2 << 20},
      {"a name cut short by the end", "<file filename=\"big.bin", 0},
  };
}

TEST(ArrivingPackage, TheRunGivesWhatItGivesOnTheWholeFileAtEveryChunkSize) {
  for (const Case& c : Cases()) {
    TempDir dir;
    const Result whole = RunFromFile(dir, c.package);
    std::vector<std::size_t> steps = {65536, 1000003, 4093, c.package.size()};
    if (c.split != 0) steps.push_back(c.split);
    for (std::size_t step : steps) {
      SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(step));
      const Result fed = RunArriving(dir, c.package, step);
      EXPECT_EQ(fed.lines, whole.lines);
      EXPECT_EQ(fed.warnings, whole.warnings);
      EXPECT_EQ(fed.tree, whole.tree);
      EXPECT_TRUE(fed.contents == whole.contents);
      // Ahead only while the package arrives in parts.
      if (step < c.package.size()) {
        EXPECT_GE(fed.decodedAhead, c.ahead);
      }
      EXPECT_LE(fed.decodedAhead, c.most);
      std::error_code ec;
      testing::stdfs::remove_all(testing::P(dir / "fed"), ec);
    }
  }
}

// How far the text is known to hold no "<": to its end tag when it holds
// none, else to its first one, at whatever chunk size it arrived.
TEST(ArrivingPackage, TheTextIsCleanUpToItsFirstLessThanSign) {
  const std::string text = Encode(Bytes(3 << 20, 2));
  const std::size_t half = text.size() / 2 / 4 * 4;
  const std::string head = "<file filename=\"big.bin\">";
  struct CleanCase {
    const char* what;
    std::string package;
    std::size_t clean;  // from the package's start
    std::vector<std::size_t> steps;
  };
  const std::vector<std::size_t> steps = {65536, 4093, 1000003};
  const CleanCase cases[] = {
      {"a clean text", Record("big.bin", text), head.size() + text.size(), steps},
      {"a stray \"<\"", Record("big.bin", text.substr(0, half) + "<" + text.substr(half)),
       head.size() + half, steps},
      {"a marker", Record("big.bin", text.substr(0, half) + head + text.substr(half)),
       head.size() + half, steps},
      // The first chunk ends inside "</file>".
      {"an end tag in two chunks",
       Record("big.bin", text),
       head.size() + text.size(),
       {head.size() + text.size() + 3}},
  };
  for (const CleanCase& c : cases) {
    ASSERT_EQ(c.package.compare(0, head.size(), head), 0) << c.what;
    for (std::size_t step : c.steps) {
      SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(step));
      std::string memory(c.package.size(), '\0');
      ArrivingPackage arriving(memory.data(), memory.size());
      for (std::size_t at = 0; at < c.package.size();) {
        const std::size_t n = std::min(step, c.package.size() - at);
        memory.replace(at, n, c.package, at, n);
        at += n;
        arriving.Arrived(at);
      }
      ASSERT_NE(arriving.Start(), nullptr);
      EXPECT_EQ(arriving.Start()->text, memory.data() + head.size());
      EXPECT_EQ(arriving.Start()->clean - memory.data(), static_cast<std::ptrdiff_t>(c.clean));
    }
  }
}

TEST(ArrivingPackage, APackageWithoutMemoryWarnsAsTheOtherHostsDo) {
  TempDir dir;
  RecordingHost host;
  std::string folder = dir / "out";
  RunConversion(host, testing::Disk(), "p.ffl", nullptr, 0, folder);
  // As for a package that did not fit in memory: the name list is then missing too.
  EXPECT_EQ(host.warnings, (Lines{msg::kNoMemory, msg::kOpenListFailed}));
  EXPECT_FALSE(testing::Exists(dir / "out"));
}

}  // namespace
}  // namespace dovurur
