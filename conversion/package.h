// The record format of a package: the marker <file filename=, one byte
// skipped, the stored name up to a double quote, one byte skipped, then the
// Base64 text up to the end tag </file> or the next marker, whichever comes
// first (or the end of the package). Neither can stand inside Base64 text.
#pragma once

#include <cstddef>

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

// Finds the records of a package in file order. Records whose name is empty
// (or begins with NUL) are skipped; a name is cut at its first NUL.
class PackageScanner {
 public:
  PackageScanner(const char* data, std::size_t size) : pos_(data), end_(data + size) {}
  bool Next(PackageRecord& record);
  // Once Next has returned false: the package ended inside a marker (past
  // every record's text), or right after one, before a byte of its name.
  bool EndedInsideMarker() const { return endedInsideMarker_; }
  // The text of a record that starts at `text` is known to hold no "<"
  // before `clean`: its end is looked for from there.
  void KnownClean(const char* text, const char* clean) {
    cleanText_ = text;
    clean_ = clean;
  }

 private:
  const char* FindMarker(const char* from) const;
  const char* pos_;
  const char* end_;
  const char* cleanText_ = nullptr;
  const char* clean_ = nullptr;
  bool endedInsideMarker_ = false;
};

}  // namespace dovurur
