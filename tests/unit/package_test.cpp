#include "conversion/package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "piece_file.h"

namespace dovurur {
namespace {

using namespace std::string_literals;

using Records = std::vector<std::pair<std::string, std::string>>;  // name, text

// Copies each name and text from the pointer and size pairs the scanner fills in r, until Next
// returns false; a package with no record gives an empty list.
Records Scan(const std::string& package) {
  Records out;
  PackageScanner scanner(package.data(), package.size());
  PackageRecord r;
  while (scanner.Next(r))
    out.emplace_back(std::string(r.name, r.nameSize), std::string(r.text, r.textSize));
  return out;
}

// One scanning case: a label printed on failure, the package bytes, and the records expected from
// them in order.
struct Case {
  const char* what;
  std::string package;
  Records records;
};

// Records without end tags, one after another, and one end tag at the very end.
Case Chain(int count) {
  // Texts cycle through lengths 4, 8, 12, 16 and 20 (QUJD plus i % 5 groups of four), and every
  // text keeps its trailing CRLF, whether the next marker or the final end tag ends it.
  Case c{"a long chain without end tags, one end tag at the very end", "", {}};
  for (int i = 0; i < count; ++i) {
    const std::string name = "r" + std::to_string(i);
    const std::string text =
        "QUJD" + std::string(static_cast<std::size_t>(i % 5) * 4, 'A') + "\r\n";
    c.package += "<file filename=\"" + name + "\">" + text;
    c.records.emplace_back(name, text);
  }
  c.package += "</file>";
  return c;
}

TEST(PackageScanner, ATextEndsAtItsEndTagOrAtTheNextMarker) {
  // Packages written with the s suffix keep their NUL bytes, which a plain char literal would cut
  // at the first NUL.
  const Case cases[] = {
      {"end tags",
       "<file filename=\"a\">QUJD</file>\r\n<file filename=\"b\">QUI=</file>",
       {{"a", "QUJD"}, {"b", "QUI="}}},
      {"a record without end tag, then another",
       "<file filename=\"a\">QUJD\r\n<file filename=\"b\">QUI=</file>",
       {{"a", "QUJD\r\n"}, {"b", "QUI="}}},
      {"a chain without end tags, one end tag at the very end",
       "<file filename=\"a\">QUE=<file filename=\"b\">QUI=<file filename=\"c\">QUM=</file>",
       {{"a", "QUE="}, {"b", "QUI="}, {"c", "QUM="}}},
      {"a marker inside a text ends it",
       "<file filename=\"a\">QU<file filename=\"b\">JD</file>",
       {{"a", "QU"}, {"b", "JD"}}},
      {"no end tag at all: the last text runs to the end",
       "<file filename=\"a\">QUJD<file filename=\"b\">QUI=",
       {{"a", "QUJD"}, {"b", "QUI="}}},
      {"a \"<\" that starts neither stays in the text",
       "<file filename=\"a\">QU<fil</fi <File filename=\"x\">JD</file>",
       {{"a", "QU<fil</fi <File filename=\"x\">JD"}}},
      {"a marker cut short by the end stays in the text",
       "<file filename=\"a\">QUJD<file filenam",
       {{"a", "QUJD<file filenam"}}},
      {"a marker inside a name is a part of the name",
       "<file filename=\"a<file filename=\">QUJD</file>",
       {{"a<file filename=", "QUJD"}}},
      {"names that begin with NUL are skipped, and no far quote is needed",
       "<file filename=X\0<file filename=X\0<file filename=\"a\">QUJD"s,
       {{"a", "QUJD"}}},
      Chain(1000),
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.package), c.records) << c.what;
}

// What a reader reports for one record: its name, its text joined from all pieces, whether an end
// tag closed it, and the head's nameCut flag.
struct Read {
  std::string name, text;
  bool endTag, nameCut;
  bool operator==(const Read& o) const {
    return name == o.name && text == o.text && endTag == o.endTag && nameCut == o.nameCut;
  }
};

// `peek`: each record is looked for first (HasRecord), as a host that
// wants to know a package holds any does before it makes a folder.
// A text decoded ahead must be the text decoded; `ahead` counts them.
std::vector<Read> ReadAll(PackageReader& reader, bool& endedInsideMarker, bool peek = false,
                          int* ahead = nullptr) {
  std::vector<Read> out;
  EXPECT_TRUE(reader.Start());
  RecordHead head;
  for (;;) {
    // HasRecord is asked twice to show that asking does not move the reader, and its answer must
    // agree with whether Next then finds a record.
    if (peek) {
      const bool has = reader.HasRecord();
      EXPECT_EQ(reader.HasRecord(), has);
      if (!reader.Next(head)) {
        EXPECT_FALSE(has);
        break;
      }
      EXPECT_TRUE(has);
    } else if (!reader.Next(head)) {
      break;
    }
    Read r{std::string(head.name, head.nameSize), "", false, head.nameCut};
    const char* piece;
    std::size_t size;
    bool last = false;
    // A text may come in several pieces; the loop also stops if Text returns false, and the
    // EXPECT_TRUE(last) after it reports that case.
    while (!last && reader.Text(piece, size, last)) {
      r.text.append(piece, size);
      DecodedText decoded;
      // Only the final piece is checked: when the reader has decoded it ahead, its bytes and its
      // foreign and cutGroup flaws must equal what Base64Decode and Base64FlawsOf give for the
      // same piece.
      if (last && reader.Ahead(piece, size, decoded)) {
        if (ahead != nullptr) ++*ahead;
        const std::vector<unsigned char> bytes = Base64Decode(piece, size);
        EXPECT_EQ(std::vector<unsigned char>(decoded.bytes, decoded.bytes + decoded.size), bytes);
        const Base64Flaws flaws = Base64FlawsOf(piece, size);
        EXPECT_EQ(decoded.flaws.foreign, flaws.foreign);
        EXPECT_EQ(decoded.flaws.cutGroup, flaws.cutGroup);
      }
    }
    EXPECT_TRUE(last);
    r.endTag = reader.EndTag();
    out.push_back(r);
  }
  // Whether the input ended inside a marker goes back through endedInsideMarker, so two readers of
  // one package can be compared.
  EXPECT_EQ(reader.error(), 0);
  endedInsideMarker = reader.EndedInsideMarker();
  return out;
}

// A package read from a file, through any window and any size of read,
// gives the records and the ending it gives whole in memory.
TEST(PackageReader, AFileReadInPiecesGivesWhatTheWholeGives) {
  // Edge packages: empty, a name holding NUL, markers cut at each point, an empty name, a record
  // with no text, and stray "<" characters and end tags.
  std::vector<std::string> packages = {
      "",
      "<file filename=\"a\">QUJD</file>\r\n<file filename=\"b\">QUI=</file>",
      "<file filename=\"a\">QU<fil</fi <File filename=\"x\">JD</file>",
      "<file filename=\"a\">QUJD<file filenam",
      "<file filename=\"a\">QUJD<file filename=",
      "<file filename=\"a\">QUJD<file filename=\"",
      "<file filename=\"ab\0cd\">QUJD</fi"s,
      "<file filename=X\0<file filename=X\0<file filename=\"a\">QUJD"s,
      "<file filename=\"\">QUJD<file filename=\"b",
      "<file filename=\"a\">",
      "<file filename=\"a\"",
      "junk<<<</file><file filename=\"a\">Q<<U</file></file><file filename=\"b\">",
  };
  std::string many;  // whole texts in most pieces, of every length mod 4
  // Record i holds the first i % 9 characters of QUJDRA==: for i = 13 that is QUJD, and for i = 17
  // the whole eight.
  for (int i = 0; i < 40; ++i)
    many += "<file filename=\"r" + std::to_string(i) + "\">" +
            std::string("QUJDRA==").substr(0, i % 9) + "</file>\r\n";
  packages.push_back(many);
  // Packages of the characters that matter, in every order a seed gives.
  std::mt19937 rng(3);
  const std::string atoms[] = {
      "<file filename=", "</file>", "\"", ">", "<", "QUJD", "=", "\0"s, "a", "\r\n", "<fi", "</f"};
  // Each random package has 0 to 23 atoms (rng() % 24), and the fixed seed makes every run build
  // the same 300 packages.
  for (int i = 0; i < 300; ++i) {
    std::string p;
    for (int n = static_cast<int>(rng() % 24); n > 0; --n) p += atoms[rng() % std::size(atoms)];
    packages.push_back(p);
  }
  int ahead = 0;  // texts decoded ahead
  for (const std::string& package : packages) {
    SCOPED_TRACE(::testing::PrintToString(package));
    PackageReader whole(package.data(), package.size());
    bool wholeEnded = false;
    // The whole-buffer reading is the expected result for every piecewise reading of the same
    // package below.
    const std::vector<Read> expected = ReadAll(whole, wholeEnded);
    for (std::size_t window : {1, 2, 7, 16, 17, 64}) {
      for (std::size_t piece : {std::size_t{1}, std::size_t{3}, window}) {
        testing::PieceFile file(package.data(), package.size(), piece);
        PackageReader reader(file, window);
        bool ended = false;
        ASSERT_EQ(ReadAll(reader, ended, piece == 3), expected)
            << "window " << window << ", reads of " << piece;
        ASSERT_EQ(ended, wholeEnded) << "window " << window << ", reads of " << piece;
      }
    }
    // Lent in pieces worked on ahead.
    for (std::size_t piece : {1, 5, 16, 40, 1 << 20}) {
      // The trailing true makes the file lend its pieces; pieces of 1 << 20 hold any of these
      // packages at once, and only the 5-byte ones peek.
      testing::PieceFile file(package.data(), package.size(), piece, true);
      PackageReader reader(file, 16);
      bool ended = false;
      ASSERT_EQ(ReadAll(reader, ended, piece == 5, &ahead), expected) << "lent pieces of " << piece;
      ASSERT_EQ(ended, wholeEnded) << "lent pieces of " << piece;
    }
  }
  // Over all packages more than 50 final texts must have been decoded ahead, so the Ahead
  // comparison in ReadAll does run.
  EXPECT_GT(ahead, 50);
}

// A read that fails stops the records there, and says why.
TEST(PackageReader, AReadThatFailsEndsTheTextUnfinished) {
  // Its first read hands over at most room bytes of a record whose text has no end, and every
  // later read fails with kIo.
  class Failing : public fs::InputFile {
   public:
    fs::Error Read(char* out, std::size_t room, std::size_t& got) override {
      const std::string bytes = "<file filename=\"a\">QUJDQUJD";
      if (done_) return fs::Errors::kIo;
      got = std::min(room, bytes.size());
      bytes.copy(out, got);
      done_ = true;
      return 0;
    }

   private:
    bool done_ = false;
  } file;
  PackageReader reader(file, 1024);
  ASSERT_TRUE(reader.Start());
  RecordHead head;
  ASSERT_TRUE(reader.Next(head));
  const char* piece;
  std::size_t size;
  bool last = true;
  // The first piece is the eight characters read so far, and it is not the last, because no end
  // tag or next marker has been seen.
  ASSERT_TRUE(reader.Text(piece, size, last));
  EXPECT_FALSE(last);
  EXPECT_EQ(std::string(piece, size), "QUJDQUJD");
  // The failed read ends the text unfinished: Text returns false, error() holds kIo, Next finds no
  // further record, and the failure is not counted as ending inside a marker.
  EXPECT_FALSE(reader.Text(piece, size, last));
  EXPECT_EQ(reader.error(), fs::Errors::kIo);
  EXPECT_FALSE(reader.Next(head));
  EXPECT_FALSE(reader.EndedInsideMarker());
}

}  // namespace
}  // namespace dovurur
