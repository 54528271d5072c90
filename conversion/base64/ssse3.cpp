// The SSSE3 kernel: Muła and Lemire's vectorized decoding ("Faster Base64
// Encoding and Decoding using AVX2 Instructions", 2018), written once in
// shuffle_kernel.h, over four 16-byte registers a block.
#include "conversion/base64/ssse3.h"

#ifdef DOVURUR_BASE64_X86

namespace dovurur::base64 {
namespace {

#define DOVURUR_SHUFFLE_TARGET DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES)

#include "conversion/base64/shuffle_kernel.h"

struct Xmm {
  DOVURUR_SHUFFLE_STEPS(__m128i, _mm_, si128)
  DOVURUR_SHUFFLE_TARGET static Reg Table(const Byte* t) { return Load16(t); }
  DOVURUR_SHUFFLE_TARGET static Reg Select(Reg take, Reg a, Reg b) {
    return _mm_or_si128(_mm_and_si128(take, a), _mm_andnot_si128(take, b));
  }
  DOVURUR_SHUFFLE_TARGET static bool AnyNonzero(Reg r) { return Nonzero(r) != 0; }
  DOVURUR_SHUFFLE_TARGET static void StorePacked(Byte* o, Reg r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), r);
  }
  DOVURUR_SHUFFLE_TARGET static unsigned Compress(Reg r, std::uint64_t keep, Byte* to) {
    return Compress16(r, unsigned(keep) & 0xFFFF, to);
  }
};

}  // namespace

DOVURUR_KERNEL(DOVURUR_SSSE3_FEATURES) void Ssse3Blocks(Cursor& c) {
  VectorBlocks<ShuffleKernel<Xmm>>(c);
}

}  // namespace dovurur::base64

#endif
