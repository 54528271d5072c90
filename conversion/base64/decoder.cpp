// The decoding loop: vector kernels take what they can, the scalar kernel
// the rest, one character at a time through white space and short groups.
#include <cstddef>
#include <cstdint>

#include "conversion/base64/base64.h"
#include "conversion/base64/classify.h"
#include "conversion/base64/kernel.h"
#include "conversion/base64/scalar.h"

namespace dovurur {

using base64::Byte;
using base64::Cursor;
using base64::EntryOf;
using base64::IsWhite;
using base64::KernelEntry;
using base64::kOtherValue;
using base64::kValues;
using base64::kWhiteValue;
using base64::PushValue;
using base64::ScalarBlocks;

namespace {

// The text without its trailing padding (and white space).
inline const Byte* PayloadEnd(const Byte* text, std::size_t size) {
  while (size > 0 && (text[size - 1] == '=' || IsWhite(text[size - 1]))) --size;
  return text + size;
}

std::uint64_t CountEquals(const Byte* from, const Byte* end) {
  std::uint64_t n = 0;
  for (; from != end; ++from) n += *from == '=' ? 1 : 0;
  return n;
}

}  // namespace

std::uint64_t Base64DecodedSize(const char* text, std::size_t size) {
  const auto* begin = reinterpret_cast<const Byte*>(text);
  const Byte* end = PayloadEnd(begin, size);
  std::uint64_t chars = 0;
  for (const Byte* p = begin; p != end; ++p) chars += IsWhite(*p) ? 0 : 1;
  static constexpr unsigned kTail[4] = {0, 0, 1, 2};
  return chars / 4 * 3 + kTail[chars % 4];
}

Base64Flaws Base64FlawsOf(const char* text, std::size_t size) {
  const auto* begin = reinterpret_cast<const Byte*>(text);
  const Byte* end = PayloadEnd(begin, size);
  std::uint64_t chars = 0, foreign = 0;
  for (const Byte* p = begin; p != end; ++p) {
    const Byte v = kValues[*p];
    chars += v != kWhiteValue ? 1 : 0;
    foreign += v == kOtherValue ? 1 : 0;
  }
  Base64Flaws flaws;
  flaws.foreign = foreign;
  flaws.cutGroup = chars % 4 == 1;
  return flaws;
}

Base64Decoder::Base64Decoder(const char* text, std::size_t size, Base64Kernel kernel)
    : Base64Decoder(text, size, kernel, true) {}

Base64Decoder::Base64Decoder(const char* text, std::size_t size, Base64Kernel kernel, bool last)
    : next_(reinterpret_cast<const Byte*>(text)),
      end_(PayloadEnd(next_, size)),
      kernel_(Base64KernelSupported(kernel) ? kernel : Base64Kernel::kScalar),
      last_(last) {
  if (!last) heldEquals_ = CountEquals(end_, next_ + size);
}

void Base64Decoder::Feed(const char* piece, std::size_t size, bool last) {
  const auto* begin = reinterpret_cast<const Byte*>(piece);
  const Byte* end = PayloadEnd(begin, size);
  // Characters after the "=" held back so far: they stood inside the text.
  if (end != begin) {
    insideEquals_ += heldEquals_;
    heldEquals_ = 0;
  }
  heldEquals_ += CountEquals(end, begin + size);
  if (last) heldEquals_ = 0;  // the padding
  next_ = begin;
  end_ = end;
  last_ = last;
}

std::size_t Base64Decoder::Read(unsigned char* out, std::size_t room) {
  Cursor c{next_, end_, out, out + room, bits_, count_, next_};
  const KernelEntry vector = EntryOf(kernel_);
  // Vector kernels leave every byte outside the alphabet to the scalar
  // path, which counts them: their own loops stay as they were.
  std::uint64_t foreign = foreign_;
  for (; insideEquals_ > 0; --insideEquals_) {
    if (c.count == 3 && c.oend - c.o < 3) break;  // out of room
    ++foreign;
    PushValue(0, c.bits, c.count, c.o);
  }
  while (insideEquals_ == 0 && c.p != c.end) {
    // A vector kernel stops at a block holding a byte outside the alphabet;
    // the scalar one takes that block, and the vector one goes on after it.
    if (vector != nullptr && c.p >= c.scalarUntil) vector(c);
    if (c.count == 0) {
      const Byte* stop = vector != nullptr && c.p < c.scalarUntil ? c.scalarUntil : c.end;
      ScalarBlocks(c.p, stop, c.o, c.oend, foreign);
      if (c.p == stop && c.p != c.end) continue;
    }
    if (c.p == c.end) break;
    // One character at a time through white space and short groups.
    Byte v = kValues[*c.p];
    if (v == kWhiteValue) {
      while (++c.p != c.end && IsWhite(*c.p)) {
      }
      continue;
    }
    if (c.count == 3 && c.oend - c.o < 3) break;  // out of room
    ++c.p;
    if (v == kOtherValue) {
      ++foreign;
      v = 0;
    }
    PushValue(v, c.bits, c.count, c.o);
  }
  // A last, short group.
  if (last_ && insideEquals_ == 0 && c.p == c.end && c.count != 0 && c.oend - c.o >= c.count - 1) {
    if (c.count == 1) {
      cutGroup_ = true;
    } else if (c.count == 2) {
      *c.o++ = static_cast<Byte>(c.bits >> 4);
    } else if (c.count == 3) {
      *c.o++ = static_cast<Byte>(c.bits >> 10);
      *c.o++ = static_cast<Byte>(c.bits >> 2);
    }
    c.bits = 0;
    c.count = 0;
  }
  next_ = c.p;
  bits_ = c.bits;
  count_ = c.count;
  foreign_ = foreign;
  return static_cast<std::size_t>(c.o - out);
}

std::vector<unsigned char> Base64Decode(const char* text, std::size_t size) {
  std::vector<unsigned char> out(Base64DecodeRoom(size));
  Base64Decoder decoder(text, size);
  std::size_t n = 0;
  while (std::size_t got = decoder.Read(out.data() + n, out.size() - n)) n += got;
  out.resize(n);
  return out;
}

}  // namespace dovurur
