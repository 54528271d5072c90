/* memchr for the web build, 64 bytes a step with WebAssembly SIMD. The
 * package scanner runs memchr through every record's whole Base64 text to
 * find its end tag; the C library's version goes a word at a time, and took
 * as long as the decoding itself. Linked ahead of the C library, whose own
 * memchr then stays out. */
#include <stddef.h>
#include <stdint.h>
#include <wasm_simd128.h>

void* memchr(const void* s, int c, size_t n) {
  const unsigned char* p = (const unsigned char*)s;
  const unsigned char ch = (unsigned char)c;
  /* Up to the first 16-byte boundary one byte at a time: every vector load
   * below is aligned and lies wholly inside the n bytes. */
  while (n > 0 && ((uintptr_t)p & 15) != 0) {
    if (*p == ch) return (void*)p;
    ++p;
    --n;
  }
  const v128_t needle = wasm_i8x16_splat((char)ch);
  for (; n >= 64; p += 64, n -= 64) {
    v128_t a = wasm_i8x16_eq(wasm_v128_load(p), needle);
    v128_t b = wasm_i8x16_eq(wasm_v128_load(p + 16), needle);
    v128_t d = wasm_i8x16_eq(wasm_v128_load(p + 32), needle);
    v128_t e = wasm_i8x16_eq(wasm_v128_load(p + 48), needle);
    if (wasm_v128_any_true(wasm_v128_or(wasm_v128_or(a, b), wasm_v128_or(d, e)))) break;
  }
  for (; n >= 16; p += 16, n -= 16) {
    int mask = wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(p), needle));
    if (mask != 0) return (void*)(p + __builtin_ctz((unsigned)mask));
  }
  for (; n > 0; ++p, --n) {
    if (*p == ch) return (void*)p;
  }
  return NULL;
}
