#include "conversion/base64.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DOVURUR_BASE64_X86 1
#include <immintrin.h>
#endif

namespace dovurur {
namespace {

using Byte = unsigned char;

constexpr Byte kSkip = 0xFF;
// Set in a group's bits when one of its characters is white space.
constexpr std::uint32_t kSlow = 0x80000000u;

constexpr bool IsWhite(Byte c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr Byte ValueOf(Byte c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (IsWhite(c)) return kSkip;
  return 0;  // outside the alphabet: a character worth 0
}

constexpr std::array<Byte, 256> MakeValues() {
  std::array<Byte, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = ValueOf(static_cast<Byte>(c));
  return t;
}

// One table per position in a group, each value already placed where its
// bits land in the group's three bytes (first byte lowest), so a group is
// four loads and three ORs.
enum class Place { k0, k1, k2, k3 };

constexpr std::uint32_t Placed(Byte v, Place at) {
  switch (at) {
    case Place::k0:
      return std::uint32_t{v} << 2;
    case Place::k1:
      return (std::uint32_t{v} >> 4) | ((std::uint32_t{v} & 0x0F) << 12);
    case Place::k2:
      return ((std::uint32_t{v} >> 2) << 8) | ((std::uint32_t{v} & 0x03) << 22);
    case Place::k3:
      return std::uint32_t{v} << 16;
  }
  return 0;
}

constexpr std::array<std::uint32_t, 256> MakePlaced(Place at) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    Byte v = ValueOf(static_cast<Byte>(c));
    t[c] = (v == kSkip) ? kSlow : Placed(v, at);
  }
  return t;
}

constexpr auto kValues = MakeValues();
constexpr auto kD0 = MakePlaced(Place::k0);
constexpr auto kD1 = MakePlaced(Place::k1);
constexpr auto kD2 = MakePlaced(Place::k2);
constexpr auto kD3 = MakePlaced(Place::k3);

inline std::uint32_t Group(const Byte* p) { return kD0[p[0]] | kD1[p[1]] | kD2[p[2]] | kD3[p[3]]; }

// Stores the low bytes of `bits`, lowest first, as one 8-byte store where
// the byte order allows it. The bytes past the group's are overwritten by
// the next step or lie in the slack that MaxOutput grants.
inline void Store8(Byte* o, std::uint64_t bits) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(o, &bits, 8);
#else
  for (int i = 0; i < 8; ++i) o[i] = static_cast<Byte>(bits >> (8 * i));
#endif
}

// Decodes whole groups of four alphabet-or-other characters from p, up to
// `end`, and stops before the first group that holds white space.
void ScalarBlocks(const Byte*& pp, const Byte* end, Byte*& oo) {
  const Byte* p = pp;
  Byte* o = oo;
  while (end - p >= 16) {
    std::uint32_t g0 = Group(p), g1 = Group(p + 4), g2 = Group(p + 8), g3 = Group(p + 12);
    if ((g0 | g1 | g2 | g3) & kSlow) break;
    Store8(o, g0 | std::uint64_t{g1} << 24);
    Store8(o + 6, g2 | std::uint64_t{g3} << 24);
    p += 16;
    o += 12;
  }
  while (end - p >= 4) {
    std::uint32_t g = Group(p);
    if (g & kSlow) break;
    o[0] = static_cast<Byte>(g);
    o[1] = static_cast<Byte>(g >> 8);
    o[2] = static_cast<Byte>(g >> 16);
    p += 4;
    o += 3;
  }
  pp = p;
  oo = o;
}

#ifdef DOVURUR_BASE64_X86

// The vector kernels map characters to values with two nibble lookups that
// also flag every byte outside the alphabet, then pack four 6-bit values
// into three bytes with multiply-adds. Each stores 4 bytes past its output,
// inside MaxOutput's slack.

__attribute__((target("ssse3"))) void Ssse3Blocks(const Byte*& pp, const Byte* end, Byte*& oo) {
  // A byte is outside the alphabet when the flags of its low and high
  // nibble share a bit.
  const __m128i lutLo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                      0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i lutHi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                      0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character to get its value, by high nibble ('/' apart).
  const __m128i lutRoll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i mask2F = _mm_set1_epi8(0x2F);
  const __m128i zero = _mm_setzero_si128();
  const __m128i mergePairs = _mm_set1_epi32(0x01400140);
  const __m128i mergeQuads = _mm_set1_epi32(0x00011000);
  const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const Byte* p = pp;
  Byte* o = oo;
  while (end - p >= 16) {
    __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hiNibbles = _mm_and_si128(_mm_srli_epi32(in, 4), mask2F);
    __m128i loNibbles = _mm_and_si128(in, mask2F);
    __m128i bad =
        _mm_and_si128(_mm_shuffle_epi8(lutLo, loNibbles), _mm_shuffle_epi8(lutHi, hiNibbles));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero)) != 0xFFFF) break;
    __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(_mm_cmpeq_epi8(in, mask2F), hiNibbles));
    __m128i values = _mm_add_epi8(in, roll);
    __m128i merged = _mm_madd_epi16(_mm_maddubs_epi16(values, mergePairs), mergeQuads);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(merged, pack));
    p += 16;
    o += 12;
  }
  pp = p;
  oo = o;
}

__attribute__((target("avx2"))) void Avx2Blocks(const Byte*& pp, const Byte* end, Byte*& oo) {
  const __m256i lutLo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                       0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  const __m256i mergePairs = _mm256_set1_epi32(0x01400140);
  const __m256i mergeQuads = _mm256_set1_epi32(0x00011000);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                        1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const Byte* p = pp;
  Byte* o = oo;
  while (end - p >= 32) {
    __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask2F);
    __m256i loNibbles = _mm256_and_si256(in, mask2F);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(lutLo, loNibbles),
                            _mm256_shuffle_epi8(lutHi, hiNibbles)))
      break;
    __m256i roll =
        _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(in, mask2F), hiNibbles));
    __m256i values = _mm256_add_epi8(in, roll);
    __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, mergePairs), mergeQuads);
    __m256i packed = _mm256_shuffle_epi8(merged, pack);
    // Two 16-byte stores of 12 bytes each keep the overrun at 4 bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_extracti128_si256(packed, 1));
    p += 32;
    o += 24;
  }
  pp = p;
  oo = o;
  Ssse3Blocks(pp, end, oo);
}

Base64Path DetectPath() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Base64Path::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return Base64Path::kSsse3;
  return Base64Path::kScalar;
}

#else

Base64Path DetectPath() { return Base64Path::kScalar; }

#endif

}  // namespace

Base64Path Base64BestPath() {
  static const Base64Path best = DetectPath();
  return best;
}

bool Base64PathSupported(Base64Path path) {
  switch (path) {
    case Base64Path::kScalar:
      return true;
    case Base64Path::kSsse3:
      return Base64BestPath() != Base64Path::kScalar;
    case Base64Path::kAvx2:
      return Base64BestPath() == Base64Path::kAvx2;
  }
  return false;
}

Base64Decoder::Base64Decoder(Base64Path path)
    : path_(Base64PathSupported(path) ? path : Base64Path::kScalar) {}

std::size_t Base64PayloadLength(const char* text, std::size_t size) {
  while (size > 0 && (text[size - 1] == '=' || IsWhite(static_cast<Byte>(text[size - 1])))) {
    --size;
  }
  return size;
}

std::uint64_t Base64DecodedSize(const char* text, std::size_t size) {
  size = Base64PayloadLength(text, size);
  std::uint64_t chars = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (!IsWhite(static_cast<Byte>(text[i]))) ++chars;
  }
  static constexpr unsigned kTail[4] = {0, 0, 1, 2};
  return chars / 4 * 3 + kTail[chars % 4];
}

std::size_t Base64Decoder::Feed(const char* in, std::size_t size, unsigned char* out) {
  const auto* p = reinterpret_cast<const Byte*>(in);
  const auto* end = p + size;
  Byte* o = out;
  for (;;) {
    if (count_ == 0) {
      // A vector kernel stops within 16 characters of a byte outside the
      // alphabet (or of the end); the scalar one takes those 16, and when
      // they held no white space the vector one goes on after them.
      const Byte* stop = end;
#ifdef DOVURUR_BASE64_X86
      if (path_ != Base64Path::kScalar) {
        if (path_ == Base64Path::kAvx2) {
          Avx2Blocks(p, end, o);
        } else {
          Ssse3Blocks(p, end, o);
        }
        stop = p + std::min<std::size_t>(static_cast<std::size_t>(end - p), 16);
      }
#endif
      ScalarBlocks(p, stop, o);
      if (p == stop && p != end) continue;
    }
    if (p == end) break;
    // One character at a time through white space and short groups.
    Byte v = kValues[*p++];
    if (v == kSkip) {
      // Line breaks come in runs: pass the run before the kernels retry.
      while (p != end && IsWhite(*p)) ++p;
      continue;
    }
    bits_ = (bits_ << 6) | v;
    if (++count_ == 4) {
      o[0] = static_cast<Byte>(bits_ >> 16);
      o[1] = static_cast<Byte>(bits_ >> 8);
      o[2] = static_cast<Byte>(bits_);
      o += 3;
      bits_ = 0;
      count_ = 0;
    }
  }
  return static_cast<std::size_t>(o - out);
}

std::size_t Base64Decoder::Finish(unsigned char* out) {
  std::size_t n = 0;
  if (count_ == 2) {
    out[0] = static_cast<Byte>(bits_ >> 4);
    n = 1;
  } else if (count_ == 3) {
    out[0] = static_cast<Byte>(bits_ >> 10);
    out[1] = static_cast<Byte>(bits_ >> 2);
    n = 2;
  }
  bits_ = 0;
  count_ = 0;
  return n;
}

std::vector<unsigned char> Base64Decode(const char* text, std::size_t size) {
  size = Base64PayloadLength(text, size);
  std::vector<unsigned char> out(Base64Decoder::MaxOutput(size));
  Base64Decoder decoder;
  std::size_t n = decoder.Feed(text, size, out.data());
  n += decoder.Finish(out.data() + n);
  out.resize(n);
  return out;
}

}  // namespace dovurur
