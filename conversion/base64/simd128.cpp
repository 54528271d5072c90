// The WebAssembly SIMD kernel: Muła and Lemire's vectorized decoding ("Faster
// Base64 Encoding and Decoding using AVX2 Instructions", 2018), written once
// in shuffle_kernel.h, over four 128-bit registers a block, with swizzle
// where x86 has pshufb; a lean loop for clean text goes first.
#include "conversion/base64/kernel.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include <cstring>

#include "conversion/base64/vector_loop.h"
#include "conversion/base64/vector_tables.h"

namespace dovurur::base64 {

// The lookup's tables, in memory the compiler cannot see into: loaded once
// before a loop, they stay in registers. As constants they were built again
// at every use (V8 makes a 128-bit constant of four instructions). Swizzle
// gives 0 for any index from 16 up, so the nibble mask clears all four
// high bits.
extern ShuffleTables swizzleTables;
ShuffleTables swizzleTables = MakeShuffleTables(0x0F);

namespace {

#define DOVURUR_SHUFFLE_TARGET

#include "conversion/base64/shuffle_kernel.h"

struct V128 {
  using Reg = v128_t;
  static constexpr int kLanes = 16;
  static const ShuffleTables& Tables() { return swizzleTables; }
  static Reg Load(const Byte* p) { return wasm_v128_load(p); }
  static Reg Table(const Byte* t) { return wasm_v128_load(t); }
  static Reg Zero() { return wasm_i8x16_splat(0); }
  static Reg And(Reg a, Reg b) { return wasm_v128_and(a, b); }
  static Reg Or(Reg a, Reg b) { return wasm_v128_or(a, b); }
  static Reg Add(Reg a, Reg b) { return wasm_i8x16_add(a, b); }
  static Reg Eq(Reg a, Reg b) { return wasm_i8x16_eq(a, b); }
  // The 16-bit shift is one instruction in V8, the 8-bit one several.
  static Reg Shr4(Reg a) { return wasm_u16x8_shr(a, 4); }
  static Reg Shuffle(Reg table, Reg index) { return wasm_i8x16_swizzle(table, index); }
  static Reg Select(Reg take, Reg a, Reg b) { return wasm_v128_bitselect(a, b, take); }
  static std::uint64_t Marked(Reg r) { return wasm_i8x16_bitmask(r); }
  static std::uint64_t Nonzero(Reg r) {
    return ~std::uint64_t(wasm_i8x16_bitmask(wasm_i8x16_eq(r, Zero()))) & 0xFFFF;
  }
  static bool AnyNonzero(Reg r) { return wasm_v128_any_true(r); }
  // a | b << 8 in each 16-bit lane becomes a << 6 | b, then c | d << 16
  // in each 32-bit lane becomes c << 12 | d in one multiply-add.
  static Reg Merge(Reg r) {
    const Reg pairs = wasm_v128_or(wasm_u16x8_shr(wasm_i16x8_shl(r, 10), 4), wasm_u16x8_shr(r, 8));
    return wasm_i32x4_dot_i16x8(pairs, wasm_i32x4_splat(kMergeQuads));
  }
  static void StorePacked(Byte* o, Reg r) { wasm_v128_store(o, r); }
  static unsigned Compress(Reg r, std::uint64_t keep, Byte* to) {
    const unsigned lo = unsigned(keep) & 0xFF, hi = unsigned(keep >> 8) & 0xFF;
    std::uint64_t first, second;
    std::memcpy(&first, kCompress.lanes[lo], 8);
    std::memcpy(&second, kCompress.lanes[hi], 8);
    const Reg lanes = wasm_i64x2_make(static_cast<std::int64_t>(first),
                                      static_cast<std::int64_t>(second + 0x0808080808080808ull));
    const Reg packed = wasm_i8x16_swizzle(r, lanes);
    std::uint64_t half = static_cast<std::uint64_t>(wasm_i64x2_extract_lane(packed, 0));
    std::memcpy(to, &half, 8);
    half = static_cast<std::uint64_t>(wasm_i64x2_extract_lane(packed, 1));
    std::memcpy(to + kCompress.count[lo], &half, 8);
    return kCompress.count[lo] + kCompress.count[hi];
  }
};

using Simd128 = ShuffleKernel<V128>;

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
  const Simd128::Luts luts = Simd128::LoadLuts();
  const v128_t pack = V128::Table(swizzleTables.pack);
  const auto decode = [&](v128_t in, v128_t& bad) {
    v128_t values;
    bad = V128::Or(bad, Simd128::Lookup(luts, in, values));
    return V128::Shuffle(V128::Merge(values), pack);
  };
  while (end - p >= 64 && oend - o >= kVectorRoom) {
    v128_t bad = V128::Zero();
    const v128_t a = decode(V128::Load(p), bad);
    const v128_t b = decode(V128::Load(p + 16), bad);
    const v128_t d = decode(V128::Load(p + 32), bad);
    const v128_t e = decode(V128::Load(p + 48), bad);
    if (V128::AnyNonzero(bad)) break;
    V128::StorePacked(o, a);
    V128::StorePacked(o + 12, b);
    V128::StorePacked(o + 24, d);
    V128::StorePacked(o + 36, e);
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
