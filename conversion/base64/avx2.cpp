// The AVX2 kernel: two 32-byte registers a block.
#include "conversion/base64/ssse3.h"

#ifdef DOVURUR_BASE64_X86

namespace dovurur::base64 {
namespace {

#define DOVURUR_SHUFFLE_TARGET DOVURUR_TARGET(DOVURUR_AVX2_FEATURES)

struct Ymm {
  using Reg = __m256i;
  static constexpr int kLanes = 32;
  DOVURUR_SHUFFLE_TARGET static Reg Load(const Byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  DOVURUR_SHUFFLE_TARGET static Reg Table(const Byte* t) {
    return _mm256_broadcastsi128_si256(Load16(t));
  }
  DOVURUR_SHUFFLE_TARGET static Reg Splat(char b) { return _mm256_set1_epi8(b); }
  DOVURUR_SHUFFLE_TARGET static Reg Zero() { return _mm256_setzero_si256(); }
  DOVURUR_SHUFFLE_TARGET static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  DOVURUR_SHUFFLE_TARGET static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  DOVURUR_SHUFFLE_TARGET static Reg Add(Reg a, Reg b) { return _mm256_add_epi8(a, b); }
  DOVURUR_SHUFFLE_TARGET static Reg Eq(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
  DOVURUR_SHUFFLE_TARGET static Reg Shr4(Reg a) { return _mm256_srli_epi32(a, 4); }
  DOVURUR_SHUFFLE_TARGET static Reg Shuffle(Reg table, Reg index) {
    return _mm256_shuffle_epi8(table, index);
  }
  DOVURUR_SHUFFLE_TARGET static Reg Select(Reg take, Reg a, Reg b) {
    return _mm256_blendv_epi8(b, a, take);
  }
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Marked(Reg r) {
    return unsigned(_mm256_movemask_epi8(r));
  }
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Nonzero(Reg r) {
    return ~unsigned(_mm256_movemask_epi8(Eq(r, Zero())));
  }
  DOVURUR_SHUFFLE_TARGET static bool AnyNonzero(Reg r) { return !_mm256_testz_si256(r, r); }
  DOVURUR_SHUFFLE_TARGET static Reg Merge(Reg r) {
    return _mm256_madd_epi16(_mm256_maddubs_epi16(r, _mm256_set1_epi32(kMergePairs)),
                             _mm256_set1_epi32(kMergeQuads));
  }
  DOVURUR_SHUFFLE_TARGET static void StorePacked(Byte* o, Reg r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(r, 1));
  }
  DOVURUR_SHUFFLE_TARGET static unsigned Compress(Reg r, std::uint64_t keep, Byte* to) {
    unsigned n = Compress16(_mm256_castsi256_si128(r), unsigned(keep) & 0xFFFF, to);
    return n + Compress16(_mm256_extracti128_si256(r, 1), unsigned(keep >> 16) & 0xFFFF, to + n);
  }
};

#include "conversion/base64/shuffle_kernel.h"
#undef DOVURUR_SHUFFLE_TARGET

}  // namespace

DOVURUR_KERNEL(DOVURUR_AVX2_FEATURES) void Avx2Blocks(Cursor& c) {
  VectorBlocks<ShuffleKernel<Ymm>>(c);
}

}  // namespace dovurur::base64

#endif
