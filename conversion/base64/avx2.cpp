// The AVX2 kernel: two 32-byte registers a block, through the generic vector
// loop.
#include "conversion/base64/ssse3.h"

#ifdef DOVURUR_BASE64_X86

namespace dovurur::base64 {
namespace {

DOVURUR_TARGET(DOVURUR_AVX2_FEATURES) inline __m256i Load32(const Byte* table) {
  return _mm256_broadcastsi128_si256(Load16(table));
}

struct Avx2 {
  struct Block {
    __m256i v[2];
  };
  using Carry = StagedCarry<Avx2>;
  // The values of 32 characters; nonzero flags where one is outside the
  // alphabet.
  DOVURUR_TARGET(DOVURUR_AVX2_FEATURES) static __m256i Lookup(__m256i in, __m256i& values) {
    const __m256i lutLo = Load32(kNibbles.lo), lutHi = Load32(kNibbles.hi),
                  lutRoll = Load32(kRoll.data());
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask2F);
    __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(in, mask2F), hi));
    values = _mm256_add_epi8(in, roll);
    return _mm256_and_si256(_mm256_shuffle_epi8(lutLo, _mm256_and_si256(in, mask2F)),
                            _mm256_shuffle_epi8(lutHi, hi));
  }
  DOVURUR_TARGET(DOVURUR_AVX2_FEATURES) static std::uint64_t Lanes(__m256i flags) {
    return ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(flags, _mm256_setzero_si256())));
  }
  DOVURUR_TARGET(DOVURUR_AVX2_FEATURES) static std::uint64_t Translate(const Byte* p, Block& b) {
    __m256i bad[2];
    for (int i = 0; i < 2; ++i)
      bad[i] = Lookup(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i)), b.v[i]);
    __m256i anyBad = _mm256_or_si256(bad[0], bad[1]);
    if (_mm256_testz_si256(anyBad, anyBad)) return 0;
    return Lanes(bad[0]) | Lanes(bad[1]) << 32;
  }
  DOVURUR_TARGET(DOVURUR_AVX2_FEATURES)
  static std::uint64_t Refill(const Byte* p, Block& b, unsigned w, std::size_t skip) {
    std::uint64_t lanes = 0;
    for (int i = 0; i < 2; ++i) {
      if (w >= 32u * (i + 1)) continue;
      __m256i values;
      __m256i bad =
          Lookup(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + skip + 32 * i)), values);
      __m256i take =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFrom.data() + 64 - w + 32 * i));
      b.v[i] = _mm256_blendv_epi8(b.v[i], values, take);
      lanes |= Lanes(_mm256_and_si256(take, bad)) << (32 * i);
    }
    return lanes;
  }
  DOVURUR_TARGET(DOVURUR_AVX2_FEATURES)
  static bool Splice(const Byte* p, Block& b, unsigned w, std::size_t skip) {
    __m256i anyBad = _mm256_setzero_si256();
    for (int i = 0; i < 2; ++i) {
      __m256i take =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFrom.data() + 64 - w + 32 * i));
      __m256i in = _mm256_blendv_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i)),
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + skip + 32 * i)), take);
      anyBad = _mm256_or_si256(anyBad, Lookup(in, b.v[i]));
    }
    return _mm256_testz_si256(anyBad, anyBad);
  }
  DOVURUR_TARGET(DOVURUR_AVX2_FEATURES) static std::uint64_t White(const Byte* p, const Block&) {
    const __m256i lutWhite = Load32(kWhiteByNibble.data());
    std::uint64_t lanes = 0;
    for (int i = 0; i < 2; ++i) {
      __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      __m256i space = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lutWhite, in), in);
      lanes |= std::uint64_t(unsigned(_mm256_movemask_epi8(space))) << (32 * i);
    }
    return lanes;
  }
  DOVURUR_TARGET(DOVURUR_AVX2_FEATURES)
  static unsigned Compress(const Block& b, std::uint64_t keep, Byte* to) {
    unsigned n = 0;
    for (int i = 0; i < 2; ++i) {
      n += Compress16(_mm256_castsi256_si128(b.v[i]), unsigned(keep >> (32 * i)) & 0xFFFF, to + n);
      n += Compress16(_mm256_extracti128_si256(b.v[i], 1), unsigned(keep >> (32 * i + 16)) & 0xFFFF,
                      to + n);
    }
    return n;
  }
  DOVURUR_TARGET(DOVURUR_AVX2_FEATURES) static void Load(const Byte* p, Block& b) {
    for (int i = 0; i < 2; ++i)
      b.v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
  }
  DOVURUR_TARGET(DOVURUR_AVX2_FEATURES) static void Pack(const Block& b, Byte* o) {
    const __m256i pairs = _mm256_set1_epi32(kMergePairs), quads = _mm256_set1_epi32(kMergeQuads);
    const __m256i pack = Load32(kPack12);
    for (int i = 0; i < 2; ++i) {
      __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(b.v[i], pairs), quads);
      __m256i packed = _mm256_shuffle_epi8(merged, pack);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24 * i), _mm256_castsi256_si128(packed));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24 * i + 12),
                       _mm256_extracti128_si256(packed, 1));
    }
  }
};

}  // namespace

DOVURUR_KERNEL(DOVURUR_AVX2_FEATURES) void Avx2Blocks(Cursor& c) { VectorBlocks<Avx2>(c); }

}  // namespace dovurur::base64

#endif
