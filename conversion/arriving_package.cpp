#include "conversion/arriving_package.h"

#include <cstring>
#include <new>

#include "conversion/base64/base64.h"
#include "conversion/find_byte.h"
#include "conversion/package.h"

namespace dovurur {

void ArrivingPackage::Arrived(std::size_t arrived) {
  if (arrived > size_) arrived = size_;
  if (stopped_) return;
  if (start_.text == nullptr) FindRecord(arrived);
  if (start_.text != nullptr) DecodeAhead(arrived);
}

// Looks for a record whose text has begun and not ended in what has arrived.
// It need not be one the run will find (a marker inside another record's
// text may hide it): the run takes over only from a text it does find.
void ArrivingPackage::FindRecord(std::size_t arrived) {
  PackageScanner scanner(data_ + searchFrom_, arrived - searchFrom_);
  PackageRecord record;
  while (scanner.Next(record)) {
    const auto textStart = static_cast<std::size_t>(record.text - data_);
    const std::size_t textEnd = textStart + record.textSize;
    if (textEnd < arrived) {
      searchFrom_ = textEnd;  // complete: the next one starts after it
      continue;
    }
    // The last record, its end not yet come: wait until it is worth it.
    if (record.textSize < kWorthAhead) return;
    const std::size_t capacity = Base64DecodeRoom(size_ - textStart);
    bytes_.reset(new (std::nothrow) unsigned char[capacity]);
    if (!bytes_) {
      stopped_ = true;
      return;
    }
    start_.text = record.text;
    start_.bytes = bytes_.get();
    start_.capacity = capacity;
    start_.clean = record.text;
    checked_ = textStart;
    textLimit_ = size_;
    return;
  }
}

// Decodes the text that has arrived, in whole groups, keeping back its last
// few bytes: they may be padding, or the start of what ends the text.
void ArrivingPackage::DecodeAhead(std::size_t arrived) {
  // The text ends at the first end tag or marker; any other "<" is a
  // character of it. Up to the first "<" the text is clean, and the run
  // looks for its end only from there.
  while (checked_ < arrived) {
    const bool clean = start_.clean == data_ + checked_;
    const char* lt = FindByte(data_ + checked_, '<', arrived - checked_);
    if (lt == nullptr) {
      checked_ = arrived;
      if (clean) start_.clean = data_ + arrived;
      break;
    }
    const auto at = static_cast<std::size_t>(lt - data_);
    if (clean) start_.clean = data_ + at;
    const std::size_t after = arrived - at;
    if (after < kMarkerSize && arrived < size_) {
      checked_ = at;  // not yet known: look again when more has come
      break;
    }
    if ((after >= kEndTagSize && std::memcmp(data_ + at, kEndTag, kEndTagSize) == 0) ||
        (after >= kMarkerSize && std::memcmp(data_ + at, kMarker, kMarkerSize) == 0)) {
      textLimit_ = at;
      checked_ = arrived;
      stopped_ = true;  // the whole text is here: this is the last step
      break;
    }
    checked_ = at + 1;
  }
  const std::size_t from = static_cast<std::size_t>(start_.text - data_) + start_.textUsed;
  std::size_t until = stopped_ ? textLimit_ : checked_;
  until = until > from + 4 ? until - 4 : from;
  const std::size_t length = (until - from) / 4 * 4;
  if (length == 0) return;
  // A step of whole groups of four characters gives three bytes a group:
  // any fewer means white space or padding, where the text's start no
  // longer decodes on its own, and decoding ahead stops before that step.
  Base64Decoder decoder(start_.text + start_.textUsed, length);
  unsigned char* out = start_.bytes + start_.size;
  const std::size_t room = start_.capacity - start_.size;
  std::size_t made = 0;
  while (std::size_t n = decoder.Read(out + made, room - made)) made += n;
  if (made != length / 4 * 3) {
    stopped_ = true;
    return;
  }
  start_.textUsed += length;
  start_.size += made;
}

}  // namespace dovurur
