// The tables every vector kernel takes: the multipliers that merge values
// into bytes, and the 16-byte tables of the shuffle kernels' lookup.
#pragma once

#include <cstdint>

#include "conversion/base64/classify.h"

namespace dovurur::base64 {

// Multipliers that merge pairs of 6-bit values, then pairs of 12-bit ones.
constexpr std::uint32_t kMergePairs = 0x01400140;
constexpr std::uint32_t kMergeQuads = 0x00011000;

// The three bytes of each 32-bit lane of merged values, highest first.
constexpr Byte kPack12[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0x80, 0x80, 0x80, 0x80};

// The shuffle kernels' tables, 16 bytes each: the nibble lookup, the
// white-space lookup, the packing order, and the two bytes the lookup
// compares with, spread over a register: the mask that makes a byte the
// index of its low nibble, and '/'.
struct ShuffleTables {
  Byte lo[16], hi[16], roll[16], white[16], pack[16], nibble[16], slash[16];
};
constexpr ShuffleTables MakeShuffleTables(Byte nibbleMask) {
  ShuffleTables t{};
  for (int i = 0; i < 16; ++i) {
    t.lo[i] = kNibbles.lo[i];
    t.hi[i] = kNibbles.hi[i];
    t.roll[i] = kRoll[i];
    t.white[i] = kWhiteByNibble[i];
    t.pack[i] = kPack12[i];
    t.nibble[i] = nibbleMask;
    t.slash[i] = '/';
  }
  return t;
}

}  // namespace dovurur::base64
