// The scalar kernel: whole groups of four characters through the placed
// tables, which every build runs and every vector kernel hands its
// unusual blocks to. The tables are those of Nick Galbreath's modp_b64 (the
// decoder Chromium used): one per place in a group, each value already
// shifted into place, and a bit no value reaches for the bytes outside the
// alphabet.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion/base64/classify.h"

namespace dovurur::base64 {

inline std::uint32_t Group(const Byte* p) {
  return kPlaced0[p[0]] | kPlaced1[p[1]] | kPlaced2[p[2]] | kPlaced3[p[3]];
}

// Stores the low bytes of `bits`, lowest first, as one 8-byte store where
// the byte order allows it. The bytes past the group's are overwritten by
// the next step.
inline void Store8(Byte* o, std::uint64_t bits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(o, &bits, 8);
#else
  for (int i = 0; i < 8; ++i) o[i] = static_cast<Byte>(bits >> (8 * i));
#endif
}

// How many of `n` bytes, none of them white space, are outside the
// alphabet. Out of line: inlined, it kept every byte of a step live across
// the step.
__attribute__((noinline, cold)) inline unsigned CountOther(const Byte* p, int n) {
  unsigned count = 0;
  for (int i = 0; i < n; ++i) count += kValues[p[i]] == kOtherValue ? 1 : 0;
  return count;
}

// Decodes whole groups of four alphabet-or-other characters from p, up to
// `end`, while `oend` leaves room, and stops before the first group that
// holds white space. Other bytes outside the alphabet are added to `other`.
inline void ScalarBlocks(const Byte*& pp, const Byte* end, Byte*& oo, const Byte* oend,
                         std::uint64_t& other) {
  const Byte* p = pp;
  Byte* o = oo;
  // Each step stores up to 14 bytes and keeps 12.
  for (std::ptrdiff_t steps = std::min((end - p) / 16, (oend - o - 2) / 12); steps > 0; --steps) {
    std::uint32_t g0 = Group(p), g1 = Group(p + 4), g2 = Group(p + 8), g3 = Group(p + 12);
    const std::uint32_t any = g0 | g1 | g2 | g3;
    if (any & kPlacedOutside) {
      if (any & kPlacedWhite) break;
      // Counted out of line, so that clean text pays only the test above.
      other += CountOther(p, 16);
      g0 &= kPlacedBytes;
      g1 &= kPlacedBytes;
      g2 &= kPlacedBytes;
      g3 &= kPlacedBytes;
    }
    Store8(o, g0 | std::uint64_t{g1} << 24);
    Store8(o + 6, g2 | std::uint64_t{g3} << 24);
    p += 16;
    o += 12;
  }
  while (end - p >= 4 && oend - o >= 3) {
    std::uint32_t g = Group(p);
    if (g & kPlacedOutside) {
      if (g & kPlacedWhite) break;
      other += CountOther(p, 4);
    }
    o[0] = static_cast<Byte>(g);
    o[1] = static_cast<Byte>(g >> 8);
    o[2] = static_cast<Byte>(g >> 16);
    p += 4;
    o += 3;
  }
  pp = p;
  oo = o;
}

}  // namespace dovurur::base64
