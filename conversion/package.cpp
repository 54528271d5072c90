#include "conversion/package.h"

#include <cstring>

#include "conversion/find_byte.h"

namespace dovurur {
namespace {

bool StartsWith(const char* p, const char* end, const char* what, std::size_t size) {
  return static_cast<std::size_t>(end - p) >= size && std::memcmp(p, what, size) == 0;
}

// Whether the bytes from `from` to `end` end with a marker cut short.
bool EndsInsideMarker(const char* from, const char* end) {
  const std::size_t size = static_cast<std::size_t>(end - from);
  for (std::size_t n = size < kMarkerSize ? size : kMarkerSize - 1; n > 0; --n) {
    if (std::memcmp(end - n, kMarker, n) == 0) return true;
  }
  return false;
}

}  // namespace

const char* PackageScanner::FindMarker(const char* from) const {
  while (from < end_) {
    const char* lt = FindByte(from, '<', static_cast<std::size_t>(end_ - from));
    if (lt == nullptr) return nullptr;
    if (StartsWith(lt, end_, kMarker, kMarkerSize)) return lt;
    from = lt + 1;
  }
  return nullptr;
}

bool PackageScanner::Next(PackageRecord& record) {
  while (pos_ < end_) {
    const char* m = FindMarker(pos_);
    if (m == nullptr) {
      endedInsideMarker_ = EndsInsideMarker(pos_, end_);
      pos_ = end_;
      return false;
    }
    // Past the marker and the byte after it.
    const char* n = static_cast<std::size_t>(end_ - m) > kMarkerSize ? m + kMarkerSize + 1 : end_;
    if (n < end_ && *n == '\0') {
      // An empty name, known without looking for its quote: a run of such
      // markers would otherwise look for one far quote again and again.
      pos_ = n;
      continue;
    }
    const char* q = end_;
    if (n < end_) {
      q = static_cast<const char*>(std::memchr(n, '"', static_cast<std::size_t>(end_ - n)));
      if (q == nullptr) q = end_;
    }
    const void* nul = std::memchr(n, 0, static_cast<std::size_t>(q - n));
    const char* nameEnd = nul ? static_cast<const char*>(nul) : q;
    if (nameEnd == n) {
      // An empty name: look for the next marker after it. A package that
      // ends before the name begins ends inside the record's opening.
      endedInsideMarker_ = n == end_;
      pos_ = n;
      continue;
    }
    // The byte after the closing quote is taken as the tag's ">", whatever it is.
    const char* t0 = (end_ - q > 2) ? q + 2 : end_;
    const char* t = end_;
    const char* from = t0;
    if (t0 == cleanText_ && clean_ > t0 && clean_ <= end_) from = clean_;
    for (const char* p = from; p < end_;) {
      const char* lt = FindByte(p, '<', static_cast<std::size_t>(end_ - p));
      if (lt == nullptr) break;
      if (StartsWith(lt, end_, kEndTag, kEndTagSize) ||
          StartsWith(lt, end_, kMarker, kMarkerSize)) {
        t = lt;
        break;
      }
      p = lt + 1;
    }
    record.name = n;
    record.nameSize = static_cast<std::size_t>(nameEnd - n);
    record.text = t0;
    record.textSize = static_cast<std::size_t>(t - t0);
    // What ended the text starts "</" or "<f".
    record.endTag = t != end_ && t[1] == '/';
    record.nameCut = q == end_;
    pos_ = t;  // a marker that ended the text is found again from here
    return true;
  }
  return false;
}

}  // namespace dovurur
