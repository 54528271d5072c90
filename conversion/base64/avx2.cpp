// The AVX2 kernel: Muła and Lemire's vectorized decoding ("Faster Base64
// Encoding and Decoding using AVX2 Instructions", 2018), written once in
// shuffle_kernel.h, over two 32-byte registers a block.
#include "conversion/base64/ssse3.h"

#ifdef DOVURUR_BASE64_X86

namespace dovurur::base64 {
namespace {

#define DOVURUR_SHUFFLE_TARGET DOVURUR_TARGET(DOVURUR_AVX2_FEATURES)

#include "conversion/base64/shuffle_kernel.h"

struct Ymm {
  DOVURUR_SHUFFLE_STEPS(__m256i, _mm256_, si256)
  DOVURUR_SHUFFLE_TARGET static Reg Table(const Byte* t) {
    return _mm256_broadcastsi128_si256(Load16(t));
  }
  DOVURUR_SHUFFLE_TARGET static Reg Select(Reg take, Reg a, Reg b) {
    return _mm256_blendv_epi8(b, a, take);
  }
  DOVURUR_SHUFFLE_TARGET static bool AnyNonzero(Reg r) { return !_mm256_testz_si256(r, r); }
  DOVURUR_SHUFFLE_TARGET static void StorePacked(Byte* o, Reg r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(r, 1));
  }
  DOVURUR_SHUFFLE_TARGET static unsigned Compress(Reg r, std::uint64_t keep, Byte* to) {
    unsigned n = Compress16(_mm256_castsi256_si128(r), unsigned(keep) & 0xFFFF, to);
    return n + Compress16(_mm256_extracti128_si256(r, 1), unsigned(keep >> 16) & 0xFFFF, to + n);
  }
};

}  // namespace

DOVURUR_KERNEL(DOVURUR_AVX2_FEATURES) void Avx2Blocks(Cursor& c) {
  VectorBlocks<ShuffleKernel<Ymm>>(c);
}

}  // namespace dovurur::base64

#endif
