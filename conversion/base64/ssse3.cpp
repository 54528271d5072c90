// The SSSE3 kernel: four 16-byte registers a block, through the generic
// vector loop.
#include "conversion/base64/ssse3.h"

#ifdef DOVURUR_BASE64_X86

namespace dovurur::base64 {
namespace {

struct Ssse3 {
  struct Block {
    __m128i v[4];
  };
  using Carry = StagedCarry<Ssse3>;
  // The values of 16 characters; nonzero flags where one is outside the
  // alphabet.
  DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES) static __m128i Lookup(__m128i in, __m128i& values) {
    const __m128i lutLo = Load16(kNibbles.lo), lutHi = Load16(kNibbles.hi),
                  lutRoll = Load16(kRoll.data());
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    __m128i hi = _mm_and_si128(_mm_srli_epi32(in, 4), mask2F);
    __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(_mm_cmpeq_epi8(in, mask2F), hi));
    values = _mm_add_epi8(in, roll);
    return _mm_and_si128(_mm_shuffle_epi8(lutLo, _mm_and_si128(in, mask2F)),
                         _mm_shuffle_epi8(lutHi, hi));
  }
  DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES) static std::uint64_t Lanes(__m128i flags) {
    return ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(flags, _mm_setzero_si128()))) & 0xFFFFu;
  }
  DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES) static std::uint64_t Translate(const Byte* p, Block& b) {
    __m128i bad[4], anyBad = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      bad[i] = Lookup(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), b.v[i]);
      anyBad = _mm_or_si128(anyBad, bad[i]);
    }
    if (Lanes(anyBad) == 0) return 0;
    std::uint64_t lanes = 0;
    for (int i = 0; i < 4; ++i) lanes |= Lanes(bad[i]) << (16 * i);
    return lanes;
  }
  DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES)
  static std::uint64_t Refill(const Byte* p, Block& b, unsigned w, std::size_t skip) {
    std::uint64_t lanes = 0;
    for (int i = 0; i < 4; ++i) {
      if (w >= 16u * (i + 1)) continue;
      __m128i values;
      __m128i bad =
          Lookup(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + skip + 16 * i)), values);
      __m128i take = Load16(kFrom.data() + 64 - w + 16 * i);
      b.v[i] = _mm_or_si128(_mm_and_si128(take, values), _mm_andnot_si128(take, b.v[i]));
      lanes |= Lanes(_mm_and_si128(take, bad)) << (16 * i);
    }
    return lanes;
  }
  DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES)
  static bool Splice(const Byte* p, Block& b, unsigned w, std::size_t skip) {
    __m128i anyBad = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
      __m128i take = Load16(kFrom.data() + 64 - w + 16 * i);
      __m128i in = _mm_or_si128(
          _mm_and_si128(take, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + skip + 16 * i))),
          _mm_andnot_si128(take, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i))));
      anyBad = _mm_or_si128(anyBad, Lookup(in, b.v[i]));
    }
    return Lanes(anyBad) == 0;
  }
  DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES) static std::uint64_t White(const Byte* p, const Block&) {
    const __m128i lutWhite = Load16(kWhiteByNibble.data());
    std::uint64_t lanes = 0;
    for (int i = 0; i < 4; ++i) {
      __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      __m128i space = _mm_cmpeq_epi8(_mm_shuffle_epi8(lutWhite, in), in);
      lanes |= std::uint64_t(unsigned(_mm_movemask_epi8(space))) << (16 * i);
    }
    return lanes;
  }
  DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES)
  static unsigned Compress(const Block& b, std::uint64_t keep, Byte* to) {
    unsigned n = 0;
    for (int i = 0; i < 4; ++i)
      n += Compress16(b.v[i], unsigned(keep >> (16 * i)) & 0xFFFF, to + n);
    return n;
  }
  DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES) static void Load(const Byte* p, Block& b) {
    for (int i = 0; i < 4; ++i)
      b.v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  }
  DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES) static void Pack(const Block& b, Byte* o) {
    const __m128i pairs = _mm_set1_epi32(kMergePairs), quads = _mm_set1_epi32(kMergeQuads);
    const __m128i pack = Load16(kPack12);
    for (int i = 0; i < 4; ++i) {
      __m128i merged = _mm_madd_epi16(_mm_maddubs_epi16(b.v[i], pairs), quads);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12 * i), _mm_shuffle_epi8(merged, pack));
    }
  }
};

}  // namespace

DOVURUR_KERNEL(DOVURUR_SSSE3_FEATURES) void Ssse3Blocks(Cursor& c) { VectorBlocks<Ssse3>(c); }

}  // namespace dovurur::base64

#endif
