#include "conversion/package.h"

#include <cstring>

namespace dovurur {
namespace {

constexpr char kMarker[] = "<file filename=";
constexpr std::size_t kMarkerSize = sizeof(kMarker) - 1;

bool StartsWith(const char* p, const char* end, const char* what, std::size_t size) {
  return static_cast<std::size_t>(end - p) >= size && std::memcmp(p, what, size) == 0;
}

}  // namespace

const char* PackageScanner::FindMarker(const char* from) const {
  while (from < end_) {
    const char* lt =
        static_cast<const char*>(std::memchr(from, '<', static_cast<std::size_t>(end_ - from)));
    if (lt == nullptr) return nullptr;
    if (StartsWith(lt, end_, kMarker, kMarkerSize)) return lt;
    from = lt + 1;
  }
  return nullptr;
}

bool PackageScanner::Next(PackageRecord& record) {
  while (pos_ < end_) {
    const char* m = nextMarker_ ? nextMarker_ : FindMarker(pos_);
    nextMarker_ = nullptr;
    if (m == nullptr) {
      pos_ = end_;
      return false;
    }
    const char* n = m + kMarkerSize + 1;  // past the marker and the byte after it
    const char* q = n;
    if (n < end_) {
      q = static_cast<const char*>(std::memchr(n, '"', static_cast<std::size_t>(end_ - n)));
      if (q == nullptr) q = end_;
    } else {
      n = q = end_;
    }
    const void* nul = std::memchr(n, 0, static_cast<std::size_t>(q - n));
    const char* nameEnd = nul ? static_cast<const char*>(nul) : q;
    if (nameEnd == n) {
      pos_ = n;  // an empty name: look for the next marker after it
      continue;
    }
    // The byte after the closing quote is taken as the tag's ">", whatever it is.
    const char* t0 = (end_ - q > 2) ? q + 2 : end_;
    // One pass over the text's "<" finds its end tag and notes the first
    // marker inside it, where the next search must resume.
    const char* t = end_;
    const char* from = t0;
    if (t0 == cleanText_ && clean_ > t0 && clean_ <= end_) from = clean_;
    for (const char* p = from; p < end_;) {
      const char* lt =
          static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end_ - p)));
      if (lt == nullptr) break;
      if (StartsWith(lt, end_, kEndTag, kEndTagSize)) {
        t = lt;
        break;
      }
      if (nextMarker_ == nullptr && StartsWith(lt, end_, kMarker, kMarkerSize)) nextMarker_ = lt;
      p = lt + 1;
    }
    record.name = n;
    record.nameSize = static_cast<std::size_t>(nameEnd - n);
    record.text = t0;
    record.textSize = static_cast<std::size_t>(t - t0);
    // The next record is searched from the start of this text, so that a
    // record without an end tag hides none after it.
    pos_ = t0;
    if (nextMarker_ == nullptr) pos_ = t;  // no marker in [t0, t)
    return true;
  }
  return false;
}

}  // namespace dovurur
