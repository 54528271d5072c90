// The SSSE3 kernel: four 16-byte registers a block.
#include "conversion/base64/ssse3.h"

#ifdef DOVURUR_BASE64_X86

namespace dovurur::base64 {
namespace {

#define DOVURUR_SHUFFLE_TARGET DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES)

struct Xmm {
  using Reg = __m128i;
  static constexpr int kLanes = 16;
  DOVURUR_SHUFFLE_TARGET static Reg Load(const Byte* p) { return Load16(p); }
  DOVURUR_SHUFFLE_TARGET static Reg Table(const Byte* t) { return Load16(t); }
  DOVURUR_SHUFFLE_TARGET static Reg Splat(char b) { return _mm_set1_epi8(b); }
  DOVURUR_SHUFFLE_TARGET static Reg Zero() { return _mm_setzero_si128(); }
  DOVURUR_SHUFFLE_TARGET static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
  DOVURUR_SHUFFLE_TARGET static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  DOVURUR_SHUFFLE_TARGET static Reg Add(Reg a, Reg b) { return _mm_add_epi8(a, b); }
  DOVURUR_SHUFFLE_TARGET static Reg Eq(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  DOVURUR_SHUFFLE_TARGET static Reg Shr4(Reg a) { return _mm_srli_epi32(a, 4); }
  DOVURUR_SHUFFLE_TARGET static Reg Shuffle(Reg table, Reg index) {
    return _mm_shuffle_epi8(table, index);
  }
  DOVURUR_SHUFFLE_TARGET static Reg Select(Reg take, Reg a, Reg b) {
    return _mm_or_si128(_mm_and_si128(take, a), _mm_andnot_si128(take, b));
  }
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Marked(Reg r) {
    return unsigned(_mm_movemask_epi8(r));
  }
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Nonzero(Reg r) {
    return ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(r, _mm_setzero_si128()))) & 0xFFFFu;
  }
  DOVURUR_SHUFFLE_TARGET static bool AnyNonzero(Reg r) { return Nonzero(r) != 0; }
  DOVURUR_SHUFFLE_TARGET static Reg Merge(Reg r) {
    return _mm_madd_epi16(_mm_maddubs_epi16(r, _mm_set1_epi32(kMergePairs)),
                          _mm_set1_epi32(kMergeQuads));
  }
  DOVURUR_SHUFFLE_TARGET static void StorePacked(Byte* o, Reg r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), r);
  }
  DOVURUR_SHUFFLE_TARGET static unsigned Compress(Reg r, std::uint64_t keep, Byte* to) {
    return Compress16(r, unsigned(keep) & 0xFFFF, to);
  }
};

#include "conversion/base64/shuffle_kernel.h"
#undef DOVURUR_SHUFFLE_TARGET

}  // namespace

DOVURUR_KERNEL(DOVURUR_SSSE3_FEATURES) void Ssse3Blocks(Cursor& c) {
  VectorBlocks<ShuffleKernel<Xmm>>(c);
}

}  // namespace dovurur::base64

#endif
