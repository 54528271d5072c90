// What the decoding loop and its kernels share: where decoding stands, and
// the entry every kernel gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion/base64/base64.h"
#include "conversion/base64/classify.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DOVURUR_BASE64_X86 1
#endif

// The instruction sets of the x86 kernels, each named once: `F` is applied
// to every feature, with `sep` between. The target attributes take them as
// one string, the dispatch asks the processor for each.
#define DOVURUR_SSSE3_FEATURES(F, sep) F(ssse3)
#define DOVURUR_AVX2_FEATURES(F, sep) F(avx2)
#define DOVURUR_AVX512_FEATURES(F, sep) \
  F(avx512f) sep F(avx512bw)            \
  sep F(avx512vbmi)                     \
  sep F(avx512vbmi2)                    \
  sep F(popcnt)
#define DOVURUR_FEATURE_NAME(feature) #feature
#define DOVURUR_TARGET_STRING(FEATURES) FEATURES(DOVURUR_FEATURE_NAME, ",")
#define DOVURUR_TARGET(FEATURES) __attribute__((target(DOVURUR_TARGET_STRING(FEATURES))))

// A kernel's entry: every call inside it is inlined, so the templated steps
// take on its instruction set.
#define DOVURUR_KERNEL(FEATURES) __attribute__((target(DOVURUR_TARGET_STRING(FEATURES)), flatten))

namespace dovurur::base64 {

// Where a decoder stands within one Read.
struct Cursor {
  const Byte* p;
  const Byte* end;
  Byte* o;
  Byte* oend;
  std::uint32_t bits;  // the characters of an unfinished group
  int count;
  // Vector kernels leave the block before this to the scalar one: it holds
  // a byte outside the alphabet that is not white space.
  const Byte* scalarUntil;
};

// Decodes what it can from c.p on, and stops at a block holding a byte
// outside the alphabet (other than white space), or where the text or the
// room runs short.
using KernelEntry = void (*)(Cursor& c);

// The three bytes of a group of four values.
inline void PutGroup(std::uint32_t bits, Byte*& o) {
  o[0] = static_cast<Byte>(bits >> 16);
  o[1] = static_cast<Byte>(bits >> 8);
  o[2] = static_cast<Byte>(bits);
  o += 3;
}

// Adds a value to the unfinished group, written out once it has four.
inline void PushValue(Byte value, std::uint32_t& bits, int& count, Byte*& o) {
  bits = bits << 6 | value;
  if (++count == 4) {
    PutGroup(bits, o);
    bits = 0;
    count = 0;
  }
}

// A vector kernel takes the unfinished group in as values, in order, at
// `to`; returns how many (at most 3).
inline int GroupValues(const Cursor& c, Byte* to) {
  for (int i = 0; i < c.count; ++i)
    to[i] = static_cast<Byte>(c.bits >> (6 * (c.count - 1 - i)) & 63);
  return c.count;
}

// And gives back the values left at its end: their whole groups written at
// c.o, the rest the unfinished group.
inline void PutValues(Cursor& c, const Byte* values, std::size_t n) {
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) PushValue(values[i], bits, count, c.o);
  c.bits = bits;
  c.count = count;
}

// Eight bytes from p, the first lowest.
inline std::uint64_t Load8(const Byte* p) {
  std::uint64_t bits;
  std::memcpy(&bits, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  bits = __builtin_bswap64(bits);
#endif
  return bits;
}

// The text this far ahead of a kernel's loop is asked for in advance: the
// processor's own prefetcher follows a text streamed from memory less
// well, and by how the loop's loads happen to lie in the code (one layout
// of the same SSSE3 loop ran 10% slower than another, 16 bytes away).
// Asking costs nothing a text in the cache notices, and never faults.
constexpr std::ptrdiff_t kPrefetchAhead = 1024;

// The cache lines of the `bytes` (a multiple of 64) that follow `p` by
// kPrefetchAhead.
template <std::ptrdiff_t bytes>
inline void PrefetchAhead(const Byte* p) {
  for (std::ptrdiff_t i = 0; i < bytes; i += 64) __builtin_prefetch(p + kPrefetchAhead + i);
}

// Line ends of up to 8 bytes: CR LF with an indent, or a space before.
constexpr int kMaxLineEnd = 8;

// The white space from q (which is white) to the next character or the
// text's end.
struct LineEnd {
  std::ptrdiff_t size;
  // Its bytes, the first lowest, where it may end a line: at most
  // kMaxLineEnd of them, with 8 bytes of text from q. Else 0, which no
  // white bytes make.
  std::uint64_t bytes;
  std::uint64_t mask;  // over those bytes
};
inline LineEnd MeasureLineEnd(const Byte* q, const Byte* end) {
  // Counted rather than measured between pointers, so that where a vector
  // kernel's next block starts hangs on predicted branches, not on loads.
  std::ptrdiff_t size = 1;
  while (size < end - q && kValues[q[size]] == kWhiteValue) ++size;
  if (size > kMaxLineEnd || end - q < 8) return {size, 0, 0};
  const std::uint64_t mask = ~std::uint64_t{0} >> (64 - 8 * size);
  return {size, Load8(q) & mask, mask};
}

namespace detail {
// Line ends of the same `e` bytes at `first` and `second`, the line
// between them starting and ending with a character: its width, or 0.
inline std::ptrdiff_t LineBetween(const Byte* first, const Byte* second, int e, const Byte* end) {
  const std::ptrdiff_t width = second - (first + e);
  if (width <= 0 || end - second <= e) return 0;
  for (int i = 0; i < e; ++i) {
    if (second[i] != first[i]) return 0;
  }
  const bool line = kValues[first[e]] != kWhiteValue && kValues[second[-1]] != kWhiteValue &&
                    kValues[second[e]] != kWhiteValue;
  return line ? width : 0;
}
}  // namespace detail

// Text wrapped in lines of one width: line ends of the same `e` bytes at
// `first`, at `second` and one line further, the two lines between them as
// wide, each starting and ending with a character. Their width, or 0. Two
// lines, not one: a stray space beside a line end gives one line any width,
// and a width taken from it would only be learnt again (in AVX-512, with
// its tables built again).
inline std::ptrdiff_t LinesWidth(const Byte* first, const Byte* second, int e, const Byte* end) {
  const std::ptrdiff_t width = detail::LineBetween(first, second, e, end);
  if (width == 0 || end - second <= std::ptrdiff_t{2} * e + width) return 0;
  return detail::LineBetween(second, second + e + width, e, end) == width ? width : 0;
}

// The entries, each in the file of its instruction set.
void Ssse3Blocks(Cursor& c);
void Avx2Blocks(Cursor& c);
void Avx512Blocks(Cursor& c);
void Simd128Blocks(Cursor& c);

// The kernel chosen for a decoder, and the call that runs it.
KernelEntry EntryOf(Base64Kernel kernel);

}  // namespace dovurur::base64
