// The record format of a package: the marker <file filename=, one byte
// skipped, the stored name up to a double quote, one byte skipped, then the
// Base64 text up to the end tag </file> or the next marker, whichever comes
// first (or the end of the package). Neither can stand inside Base64 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "conversion/base64/base64.h"
#include "conversion/file_system.h"

namespace dovurur {

// What starts a record.
inline constexpr char kMarker[] = "<file filename=";
inline constexpr std::size_t kMarkerSize = sizeof(kMarker) - 1;
// What ends a record's text, unless the next marker comes first.
inline constexpr char kEndTag[] = "</file>";
inline constexpr std::size_t kEndTagSize = sizeof(kEndTag) - 1;

struct PackageRecord {
  const char* name;  // stored-name bytes, not converted
  std::size_t nameSize;
  const char* text;  // Base64 text
  std::size_t textSize;
  // The text ended at its end tag, not at the next marker or the package's
  // end.
  bool endTag = false;
  // The package ended inside the name, before its quote: there is no text.
  bool nameCut = false;
};

// The head of a record (PackageReader::Next); its text follows.
struct RecordHead {
  const char* name;  // stored-name bytes, valid until the reader's next call
  std::size_t nameSize;
  bool nameCut;  // the package ended inside the name
};

// A text decoded ahead, on the thread that read it (PackageReader::Ahead).
struct DecodedText {
  const unsigned char* bytes;
  std::size_t size;
  Base64Flaws flaws;
};

// Reads the records of a package in file order, each text a piece at a
// time: a package in memory gives each text whole, one read from a file
// gives it as the file's pieces come, with the memory of one window.
//
// A file read on a thread of its own has each piece worked on there first
// (fs::PieceWork): where every "<" stands is listed, and the texts that lie
// whole in the piece are decoded, so that the run's thread neither searches
// them for their ends nor decodes them.
class PackageReader final : private fs::PieceWork {
 public:
  PackageReader(const char* data, std::size_t size);
  PackageReader(fs::InputFile& file, std::size_t window);
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;
  ~PackageReader() override;

  // A file's first window, read before anything is made of the package:
  // false when it could not be (error()).
  bool Start();
  // The next record's head; false at the package's end or once a read
  // failed. Skips what is left of the text before.
  bool Next(RecordHead& head);
  // Whether Next will give a record, before it is called.
  bool HasRecord();
  // The next piece of the record's text, valid until the next call; `last`
  // marks the piece the text ends with. False once the text has ended, or
  // when the package could not be read on (error()).
  bool Text(const char*& piece, std::size_t& size, bool& last);
  // The text Text gave whole, as `text` and `size`, decoded ahead: false
  // where it was not.
  bool Ahead(const char* text, std::size_t size, DecodedText& out);
  // Once the text's last piece has come: it ended at its end tag, not at
  // the next marker or the package's end.
  bool EndTag() const { return endTag_; }
  // Once Next has returned false: as PackageScanner::EndedInsideMarker.
  bool EndedInsideMarker() const { return endedInsideMarker_; }
  // Why the package could not be read on (kNoMemory: no window); 0 if it could.
  fs::Error error() const { return error_; }
  // As PackageScanner::KnownClean, for a package in memory.
  void KnownClean(const char* text, const char* clean) {
    cleanText_ = text;
    clean_ = clean;
  }

 private:
  struct Notes;
  std::unique_ptr<fs::PieceNotes> NewNotes() const override;
  void Note(const char* bytes, std::size_t size, fs::PieceNotes& out) const override;

  const char* FindMarker();
  const char* FindLt(const char* from);
  std::size_t Ensure(const char*& from, std::size_t bytes);
  void Fill(const char*& keep);

  bool Find(RecordHead& head);

  bool peeked_ = false;  // HasRecord found the next head
  bool peekedRecord_ = false;
  RecordHead peek_{};
  fs::InputFile* file_ = nullptr;
  std::unique_ptr<char[]> window_;
  std::size_t capacity_ = 0;
  const char* cur_;
  const char* end_;
  bool eof_;  // no byte follows end_
  fs::Error error_ = 0;
  std::string name_;  // a name read from a file, copied out of the window
  bool inText_ = false;
  const char* search_ = nullptr;  // where the text's end is looked for next
  bool endTag_ = false;
  bool endedInsideMarker_ = false;
  // The notes on a window the file lent whole (lentBase_ on), and where
  // the reader, which never looks back, stands in their lists.
  const Notes* notes_ = nullptr;
  const char* lentBase_ = nullptr;
  std::size_t nextLt_ = 0;
  std::size_t nextText_ = 0;
  const char* cleanText_ = nullptr;
  const char* clean_ = nullptr;
};

// Finds the records of a package in file order. Records whose name is empty
// (or begins with NUL) are skipped; a name is cut at its first NUL.
class PackageScanner {
 public:
  PackageScanner(const char* data, std::size_t size) : reader_(data, size) {}
  bool Next(PackageRecord& record);
  // Once Next has returned false: the package ended inside a marker (past
  // every record's text), or right after one, before a byte of its name.
  bool EndedInsideMarker() const { return reader_.EndedInsideMarker(); }
  // The text of a record that starts at `text` is known to hold no "<"
  // before `clean`: its end is looked for from there.
  void KnownClean(const char* text, const char* clean) { reader_.KnownClean(text, clean); }

 private:
  PackageReader reader_;
};

}  // namespace dovurur
