// SSSE3 steps that the AVX2 kernel takes too: its 128-bit halves compress
// the same way.
#pragma once

#include "conversion/base64/kernel.h"

#ifdef DOVURUR_BASE64_X86
#include <immintrin.h>

#include "conversion/base64/vector_loop.h"
#include "conversion/base64/vector_tables.h"

namespace dovurur::base64 {

// pshufb reads only an index's low nibble and top bit: 0x2F clears the top
// bit, and, being '/' too, leaves the lookup one register fewer to hold.
constexpr ShuffleTables kPshufbTables = MakeShuffleTables(0x2F);

DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES) inline __m128i Load16(const Byte* table) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
}

// Stores the lanes of `v` that `keep` marks, in order, from `to`; touches up
// to 16 bytes.
DOVURUR_TARGET(DOVURUR_SSSE3_FEATURES)
inline unsigned Compress16(__m128i v, unsigned keep, Byte* to) {
  const unsigned lo = keep & 0xFF, hi = (keep >> 8) & 0xFF;
  __m128i lanes =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress.lanes[lo])),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompress.lanes[hi])));
  __m128i packed = _mm_shuffle_epi8(
      v, _mm_add_epi8(lanes, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to + kCompress.count[lo]),
                   _mm_unpackhi_epi64(packed, packed));
  return kCompress.count[lo] + kCompress.count[hi];
}

}  // namespace dovurur::base64

#endif
