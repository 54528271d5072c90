#include "conversion/find_byte.h"

#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace dovurur {

#if defined(__wasm_simd128__)

// WebAssembly's C library goes a word at a time, and took as long as the
// decoding itself: here 64 bytes a step.
const char* FindByte(const char* p, char byte, std::size_t n) {
  // Up to the first 16-byte boundary one byte at a time: every vector load
  // below is aligned and lies wholly inside the n bytes.
  while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 15) != 0) {
    if (*p == byte) return p;
    ++p;
    --n;
  }
  const v128_t needle = wasm_i8x16_splat(byte);
  for (; n >= 64; p += 64, n -= 64) {
    const v128_t a = wasm_i8x16_eq(wasm_v128_load(p), needle);
    const v128_t b = wasm_i8x16_eq(wasm_v128_load(p + 16), needle);
    const v128_t c = wasm_i8x16_eq(wasm_v128_load(p + 32), needle);
    const v128_t d = wasm_i8x16_eq(wasm_v128_load(p + 48), needle);
    if (wasm_v128_any_true(wasm_v128_or(wasm_v128_or(a, b), wasm_v128_or(c, d)))) break;
  }
  for (; n >= 16; p += 16, n -= 16) {
    const int mask = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(p), needle));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
  for (; n > 0; ++p, --n) {
    if (*p == byte) return p;
  }
  return nullptr;
}

#else

// Elsewhere the C library's memchr is as fast as a loop of ours would be.
const char* FindByte(const char* p, char byte, std::size_t n) {
  return static_cast<const char*>(std::memchr(p, static_cast<unsigned char>(byte), n));
}

#endif

}  // namespace dovurur
