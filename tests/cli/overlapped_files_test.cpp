// The command line's files read ahead and written behind on threads of
// their own: the run sees the same bytes and the same failures, in the same
// order, as on the seam below.
#include "cli/overlapped_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/conversion.h"
#include "fault_table.h"
#include "test_support.h"

namespace dovurur::cli {
namespace {

using namespace dovurur::testing;

// A file read in pieces of given sizes, then ending or failing.
class ScriptedInput final : public fs::InputFile {
 public:
  ScriptedInput(std::string bytes, std::vector<std::size_t> pieces, fs::Error end)
      : bytes_(std::move(bytes)), pieces_(std::move(pieces)), end_(end) {}

  fs::Error Read(char* out, std::size_t room, std::size_t& got) override {
    got = 0;
    if (next_ == pieces_.size()) return end_;
    got = std::min(room, pieces_[next_]);
    std::memcpy(out, bytes_.data() + at_, got);
    at_ += got;
    pieces_[next_] -= got;
    if (pieces_[next_] == 0) ++next_;
    return 0;
  }
  bool OnDisk() const override { return true; }

 private:
  std::string bytes_;
  std::vector<std::size_t> pieces_;
  std::size_t next_ = 0;
  std::size_t at_ = 0;
  fs::Error end_;
};

// Work ahead that notes a piece's bytes as they are.
struct Copy final : fs::PieceNotes {
  std::string bytes;
};
class CopyWork final : public fs::PieceWork {
 public:
  std::unique_ptr<fs::PieceNotes> NewNotes() const override { return std::make_unique<Copy>(); }
  void Note(const char* bytes, std::size_t size, fs::PieceNotes& notes) const override {
    static_cast<Copy&>(notes).bytes.assign(bytes, size);
  }
};

// Reads with Read and Lend in turn, `room` at a time, to the end or a
// failure (said by every call after it too). Where the file has notes on
// what it lent, they must be on those bytes; `noted` counts those lends.
std::string ReadAll(fs::InputFile& file, std::size_t room, fs::Error& error, int& noted) {
  std::string out;
  std::vector<char> buffer(room);
  noted = 0;
  for (int call = 0;; ++call) {
    std::size_t got = 0;
    if (call % 3 == 2 && file.Lends()) {
      const char* data = nullptr;
      error = file.Lend(data, got);
      const std::string lent = data == nullptr ? "" : std::string(data, got);
      out.append(lent);
      if (const fs::PieceNotes* notes = file.Notes()) {
        ++noted;
        EXPECT_TRUE(static_cast<const Copy*>(notes)->bytes == lent);
      }
    } else {
      error = file.Read(buffer.data(), room, got);
      out.append(buffer.data(), got);
    }
    if (error != 0 || got == 0) break;
  }
  std::size_t got = 1;
  EXPECT_EQ(file.Read(buffer.data(), room, got), error);
  EXPECT_EQ(got, 0u);
  return out;
}

TEST(ReadAhead, GivesTheFilesBytesThenItsEndOrFailure) {
  std::string bytes(5 * kReadAheadPiece + 12345, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 4093);
  const std::size_t whole = bytes.size();
  const struct {
    const char* name;
    std::vector<std::size_t> pieces;
    std::size_t room;
    fs::Error end;
    bool behind;  // a file is written behind meanwhile
    int noted;    // lends with notes, at least
  } cases[] = {
      {"whole pieces", {whole}, kReadAheadPiece, 0, false, 1},
      {"small reads", {whole}, 4096, 0, false, 0},
      {"short pieces", {1, 7, 65536, 3, whole - 65547}, 100000, 0, false, 0},
      {"changed while read", {whole / 2, whole / 2}, 65536, fs::kChangedWhileRead, false, 0},
      {"an error first", {}, 65536, fs::Errors::kIo, false, 0},
      {"while a file is written behind", {whole}, 65536, fs::Errors::kIo, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> behind{c.behind ? 1 : 0};
    std::unique_ptr<fs::InputFile> file = std::make_unique<ScriptedInput>(bytes, c.pieces, c.end);
    ReadAhead(file, behind);
    const CopyWork work;
    file->WorkAhead(&work);
    fs::Error error = 0;
    int noted = 0;
    const std::string read = ReadAll(*file, c.room, error, noted);
    file->WorkAhead(nullptr);
    EXPECT_GE(noted, c.noted);
    std::size_t given = 0;
    for (std::size_t piece : c.pieces) given += piece;
    EXPECT_EQ(read.size(), given);
    EXPECT_TRUE(read == bytes.substr(0, given));
    EXPECT_EQ(error, c.end);
  }
}

// Records what reaches it, and fails the chosen write.
class RecordingOutput final : public fs::OutputFile {
 public:
  RecordingOutput(std::string& bytes, std::size_t failAt, bool& committed)
      : bytes_(bytes), failAt_(failAt), committed_(committed) {}
  fs::Error Write(const void* data, std::size_t size) override {
    if (++writes_ == failAt_) return fs::Errors::kNoSpace;
    bytes_.append(static_cast<const char*>(data), size);
    return 0;
  }
  fs::Error Commit() override {
    committed_ = true;
    return 0;
  }

 private:
  std::string& bytes_;
  std::size_t failAt_;
  bool& committed_;
  std::size_t writes_ = 0;
};

TEST(WriteBehind, WritesInOrderAndSaysAFailureByCommit) {
  for (std::size_t failAt : {0, 1, 3, 9}) {
    SCOPED_TRACE("write " + std::to_string(failAt) + " fails");
    std::string written;
    bool committed = false;
    std::atomic<int> behind{0};
    std::unique_ptr<fs::OutputFile> file =
        std::make_unique<RecordingOutput>(written, failAt, committed);
    WriteBehind(file, 100, behind);
    std::string given;
    fs::Error error = 0;
    for (int i = 0; i < 12 && error == 0; ++i) {
      const std::string piece(static_cast<std::size_t>(60 + i), static_cast<char>('a' + i));
      // Half the pieces are decoded into the room the file gives.
      unsigned char* room = i % 2 == 0 ? file->Room(piece.size()) : nullptr;
      if (room != nullptr) std::memcpy(room, piece.data(), piece.size());
      error = file->Write(room != nullptr ? static_cast<const void*>(room) : piece.data(),
                          piece.size());
      given += piece;
    }
    if (error == 0) error = file->Commit();
    EXPECT_EQ(behind.load(), failAt == 0 ? 0 : behind.load());
    file.reset();
    EXPECT_EQ(behind.load(), 0);
    if (failAt == 0) {
      EXPECT_EQ(error, 0);
      EXPECT_TRUE(committed);
      EXPECT_EQ(written, given);
    } else {
      EXPECT_EQ(error, fs::Errors::kNoSpace);
      EXPECT_FALSE(committed);
      EXPECT_EQ(given.compare(0, written.size(), written), 0) << "bytes out of order";
    }
  }
}

// Records what each record came to, damage included.
class OutcomeHost final : public RecordingHost {
 public:
  void RecordDone(const RecordOutcome& o) override {
    const RecordDamage& d = o.damage;
    outcomes.push_back(o.storedName + " " + std::to_string(static_cast<int>(o.kind)) + " " +
                       std::to_string(o.size) + " " + std::to_string(d.noEndTag) +
                       std::to_string(d.cutGroup) + std::to_string(d.nameCut) + " " +
                       std::to_string(d.foreignBytes));
  }
  std::vector<std::string> outcomes;
};

// A package of several pieces whose record ends, markers and stray "<" fall
// on the pieces' edges, and one piece with more "<" than a list takes.
std::string Straddling() {
  std::string p = "<?xml?><package>\r\n";
  int n = 0;
  auto open = [&] { p += "<file filename=\"r" + std::to_string(n++) + ".bin\">"; };
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto text = [&](std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
      p += alphabet[(i * 7 + static_cast<std::size_t>(n)) % 64];
  };
  auto close = [&] { p += "</file>\r\n"; };
  // Whole records, then one whose text runs to `at`.
  auto textTo = [&](std::size_t at) {
    while (p.size() + 6000 < at) {
      open();
      text(4000 + static_cast<std::size_t>(n) % 97);
      close();
    }
    open();
    text(at - p.size());
  };
  const std::size_t piece = kReadAheadPiece;
  textTo(piece - 3);  // an end tag across the first edge
  close();
  textTo(2 * piece - 5 - 9);  // a marker across the second
  close();
  textTo(3 * piece - 1);  // a stray "<" the third piece ends with
  p += '<';
  text(50);
  p += "<fil";  // and one a marker's start
  text(21);
  close();
  textTo(4 * piece + 100);
  p += std::string(20000, '<');  // more than a piece's notes list
  text(100);
  close();
  open();
  text(3001);
  close();
  p += "<file filename=\"cut";  // the package ends inside a name
  return p;
}

// Read ahead, a package gives the run what it gives read as it comes.
TEST(ReadAhead, ARunReadAheadIsTheRunReadAsItComes) {
  TempDir dir;
  const std::string package = dir / "p.ffl";
  WriteBytes(package, Straddling());
  const std::string folder = dir / "out";
  const auto convert = [&](fs::FileSystem& files, OutcomeHost& host) {
    std::error_code ec;
    stdfs::remove_all(P(folder), ec);
    std::string f = folder;
    RunConversion(host, files, package, f);
    return fault_table::TreeAt(P(folder));
  };
  OutcomeHost plain, ahead;
  const fault_table::Files plainFiles = convert(Disk(), plain);
  OverlappedFileSystem overlapped(Disk());
  const fault_table::Files aheadFiles = convert(overlapped, ahead);
  EXPECT_GT(plain.outcomes.size(), 1000u);
  EXPECT_EQ(ahead.outcomes, plain.outcomes);
  EXPECT_EQ(ahead.Lines(), plain.Lines());
  EXPECT_TRUE(aheadFiles == plainFiles);
}

// The whole fault table with the package read ahead, every file written
// behind, or finished on the finisher's thread: a failed read, write or
// close on another thread is said as on this one, for its own record.
TEST(OverlappedFiles, EachCallFailedInTurnIsReportedAndLeavesNoPartOfAFile) {
  fault_table::Run(
      [](fs::FileSystem& faulty) { return std::make_unique<OverlappedFileSystem>(faulty, 0, 0); });
  fault_table::Run(
      [](fs::FileSystem& faulty) { return std::make_unique<OverlappedFileSystem>(faulty); });
}

}  // namespace
}  // namespace dovurur::cli
