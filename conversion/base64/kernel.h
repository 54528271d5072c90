// What the decoding loop and its kernels share: where decoding stands, and
// the entry every kernel gives.
#pragma once

#include <cstddef>
#include <cstdint>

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

// Line ends of up to 8 bytes: CR LF with an indent, or a space before.
constexpr int kMaxLineEnd = 8;

// Text wrapped in lines of one width: line ends of the same `e` bytes at
// `lineEnd` and `nextEnd`, the line between them starting and ending with a
// character. Its width, or 0.
inline std::ptrdiff_t LineWidth(const Byte* lineEnd, const Byte* nextEnd, int e, const Byte* end) {
  const std::ptrdiff_t width = nextEnd - (lineEnd + e);
  if (width <= 0 || end - nextEnd <= e) return 0;
  for (int i = 0; i < e; ++i) {
    if (nextEnd[i] != lineEnd[i]) return 0;
  }
  const bool line = kValues[lineEnd[e]] != kWhiteValue && kValues[nextEnd[-1]] != kWhiteValue &&
                    kValues[nextEnd[e]] != kWhiteValue;
  return line ? width : 0;
}

// The entries, each in the file of its instruction set.
void Ssse3Blocks(Cursor& c);
void Avx2Blocks(Cursor& c);
void Avx512Blocks(Cursor& c);
void Simd128Blocks(Cursor& c);

// The kernel chosen for a decoder, and the call that runs it.
KernelEntry EntryOf(Base64Kernel kernel);

}  // namespace dovurur::base64
