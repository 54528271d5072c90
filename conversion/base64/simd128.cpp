// The WebAssembly SIMD kernel: four 128-bit registers a block, through the
// generic vector loop, after a lean loop for clean text.
#include "conversion/base64/kernel.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cstring>

#include "conversion/base64/vector_loop.h"

namespace dovurur::base64 {
namespace {

inline v128_t Load16(const Byte* table) { return wasm_v128_load(table); }

}  // namespace

// The tables of the alphabet lookup, in memory the compiler cannot see
// into: loaded once before a loop, they stay in registers. As constants they
// were built again at every use (V8 makes a 128-bit constant of four
// instructions).
struct Simd128Tables {
  Byte lo[16], hi[16], roll[16], pack[16], nibble[16], slash[16];
};
constexpr Simd128Tables MakeSimd128Tables() {
  Simd128Tables t{};
  for (int i = 0; i < 16; ++i) {
    t.lo[i] = kNibbles.lo[i];
    t.hi[i] = kNibbles.hi[i];
    t.roll[i] = kRoll[i];
    t.pack[i] = kPack12[i];
    t.nibble[i] = 0x0F;
    t.slash[i] = '/';
  }
  return t;
}
extern Simd128Tables simd128Tables;
Simd128Tables simd128Tables = MakeSimd128Tables();

namespace {

// The lookup's tables in registers.
struct Luts {
  v128_t lo, hi, roll, nibble, slash;
};
inline Luts LoadLuts() {
  const Simd128Tables& t = simd128Tables;
  return {Load16(t.lo), Load16(t.hi), Load16(t.roll), Load16(t.nibble), Load16(t.slash)};
}

// The values of 16 characters; nonzero flags where one is outside the
// alphabet. The 16-bit shift is one instruction in V8, the 8-bit one several.
inline v128_t LookupWith(const Luts& l, v128_t in, v128_t& values) {
  const v128_t hi = wasm_v128_and(wasm_u16x8_shr(in, 4), l.nibble);
  values = wasm_i8x16_add(
      in, wasm_i8x16_swizzle(l.roll, wasm_i8x16_add(wasm_i8x16_eq(in, l.slash), hi)));
  return wasm_v128_and(wasm_i8x16_swizzle(l.lo, wasm_v128_and(in, l.nibble)),
                       wasm_i8x16_swizzle(l.hi, hi));
}

struct Simd128 {
  struct Block {
    v128_t v[4];
  };
  using Carry = StagedCarry<Simd128>;
  static v128_t Lookup(v128_t in, v128_t& values) { return LookupWith(LoadLuts(), in, values); }
  static std::uint64_t Lanes(v128_t flags) {
    return ~std::uint64_t(wasm_i8x16_bitmask(wasm_i8x16_eq(flags, wasm_i8x16_splat(0)))) & 0xFFFF;
  }
  static std::uint64_t Translate(const Byte* p, Block& b) {
    v128_t bad[4], anyBad = wasm_i8x16_splat(0);
    for (int i = 0; i < 4; ++i) {
      bad[i] = Lookup(wasm_v128_load(p + 16 * i), b.v[i]);
      anyBad = wasm_v128_or(anyBad, bad[i]);
    }
    if (!wasm_v128_any_true(anyBad)) return 0;
    std::uint64_t lanes = 0;
    for (int i = 0; i < 4; ++i) lanes |= Lanes(bad[i]) << (16 * i);
    return lanes;
  }
  static std::uint64_t Refill(const Byte* p, Block& b, unsigned w, std::size_t skip) {
    std::uint64_t lanes = 0;
    for (int i = 0; i < 4; ++i) {
      if (w >= 16u * (i + 1)) continue;
      v128_t values;
      v128_t bad = Lookup(wasm_v128_load(p + skip + 16 * i), values);
      v128_t take = Load16(kFrom.data() + 64 - w + 16 * i);
      b.v[i] = wasm_v128_bitselect(values, b.v[i], take);
      lanes |= Lanes(wasm_v128_and(take, bad)) << (16 * i);
    }
    return lanes;
  }
  static bool Splice(const Byte* p, Block& b, unsigned w, std::size_t skip) {
    v128_t anyBad = wasm_i8x16_splat(0);
    for (int i = 0; i < 4; ++i) {
      v128_t take = Load16(kFrom.data() + 64 - w + 16 * i);
      v128_t in =
          wasm_v128_bitselect(wasm_v128_load(p + skip + 16 * i), wasm_v128_load(p + 16 * i), take);
      anyBad = wasm_v128_or(anyBad, Lookup(in, b.v[i]));
    }
    return !wasm_v128_any_true(anyBad);
  }
  static std::uint64_t White(const Byte* p, const Block&) {
    const v128_t lutWhite = Load16(kWhiteByNibble.data());
    std::uint64_t lanes = 0;
    for (int i = 0; i < 4; ++i) {
      v128_t in = wasm_v128_load(p + 16 * i);
      v128_t space = wasm_i8x16_eq(
          wasm_i8x16_swizzle(lutWhite, wasm_v128_and(in, wasm_i8x16_splat(0x0F))), in);
      lanes |= std::uint64_t(wasm_i8x16_bitmask(space)) << (16 * i);
    }
    return lanes;
  }
  static unsigned Compress(const Block& b, std::uint64_t keep, Byte* to) {
    unsigned n = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned lo = unsigned(keep >> (16 * i)) & 0xFF,
                     hi = unsigned(keep >> (16 * i + 8)) & 0xFF;
      std::uint64_t first, second;
      std::memcpy(&first, kCompress.lanes[lo], 8);
      std::memcpy(&second, kCompress.lanes[hi], 8);
      v128_t lanes = wasm_i64x2_make(static_cast<std::int64_t>(first),
                                     static_cast<std::int64_t>(second + 0x0808080808080808ull));
      v128_t packed = wasm_i8x16_swizzle(b.v[i], lanes);
      std::uint64_t half = static_cast<std::uint64_t>(wasm_i64x2_extract_lane(packed, 0));
      std::memcpy(to + n, &half, 8);
      n += kCompress.count[lo];
      half = static_cast<std::uint64_t>(wasm_i64x2_extract_lane(packed, 1));
      std::memcpy(to + n, &half, 8);
      n += kCompress.count[hi];
    }
    return n;
  }
  static void Load(const Byte* p, Block& b) {
    for (int i = 0; i < 4; ++i) b.v[i] = wasm_v128_load(p + 16 * i);
  }
  static void Pack(const Block& b, Byte* o) {
    const v128_t pack = Load16(kPack12);
    for (int i = 0; i < 4; ++i) {
      // a | b << 8 in each 16-bit lane becomes a << 6 | b, then c | d << 16
      // in each 32-bit lane becomes c << 12 | d.
      v128_t pairs = wasm_v128_or(wasm_i16x8_shl(wasm_v128_and(b.v[i], wasm_i16x8_splat(0x3F)), 6),
                                  wasm_u16x8_shr(b.v[i], 8));
      v128_t quads = wasm_v128_or(wasm_i32x4_shl(wasm_v128_and(pairs, wasm_i32x4_splat(0xFFF)), 12),
                                  wasm_u32x4_shr(pairs, 16));
      wasm_v128_store(o + 12 * i, wasm_i8x16_swizzle(quads, pack));
    }
  }
};

}  // namespace

namespace {

// Clean text, 64 characters a step, with few values live at once: in V8 the
// general loop kept its blocks on the stack. Stops at the first block with a
// character outside the alphabet (or an unfinished group before it), which
// VectorBlocks takes from there; its output is stored only once checked.
void CleanRun(Cursor& c) {
  if (c.count != 0) return;
  const Byte* p = c.p;
  Byte* o = c.o;
  const Byte* const end = c.end;
  Byte* const oend = c.oend;
  const Luts luts = LoadLuts();
  const v128_t pack = Load16(simd128Tables.pack), merge = wasm_i32x4_splat(kMergeQuads);
  // a | b << 8 in each 16-bit lane becomes a << 6 | b, then c | d << 16
  // in each 32-bit lane becomes c << 12 | d in one multiply-add; the
  // shuffle puts each lane's three bytes in order.
  const auto decode = [&](v128_t in, v128_t& bad) {
    v128_t values;
    bad = wasm_v128_or(bad, LookupWith(luts, in, values));
    const v128_t pairs =
        wasm_v128_or(wasm_u16x8_shr(wasm_i16x8_shl(values, 10), 4), wasm_u16x8_shr(values, 8));
    const v128_t quads = wasm_i32x4_dot_i16x8(pairs, merge);
    return wasm_i8x16_swizzle(quads, pack);
  };
  while (end - p >= 64 && oend - o >= kVectorRoom) {
    v128_t bad = wasm_i8x16_splat(0);
    const v128_t a = decode(wasm_v128_load(p), bad);
    const v128_t b = decode(wasm_v128_load(p + 16), bad);
    const v128_t d = decode(wasm_v128_load(p + 32), bad);
    const v128_t e = decode(wasm_v128_load(p + 48), bad);
    if (wasm_v128_any_true(bad)) break;
    wasm_v128_store(o, a);
    wasm_v128_store(o + 12, b);
    wasm_v128_store(o + 24, d);
    wasm_v128_store(o + 36, e);
    p += 64;
    o += 48;
  }
  c.p = p;
  c.o = o;
}

}  // namespace

__attribute__((flatten)) void Simd128Blocks(Cursor& c) {
  CleanRun(c);
  VectorBlocks<Simd128>(c);
}

}  // namespace dovurur::base64

#endif
