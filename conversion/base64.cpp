#include "conversion/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define DOVURUR_BASE64_X86 1
#include <immintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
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

template <std::size_t N, class F>
constexpr std::array<Byte, N> MakeBytes(F f) {
  std::array<Byte, N> t{};
  for (std::size_t i = 0; i < N; ++i) t[i] = f(i);
  return t;
}

constexpr auto kValues = MakeBytes<256>([](std::size_t c) { return ValueOf(Byte(c)); });

// The scalar kernel: one table per position in a group, each value already
// placed where its bits land in the group's three bytes (first byte lowest),
// so a group is four loads and three ORs.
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

constexpr auto kD0 = MakePlaced(Place::k0);
constexpr auto kD1 = MakePlaced(Place::k1);
constexpr auto kD2 = MakePlaced(Place::k2);
constexpr auto kD3 = MakePlaced(Place::k3);

inline std::uint32_t Group(const Byte* p) { return kD0[p[0]] | kD1[p[1]] | kD2[p[2]] | kD3[p[3]]; }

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

// Decodes whole groups of four alphabet-or-other characters from p, up to
// `end`, while `oend` leaves room, and stops before the first group that
// holds white space.
void ScalarBlocks(const Byte*& pp, const Byte* end, Byte*& oo, Byte* oend) {
  const Byte* p = pp;
  Byte* o = oo;
  // Each step stores up to 14 bytes and keeps 12.
  for (std::ptrdiff_t steps = std::min((end - p) / 16, (oend - o - 2) / 12); steps > 0; --steps) {
    std::uint32_t g0 = Group(p), g1 = Group(p + 4), g2 = Group(p + 8), g3 = Group(p + 12);
    if ((g0 | g1 | g2 | g3) & kSlow) break;
    Store8(o, g0 | std::uint64_t{g1} << 24);
    Store8(o + 6, g2 | std::uint64_t{g3} << 24);
    p += 16;
    o += 12;
  }
  while (end - p >= 4 && oend - o >= 3) {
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

// Where a decoder stands within one Read.
struct Cursor {
  const Byte* p;
  const Byte* end;
  Byte* o;
  Byte* oend;
  std::uint32_t bits;  // the characters of an unfinished group
  int count;
  const Byte* blocked;  // end of a block that holds a byte outside the alphabet
};

// The three bytes of a group of four values.
inline void PutGroup(std::uint32_t bits, Byte*& o) {
  o[0] = static_cast<Byte>(bits >> 16);
  o[1] = static_cast<Byte>(bits >> 8);
  o[2] = static_cast<Byte>(bits);
  o += 3;
}

// Adds a value to the unfinished group, written out once it has four.
inline void PushValue(Byte value, std::uint32_t& bits, int& count, Byte*& o) {
  bits = bits << 6 | value;
  if (++count == 4) {
    PutGroup(bits, o);
    bits = 0;
    count = 0;
  }
}

#if defined(DOVURUR_BASE64_X86) || defined(__wasm_simd128__)

// The vector kernels' tables, 16 lanes each; wider kernels repeat them in
// every 128-bit lane.

// A byte is outside the alphabet when the flags of its low and high nibble
// share a bit.
constexpr Byte kLutLo[16] = {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                             0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A};
constexpr Byte kLutHi[16] = {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                             0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};
// What to add to a character to get its value, by high nibble ('/' apart,
// one entry down).
constexpr Byte kLutRoll[16] = {0, 16, 19, 4, 191, 191, 185, 185, 0, 0, 0, 0, 0, 0, 0, 0};
// White space looked up by low nibble: the byte itself where one is white,
// elsewhere a byte whose low nibble differs from the index.
constexpr Byte kLutWhite[16] = {' ',  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, '\t', '\n', 0xFF, 0xFF, '\r', 0xFF, 0x00};
// The three bytes of each 32-bit lane of merged values, highest first.
constexpr Byte kPack12[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0x80, 0x80, 0x80, 0x80};
// Packing with a shuffle: for each 8-bit mask, the lanes it keeps, in order,
// and how many.
struct CompressTables {
  Byte lanes[256][8];
  Byte count[256];
};
constexpr CompressTables MakeCompressTables() {
  CompressTables t{};
  for (int m = 0; m < 256; ++m) {
    int n = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if (m & (1 << lane)) t.lanes[m][n++] = static_cast<Byte>(lane);
    }
    t.count[m] = static_cast<Byte>(n);
  }
  return t;
}
constexpr CompressTables kCompress = MakeCompressTables();
// Which lanes of a block lie at or after lane w: the bytes from
// kFrom.data() + 64 - w + 16 * i mark them from lane 16 * i on.
constexpr auto kFrom = MakeBytes<128>([](std::size_t i) -> Byte { return i >= 64 ? 0xFF : 0; });

// Every vector kernel decodes blocks of 64 characters. A kernel K gives:
//   K::Block                       64 bytes in its registers
//   K::Translate(p, values)        the values of 64 characters, and a bit
//                                  per lane outside the alphabet
//   K::Refill(p, values, w, skip)  lanes from w on take the values of the
//                                  characters `skip` further on; returns
//                                  their bits outside the alphabet
//   K::White(p, values)            a bit per white lane of a block just
//                                  translated
//   K::Splice(p, values, w, skip)  the values of the characters before lane
//                                  w and of those from `skip` further on;
//                                  true when all are in the alphabet
//   K::Pack(values, out)           the 48 bytes of 64 values (touching up to
//                                  64 bytes)
//   K::Carry                       values waiting for a full block, made
//                                  from a K::Carry::Storage:
//     Empty(), Push(values, n)     n (< 4) values of an unfinished group
//     Append(block, keep)          the lanes that `keep` marks, in order
//     Take(block)                  64 values, when they are ready
//     Drain(to)                    the values left (at most 127), in order
// A block with a line end or two refills its lanes from after each one and
// goes straight through; once two line ends have shown the width, the next
// one is spliced out as its block is loaded; white space elsewhere is taken out of the block
// and the rest carried until 64 values are ready.

// A kernel's stores reach 64 bytes; the values left at its end make up to
// 93 more.
constexpr std::ptrdiff_t kVectorRoom = 64 + 96;

// Eight bytes from p, the first lowest.
inline std::uint64_t Load8(const Byte* p) {
  std::uint64_t bits;
  std::memcpy(&bits, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  bits = __builtin_bswap64(bits);
#endif
  return bits;
}

// Whether `bits` holds at most two runs of set bits.
constexpr bool FewRuns(std::uint64_t bits) {
  bits &= bits + (bits & (0 - bits));
  bits &= bits + (bits & (0 - bits));
  return bits == 0;
}

template <class K>
inline void VectorBlocks(Cursor& c) {
  // Locals, which stores through `o` cannot change.
  const Byte* p = c.p;
  const Byte* const end = c.end;
  Byte* o = c.o;
  Byte* const oend = c.oend;
  if (end - p < 64 || oend - o < kVectorRoom) return;
  // Locals stay unaligned: 32-bit Windows keeps the stack aligned to 4 bytes.
  Byte left[192];
  typename K::Carry::Storage storage;
  typename K::Carry carry(storage);
  for (int i = 0; i < c.count; ++i)
    left[i] = static_cast<Byte>(c.bits >> (6 * (c.count - 1 - i)) & 63);
  carry.Push(left, c.count);
  // Offsets from `base` of the next line end expected (kNone while
  // unknown) and of the end of the last one seen (-1 while unknown).
  constexpr std::ptrdiff_t kNone = PTRDIFF_MAX / 2;
  const Byte* const base = p;
  std::ptrdiff_t nextRun = kNone, lastRunEnd = -1, width = 0, runLength = 0;
  // The bytes of the last line end seen, and of the one expected (line
  // ends of up to 8 bytes: CR LF and an indent).
  std::uint64_t lastRunBytes = 0, runBytes = 0, runMask = 0;
  typename K::Block values;
  // Where the carry was last taken up, and whether that was soon after
  // the time before.
  constexpr std::ptrdiff_t kDense = 512;
  std::ptrdiff_t carried = -kDense;  // from `base`
  bool dense = false;
  while (oend - o >= kVectorRoom) {
    if (carry.Empty()) {
      // Clean blocks, white space between them, and blocks holding the line
      // end expected, which is spliced out as the block is loaded; `d` is
      // where that line end lies from p.
      std::ptrdiff_t d = nextRun - (p - base);
      while (end - p >= 64 && oend - o >= kVectorRoom) {
        if (d < 0) {
          // The line end went by in a block taken apart.
          d += width + runLength;
          continue;
        }
        if (d < 64) {
          if (end - p < 64 + runLength || end - (p + d) < 8 ||
              ((Load8(p + d) ^ runBytes) & runMask) != 0) {
            // Not where the lines put it: found again, or the lines learnt
            // again, block by block.
            d = kNone;
            break;
          }
          // Other white space in the block takes it apart; the lines go on.
          if (!K::Splice(p, values, static_cast<unsigned>(d), static_cast<std::size_t>(runLength)))
            break;
          K::Pack(values, o);
          p += 64 + runLength;
          o += 48;
          d += width - 64;
          continue;
        }
        if (kValues[*p] == kSkip) {
          ++p;
          --d;
          continue;
        }
        if (K::Translate(p, values) != 0) break;
        K::Pack(values, o);
        p += 64;
        o += 48;
        d -= 64;
      }
      nextRun = d >= kNone / 2 ? kNone : d + (p - base);
      if (oend - o < kVectorRoom) break;
    }
    // White space before a block is stepped over, so that a block starting
    // a line is clean.
    while (p != end && kValues[*p] == kSkip) ++p;
    if (end - p < 64) break;
    std::uint64_t bad = K::Translate(p, values);
    if (bad == 0 && !carry.Empty() && !dense) {
      // A clean block completes the values waiting, and the text goes on
      // in step again where those end.
      unsigned used;
      carry.Flush(values, used, [&o](const typename K::Block& b) {
        K::Pack(b, o);
        o += 48;
      });
      p += used;
      continue;
    }
    if (carry.Empty() && FewRuns(bad)) {
      // Each run of white space is closed by refilling the lanes after it.
      std::ptrdiff_t skip = 0, first = 0, run = 0;
      const Byte* at = nullptr;
      int runs = 0;
      for (; bad != 0 && runs < 4; ++runs) {
        const unsigned w = static_cast<unsigned>(__builtin_ctzll(bad));
        const Byte* q = p + w + skip;
        if (kValues[*q] != kSkip) break;
        // Counted rather than measured between pointers, so that where the
        // next block starts hangs on predicted branches, not on loads.
        run = 1;
        while (run < end - q && kValues[q[run]] == kSkip) ++run;
        first = q - base;
        at = q;
        skip += run;
        if (end - p < 64 + skip) break;
        bad = K::Refill(p, values, w, static_cast<std::size_t>(skip));
      }
      if (bad == 0) {
        if (runs != 0 && run <= 8 && end - at >= 8) {
          // A line end alone in its block: with the one before, of the
          // same bytes, it gives the line width. One like the lines' own
          // shows where the next one lies, after a line that stray white
          // space made longer.
          const std::uint64_t mask = ~std::uint64_t{0} >> (64 - 8 * run);
          const std::uint64_t bytes = Load8(at) & mask;
          if (runs == 1 && lastRunEnd >= 0 && first > lastRunEnd && bytes == lastRunBytes) {
            width = first - lastRunEnd;
            runLength = run;
            runBytes = bytes;
            runMask = mask;
            nextRun = first + run + width;
          } else if (width != 0 && run == runLength && bytes == runBytes) {
            nextRun = first + run + width;
          }
          lastRunEnd = runs == 1 ? first + run : -1;
          lastRunBytes = bytes;
        }
        K::Pack(values, o);
        p += 64 + skip;
        o += 48;
        continue;
      }
      if (skip != 0) bad = K::Translate(p, values);
    }
    if (bad != 0 && (bad & ~K::White(p, values)) != 0) {
      c.blocked = p + 64;
      break;
    }
    if (carry.Empty()) {
      // White space that takes blocks apart this often keeps the carry.
      dense = (p - base) - carried < kDense;
      carried = p - base;
    }
    p += 64;
    carry.Append(values, ~bad);
    if (carry.Take(values)) {
      K::Pack(values, o);
      o += 48;
    }
  }
  // The values left go back to the group being built.
  const std::size_t n = carry.Drain(left);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < n; ++i) PushValue(left[i], bits, count, o);
  c.p = p;
  c.o = o;
  c.bits = bits;
  c.count = count;
}

// A carry in memory, for kernels whose registers cannot shift lanes across
// a whole block: K::Compress(values, keep, to) stores the kept lanes in
// order from `to` (touching up to 64 bytes) and returns how many;
// K::Load(p, values) loads 64 of them back.
template <class K>
class StagedCarry {
 public:
  // Apart from the carry, so that stores of values cannot change its
  // counters.
  struct Storage {
    Byte staged[384 + 64 + 128];
  };
  explicit StagedCarry(Storage& storage) : staged_(storage.staged) {}
  bool Empty() const { return fill_ == read_; }
  void Push(const Byte* values, int n) {
    std::memcpy(staged_ + fill_, values, static_cast<std::size_t>(n));
    fill_ += static_cast<std::size_t>(n);
  }
  void Append(const typename K::Block& values, std::uint64_t keep) {
    fill_ += K::Compress(values, keep, staged_ + fill_);
  }
  bool Take(typename K::Block& values) {
    // A block behind the last one stored: reading values back straight
    // after the stores that wrote them waits for those stores.
    if (fill_ - read_ < kLag + 64) return false;
    K::Load(staged_ + read_, values);
    read_ += 64;
    if (fill_ >= kLimit) {
      std::memcpy(staged_, staged_ + read_, kLag + 64);  // what is left, far apart
      fill_ -= read_;
      read_ = 0;
    }
    return true;
  }
  // The values waiting, completed to whole blocks from a clean block (the
  // `used` lanes it takes), each given to `pack`.
  template <class F>
  void Flush(const typename K::Block& clean, unsigned& used, F pack) {
    typename K::Block values;
    if (fill_ - read_ >= 64) {
      K::Load(staged_ + read_, values);
      read_ += 64;
      pack(values);
    }
    used = 64 - static_cast<unsigned>(fill_ - read_);
    fill_ += K::Compress(clean, ~std::uint64_t{0} >> (64 - used), staged_ + fill_);
    K::Load(staged_ + read_, values);
    pack(values);
    fill_ = read_ = 0;
  }
  std::size_t Drain(Byte* to) {
    std::memcpy(to, staged_ + read_, fill_ - read_);
    return fill_ - read_;
  }

 private:
  static constexpr std::size_t kLag = 64;
  static constexpr std::size_t kLimit = 384;  // values move back to the start past this
  static_assert(sizeof(Storage::staged) == kLimit + kLag + 128, "room for one more block");
  Byte* staged_;
  std::size_t fill_ = 0, read_ = 0;
};

// Every call inside a kernel's entry is inlined into it, so the templated
// steps take on the entry's instruction set.
#define DOVURUR_KERNEL(isa) __attribute__((target(isa), flatten))

#endif

#ifdef DOVURUR_BASE64_X86

// Multipliers that merge pairs of 6-bit values, then pairs of 12-bit ones.
constexpr std::uint32_t kMergePairs = 0x01400140;
constexpr std::uint32_t kMergeQuads = 0x00011000;

constexpr bool InAlphabet(Byte c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// The AVX-512 kernel looks characters up in one 128-entry table: the value,
// 0x40 for white space, 0x80 for any other byte outside the alphabet.
constexpr auto kLookup128 = MakeBytes<128>([](std::size_t c) -> Byte {
  return InAlphabet(Byte(c)) ? ValueOf(Byte(c)) : IsWhite(Byte(c)) ? 0x40 : 0x80;
});
// The 48 bytes of 16 merged lanes, highest byte of each lane first.
constexpr auto kPack48 =
    MakeBytes<64>([](std::size_t j) -> Byte { return j < 48 ? 4 * (j / 3) + 2 - j % 3 : 0; });

// Four blocks of merged lanes as three stores of 64 bytes: store k takes
// output bytes 64k to 64k+63, from merged blocks k and k+1 (index bit 6
// picks the second).
constexpr std::array<std::array<Byte, 64>, 3> kJoin = {
    MakeBytes<64>([](std::size_t j) -> Byte {
      const std::size_t at = j, block = at / 48, b = at % 48;
      return static_cast<Byte>((block - 0) * 64 + 4 * (b / 3) + 2 - b % 3);
    }),
    MakeBytes<64>([](std::size_t j) -> Byte {
      const std::size_t at = 64 + j, block = at / 48, b = at % 48;
      return static_cast<Byte>((block - 1) * 64 + 4 * (b / 3) + 2 - b % 3);
    }),
    MakeBytes<64>([](std::size_t j) -> Byte {
      const std::size_t at = 128 + j, block = at / 48, b = at % 48;
      return static_cast<Byte>((block - 2) * 64 + 4 * (b / 3) + 2 - b % 3);
    }),
};

// Text wrapped in lines of one width with one kind of line end: where the
// characters of each block lie, over a cycle of blocks after which the
// lines fall the same way again. A block is up to 64 characters (whole
// groups) that lie, with the line ends among them and right after them,
// within one load of 64 bytes, so that one single-table shuffle gathers
// them; the lanes left over gather those line ends, which must look up
// as white space.
struct LineLayout {
  static constexpr int kMaxBlocks = 64;
  int width = 0, endSize = 0, column = 0;
  int blocks = 0;           // in a cycle
  std::uint32_t cycle = 0;  // text bytes of a cycle
  // Where each block starts and the bytes it decodes to; three more than a
  // cycle, so that four blocks in a row never wrap.
  std::uint32_t start[kMaxBlocks + 4] = {};
  Byte out[kMaxBlocks + 3] = {};
  // Each block's lanes, and 0x40 where a lane holds a line end's byte.
  alignas(64) Byte lanes[kMaxBlocks + 3][64] = {};
  alignas(64) Byte ends[kMaxBlocks + 3][64] = {};

  bool Fits(int w, int e, int col) const {
    return blocks != 0 && w == width && e == endSize && col == column;
  }
  // Lines of `w` characters and line ends of `e` bytes, the first
  // character at column `col`. False for a layout the tables cannot hold.
  bool Build(int w, int e, int col) {
    blocks = 0;
    if (w < 16) return false;
    // Each block as long as its load allows, where that comes back to the
    // first column soon enough; else blocks of one length.
    bool placed = Greedy(w, e, col) && Fill(w, e, col);
    for (int b = 60; !placed && b >= 40; b -= 4) placed = Even(w, b) && Fill(w, e, col);
    if (!placed) return false;
    width = w;
    endSize = e;
    column = col;
    return true;
  }

 private:
  // Blocks start at these characters, counted from the cycle's first.
  std::uint32_t first_[kMaxBlocks + 4] = {};
  int n_ = 0;

  bool Greedy(int w, int e, int col) {
    int c = col;  // the column of the next block's first character
    std::uint32_t v = 0;
    first_[0] = 0;
    int n = 0;
    for (int j = 1; n == 0 || j < n + 4; ++j) {
      if (n == 0 && j > kMaxBlocks) return false;
      // The line ends among the block's characters and right after them
      // lie in its load too.
      int b = 64;
      while (b + e * ((c + b) / w) > 64) b -= 4;
      v += static_cast<std::uint32_t>(b);
      c = (c + b) % w;
      first_[j] = v;
      // At least 16 blocks, so that a cycle's tables are long enough to
      // be worth their making.
      if (n == 0 && c == col && j >= 16) n = j;
    }
    n_ = n;
    return true;
  }
  bool Even(int w, int b) {
    int g = w, h = b;
    while (h != 0) {
      const int r = g % h;
      g = h;
      h = r;
    }
    const int m = w / g;  // blocks until the lines fall the same way
    if (m > kMaxBlocks) return false;
    n_ = (16 + m - 1) / m * m;
    if (n_ > kMaxBlocks) n_ = m;
    for (int j = 0; j < n_ + 4; ++j) first_[j] = static_cast<std::uint32_t>(b * j);
    return true;
  }
  bool Fill(int w, int e, int col) {
    const int n = n_;
    const std::uint32_t width32 = static_cast<std::uint32_t>(w);
    const std::uint32_t period = width32 + static_cast<std::uint32_t>(e);
    const std::uint32_t col32 = static_cast<std::uint32_t>(col);
    auto at = [&](std::uint32_t v) {
      const std::uint32_t x = v + col32;
      return x / width32 * period + x % width32 - col32;
    };
    for (int j = 0; j < n + 4; ++j) start[j] = at(first_[j]);
    for (int j = 0; j < n + 3; ++j) {
      const std::uint32_t count = first_[j + 1] - first_[j];
      const std::uint32_t bytes = start[j + 1] - start[j];
      if (bytes > 64) return false;
      bool character[64] = {};
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t d = at(first_[j] + i) - start[j];
        character[d] = true;
        lanes[j][i] = static_cast<Byte>(d);
        ends[j][i] = 0;
      }
      // The rest gather the line ends, then the first character again.
      std::uint32_t lane = count;
      for (std::uint32_t d = 0; d < bytes; ++d) {
        if (character[d]) continue;
        lanes[j][lane] = static_cast<Byte>(d);
        ends[j][lane++] = 0x40;
      }
      for (; lane < 64; ++lane) {
        lanes[j][lane] = 0;
        ends[j][lane] = 0;
      }
      out[j] = static_cast<Byte>(count / 4 * 3);
    }
    cycle = start[n] - start[0];
    blocks = n;
    return true;
  }
};

#define DOVURUR_SSSE3 __attribute__((target("ssse3")))
#define DOVURUR_AVX2 __attribute__((target("avx2")))
#define DOVURUR_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

DOVURUR_SSSE3 inline __m128i Load16(const Byte* table) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
}

// Stores the lanes of `v` that `keep` marks, in order, from `to`; touches up
// to 16 bytes.
DOVURUR_SSSE3 inline unsigned Compress16(__m128i v, unsigned keep, Byte* to) {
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

struct Ssse3 {
  struct Block {
    __m128i v[4];
  };
  using Carry = StagedCarry<Ssse3>;
  // The values of 16 characters; nonzero flags where one is outside the
  // alphabet.
  DOVURUR_SSSE3 static __m128i Lookup(__m128i in, __m128i& values) {
    const __m128i lutLo = Load16(kLutLo), lutHi = Load16(kLutHi), lutRoll = Load16(kLutRoll);
    const __m128i mask2F = _mm_set1_epi8(0x2F);
    __m128i hi = _mm_and_si128(_mm_srli_epi32(in, 4), mask2F);
    __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(_mm_cmpeq_epi8(in, mask2F), hi));
    values = _mm_add_epi8(in, roll);
    return _mm_and_si128(_mm_shuffle_epi8(lutLo, _mm_and_si128(in, mask2F)),
                         _mm_shuffle_epi8(lutHi, hi));
  }
  DOVURUR_SSSE3 static std::uint64_t Lanes(__m128i flags) {
    return ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(flags, _mm_setzero_si128()))) & 0xFFFFu;
  }
  DOVURUR_SSSE3 static std::uint64_t Translate(const Byte* p, Block& b) {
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
  DOVURUR_SSSE3 static std::uint64_t Refill(const Byte* p, Block& b, unsigned w, std::size_t skip) {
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
  DOVURUR_SSSE3 static bool Splice(const Byte* p, Block& b, unsigned w, std::size_t skip) {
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
  DOVURUR_SSSE3 static std::uint64_t White(const Byte* p, const Block&) {
    const __m128i lutWhite = Load16(kLutWhite);
    std::uint64_t lanes = 0;
    for (int i = 0; i < 4; ++i) {
      __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      __m128i space = _mm_cmpeq_epi8(_mm_shuffle_epi8(lutWhite, in), in);
      lanes |= std::uint64_t(unsigned(_mm_movemask_epi8(space))) << (16 * i);
    }
    return lanes;
  }
  DOVURUR_SSSE3 static unsigned Compress(const Block& b, std::uint64_t keep, Byte* to) {
    unsigned n = 0;
    for (int i = 0; i < 4; ++i)
      n += Compress16(b.v[i], unsigned(keep >> (16 * i)) & 0xFFFF, to + n);
    return n;
  }
  DOVURUR_SSSE3 static void Load(const Byte* p, Block& b) {
    for (int i = 0; i < 4; ++i)
      b.v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
  }
  DOVURUR_SSSE3 static void Pack(const Block& b, Byte* o) {
    const __m128i pairs = _mm_set1_epi32(kMergePairs), quads = _mm_set1_epi32(kMergeQuads);
    const __m128i pack = Load16(kPack12);
    for (int i = 0; i < 4; ++i) {
      __m128i merged = _mm_madd_epi16(_mm_maddubs_epi16(b.v[i], pairs), quads);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12 * i), _mm_shuffle_epi8(merged, pack));
    }
  }
};

DOVURUR_AVX2 inline __m256i Load32(const Byte* table) {
  return _mm256_broadcastsi128_si256(Load16(table));
}

struct Avx2 {
  struct Block {
    __m256i v[2];
  };
  using Carry = StagedCarry<Avx2>;
  // The values of 32 characters; nonzero flags where one is outside the
  // alphabet.
  DOVURUR_AVX2 static __m256i Lookup(__m256i in, __m256i& values) {
    const __m256i lutLo = Load32(kLutLo), lutHi = Load32(kLutHi), lutRoll = Load32(kLutRoll);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask2F);
    __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(in, mask2F), hi));
    values = _mm256_add_epi8(in, roll);
    return _mm256_and_si256(_mm256_shuffle_epi8(lutLo, _mm256_and_si256(in, mask2F)),
                            _mm256_shuffle_epi8(lutHi, hi));
  }
  DOVURUR_AVX2 static std::uint64_t Lanes(__m256i flags) {
    return ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(flags, _mm256_setzero_si256())));
  }
  DOVURUR_AVX2 static std::uint64_t Translate(const Byte* p, Block& b) {
    __m256i bad[2];
    for (int i = 0; i < 2; ++i)
      bad[i] = Lookup(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i)), b.v[i]);
    __m256i anyBad = _mm256_or_si256(bad[0], bad[1]);
    if (_mm256_testz_si256(anyBad, anyBad)) return 0;
    return Lanes(bad[0]) | Lanes(bad[1]) << 32;
  }
  DOVURUR_AVX2 static std::uint64_t Refill(const Byte* p, Block& b, unsigned w, std::size_t skip) {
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
  DOVURUR_AVX2 static bool Splice(const Byte* p, Block& b, unsigned w, std::size_t skip) {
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
  DOVURUR_AVX2 static std::uint64_t White(const Byte* p, const Block&) {
    const __m256i lutWhite = Load32(kLutWhite);
    std::uint64_t lanes = 0;
    for (int i = 0; i < 2; ++i) {
      __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      __m256i space = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lutWhite, in), in);
      lanes |= std::uint64_t(unsigned(_mm256_movemask_epi8(space))) << (32 * i);
    }
    return lanes;
  }
  DOVURUR_AVX2 static unsigned Compress(const Block& b, std::uint64_t keep, Byte* to) {
    unsigned n = 0;
    for (int i = 0; i < 2; ++i) {
      n += Compress16(_mm256_castsi256_si128(b.v[i]), unsigned(keep >> (32 * i)) & 0xFFFF, to + n);
      n += Compress16(_mm256_extracti128_si256(b.v[i], 1), unsigned(keep >> (32 * i + 16)) & 0xFFFF,
                      to + n);
    }
    return n;
  }
  DOVURUR_AVX2 static void Load(const Byte* p, Block& b) {
    for (int i = 0; i < 2; ++i)
      b.v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
  }
  DOVURUR_AVX2 static void Pack(const Block& b, Byte* o) {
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

// VBMI looks up all 128 ASCII characters at once; VBMI2 compresses. Lane
// shuffles use the masked form: GCC 12 warns about the plain one's
// undefined operand.
//
// Clean text goes four blocks at a time straight to the output. Where white
// space shows up, the kernel first looks for lines of one width and one
// kind of line end, and decodes them with tables that gather each block's
// characters past the line ends (see LineLayout). Anything else is taken
// block by block: each block's characters are compressed in a register and
// stored, one unaligned store each, into a ring of values, which is decoded
// four blocks at a time a little behind, so that its loads do not wait on
// stores still in flight. A clean stretch empties the ring and goes back to
// the straight way.
class Avx512 {
 public:
  // The ring lies apart from the kernel's counters, so that stores into it
  // cannot change them. It is aligned by hand: 32-bit Windows keeps the
  // stack aligned to 4 bytes.
  struct Ring {
    Byte values[1024 + 128];
  };

  DOVURUR_AVX512 Avx512(Cursor& c, Ring& ring, LineLayout& layout)
      : layout_(layout),
        p_(c.p),
        begin_(c.p),
        end_(c.end),
        o_(c.o),
        oend_(c.oend),
        lo_(_mm512_loadu_si512(kLookup128.data())),
        hi_(_mm512_loadu_si512(kLookup128.data() + 64)),
        ring_(ring.values + (64 - reinterpret_cast<std::uintptr_t>(ring.values) % 64)) {
    // The values of an unfinished group go first.
    for (int i = 0; i < c.count; ++i)
      ring_[i] = static_cast<Byte>(c.bits >> (6 * (c.count - 1 - i)) & 63);
    fill_ = static_cast<std::size_t>(c.count);
  }

  DOVURUR_AVX512 void Run(Cursor& c) {
    retry_ = p_;
    bool blocked = false;
    while (!blocked && end_ - p_ >= 256 && oend_ - o_ >= kRoom) {
      __m512i in[4], v[4], ins, vs;
      Load4(p_, in, v, ins, vs);
      // Sign bits: bytes from 0x80 up and bytes outside the alphabet; and,
      // doubled, white space.
      if (_mm512_movepi8_mask(_mm512_ternarylogic_epi32(ins, vs, _mm512_add_epi8(vs, vs), 0xFE)) ==
          0) {
        if (fill_ == read_) {
          Straight();
        } else {
          // A clean stretch: the ring is emptied, its last values completed
          // from the text, and the text goes on where those end.
          Flush(v[0]);
        }
        continue;
      }
      if (fill_ != read_ && p_ >= retry_ && linesSeen_) {
        // The lines may go on here.
        if (Realign()) {
          retry_ = p_;
          continue;
        }
        retry_ = p_ + retryGap_;
      }
      if (fill_ == read_ && p_ >= retry_) {
        const Byte* const from = p_;
        Lines();
        // Text that is not in lines is looked at again ever further on,
        // and no more after a few looks in a row find none.
        misses_ = p_ == from ? misses_ + 1 : 0;
        if (retry_ == end_) {
        } else if (misses_ == kMisses) {
          retry_ = end_;
        } else if (p_ - from < 4096) {
          retry_ = p_ + retryGap_;
          retryGap_ = std::min<std::ptrdiff_t>(retryGap_ * 2, 1 << 20);
        } else {
          retryGap_ = kRetryGap;
        }
        if (p_ != from) continue;
      }
      if (_mm512_movepi8_mask(_mm512_or_si512(ins, vs)) != 0) {
        // Some block holds a byte the scalar kernel must see.
        blocked = !Blocks(4, c);
        continue;
      }
      std::uint64_t keep[4];
      for (int k = 0; k < 4; ++k) keep[k] = Keep(v[k]);
      Stage4(v, keep);
      p_ += 256;
      DecodeBehind();
      StrayWhite();
    }
    // The last blocks one at a time.
    while (!blocked && end_ - p_ >= 64 && oend_ - o_ >= kRoom) blocked = !Blocks(1, c);
    // The ring's values: whole blocks, then groups.
    DecodeAll();
    std::uint32_t bits = 0;
    int count = 0;
    for (; read_ != fill_; ++read_) PushValue(ring_[read_ % kRing], bits, count, o_);
    c.p = p_;
    c.o = o_;
    c.bits = bits;
    c.count = count;
  }

  // Values staged this far ahead of the ones decoded.
  static constexpr std::size_t kLag = 256;
  static constexpr std::size_t kRing = 1024;
  static_assert(kRing % 256 == 0 && kRing >= kLag + 512 + 64 && sizeof(Ring::values) == kRing + 128,
                "room for every store");
  // A step writes up to 192 bytes (and touches 64 past them) and the ring
  // holds under kLag + 512 values, which the end turns into bytes.
  static constexpr std::ptrdiff_t kRoom = 64 + (kLag + 512) / 4 * 3;

 private:
  DOVURUR_AVX512 __m512i Lookup(__m512i in) const { return _mm512_permutex2var_epi8(lo_, in, hi_); }
  // The four blocks at q and their values, each ORed together.
  DOVURUR_AVX512 void Load4(const Byte* q, __m512i* in, __m512i* v, __m512i& ins,
                            __m512i& vs) const {
    for (int k = 0; k < 4; ++k) {
      in[k] = _mm512_loadu_si512(q + 64 * k);
      v[k] = Lookup(in[k]);
    }
    ins = _mm512_or_si512(_mm512_ternarylogic_epi32(in[0], in[1], in[2], 0xFE), in[3]);
    vs = _mm512_or_si512(_mm512_ternarylogic_epi32(v[0], v[1], v[2], 0xFE), v[3]);
  }
  // The lanes of a block that are not white space.
  DOVURUR_AVX512 static std::uint64_t Keep(__m512i v) {
    return _mm512_testn_epi8_mask(v, _mm512_set1_epi8(0x40));
  }
  DOVURUR_AVX512 static __m512i Merge(__m512i v) {
    return _mm512_madd_epi16(_mm512_maddubs_epi16(v, _mm512_set1_epi32(kMergePairs)),
                             _mm512_set1_epi32(kMergeQuads));
  }
  // The 192 bytes of four blocks of values, in three stores.
  DOVURUR_AVX512 static void Emit4(const __m512i* v, Byte* o) {
    const __m512i m0 = Merge(v[0]), m1 = Merge(v[1]), m2 = Merge(v[2]), m3 = Merge(v[3]);
    _mm512_storeu_si512(o, _mm512_permutex2var_epi8(m0, _mm512_loadu_si512(kJoin[0].data()), m1));
    _mm512_storeu_si512(o + 64,
                        _mm512_permutex2var_epi8(m1, _mm512_loadu_si512(kJoin[1].data()), m2));
    _mm512_storeu_si512(o + 128,
                        _mm512_permutex2var_epi8(m2, _mm512_loadu_si512(kJoin[2].data()), m3));
  }
  // The 48 bytes of one block of values, touching 64.
  DOVURUR_AVX512 static void Emit1(__m512i v, Byte* o) {
    _mm512_storeu_si512(o, _mm512_maskz_permutexvar_epi8(
                               ~__mmask64{0}, _mm512_loadu_si512(kPack48.data()), Merge(v)));
  }
  // The first white space from q on, before `limit` (which is at most
  // end_ - 64), or null.
  DOVURUR_AVX512 const Byte* FindWhite(const Byte* q, const Byte* limit) const {
    for (; q < limit; q += 64) {
      // Bytes from 0x80 up are looked up without their top bit.
      const __m512i in = _mm512_loadu_si512(q);
      const std::uint64_t white =
          _mm512_mask_test_epi8_mask(~_mm512_movepi8_mask(in), Lookup(in), _mm512_set1_epi8(0x40));
      if (white != 0) {
        q += __builtin_ctzll(white);
        return q < limit ? q : nullptr;
      }
    }
    return nullptr;
  }
  // From p_ (past any white space): the first line end, its length `e`, the
  // width of the line after it, and p_'s column. False where no lines show.
  DOVURUR_AVX512 bool Measure(const Byte*& first, int& e, int& width, int& column) {
    if (end_ - p_ < 1024) return false;
    // The lines are taken to start with a character: white space here ends
    // a line, and counting it as the line's would only fail below.
    while (kValues[*p_] == kSkip && end_ - p_ > 1024) ++p_;
    first = FindWhite(p_, p_ + 256);
    if (first == nullptr) return false;
    // Line ends of up to 8 bytes: CR LF with an indent, or a space before.
    e = 1;
    while (e < kMaxEnd && kValues[first[e]] == kSkip) ++e;
    if (kValues[first[e]] == kSkip) return false;
    const Byte* const from = first + e;
    const Byte* const second = FindWhite(from, end_ - from > 2048 + 64 ? from + 2048 : end_ - 64);
    if (second == nullptr) return false;
    width = static_cast<int>(second - (first + e));
    column = width - static_cast<int>(first - p_);
    if (column < 0) return false;
    // A third line end, the same as the first, one width on: else a stray
    // space may have made the width, and tables built for it would only be
    // built again.
    const Byte* const third = second + e + width;
    if (end_ - third < 64) return false;
    for (int i = 0; i < e; ++i) {
      if (second[i] != first[i] || third[i] != first[i]) return false;
    }
    return kValues[second[e]] != kSkip && kValues[third[-1]] != kSkip && kValues[third[e]] != kSkip;
  }
  // Where the text at p_ runs in lines of one width, decodes them, each
  // block's characters gathered past the line ends, which are checked a
  // cycle at a time. Stops, with nothing staged, where the lines stop.
  DOVURUR_AVX512 __attribute__((noinline)) void Lines() {
    const Byte* first;
    int e, width, column;
    if (!Measure(first, e, width, column)) return;
    linesSeen_ = true;
    if (width >= kLongLine) {
      LongLines(static_cast<int>(first - p_), e, width);
      return;
    }
    LineLayout& l = layout_;
    const bool blockLines = width == 64 || width == 128 || width == 256;
    const bool built = l.blocks != 0 && l.width == width && l.endSize == e;
    // Block lines go from a line's start; other lines from the column
    // their tables were built for, rather than build them again.
    const int to = blockLines ? 0 : built ? l.column : column;
    if (column != to) {
      const int measured = width;
      if (!WalkTo(column, width, to) || !Measure(first, e, width, column) || width != measured ||
          column != to)
        return;
    }
    if (blockLines) {
      BlockLines(first, e, width / 64);
      return;
    }
    if (!l.Fits(width, e, column) && !l.Build(width, e, column)) return;
    // A line end before the first block belongs to no block.
    for (std::uint32_t d = 0; d < l.start[0]; ++d) {
      if (kValues[p_[d]] != kSkip) return;
    }
    const std::ptrdiff_t span = static_cast<std::ptrdiff_t>(l.start[l.blocks + 3]) + 64;
    // What the loop reads again lives in locals: the compiler must take any
    // store of output bytes to change the kernel's members.
    const __m512i lo = lo_, hi = hi_;
    const Byte* const end = end_;
    const int blocks = l.blocks;
    const std::uint32_t cycle = l.cycle;
    Byte* o = o_;
    const Byte* at = p_;  // where the cycle starts
    int j = 0;
    while (end - at >= span) {
      for (; j < blocks; j += 4) {
        if (oend_ - o < kRoom) break;
        __m512i g[4], v[4];
        // The values, with line ends made 0 (so that anything else in their
        // lanes shows), ORed together.
        __m512i vs = _mm512_setzero_si512();
        for (int k = 0; k < 4; ++k) {
          g[k] = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, _mm512_load_si512(l.lanes[j + k]),
                                               _mm512_loadu_si512(at + l.start[j + k]));
          v[k] = _mm512_permutex2var_epi8(lo, g[k], hi);
          vs = _mm512_ternarylogic_epi32(vs, v[k], _mm512_load_si512(l.ends[j + k]), 0xF6);
        }
        const __m512i gs = _mm512_or_si512(_mm512_ternarylogic_epi32(g[0], g[1], g[2], 0xFE), g[3]);
        if (_mm512_movepi8_mask(_mm512_ternarylogic_epi32(gs, vs, _mm512_add_epi8(vs, vs), 0xFE)) !=
            0)
          break;
        for (int k = 0; k < 4; ++k) {
          Emit1(v[k], o);
          o += l.out[j + k];
        }
      }
      if (j < blocks) break;
      j -= blocks;
      at += cycle;
    }
    o_ = o;
    // Lines that run on to where the text or the room ends are not looked
    // for again.
    if (end - at < span || oend_ - o < kRoom) retry_ = end_;
    p_ = at + l.start[j];
  }
  // Lines this long go as clean text up to the last whole block before
  // each line end; one block then takes the characters on both sides of
  // it, compressed past it.
  static constexpr int kLongLine = 320;
  static constexpr int kMaxEnd = 8;
  // The sign bit of each lane that is not a character of the alphabet.
  DOVURUR_AVX512 static __m512i Unclean(__m512i in, __m512i v) {
    return _mm512_ternarylogic_epi32(in, v, _mm512_add_epi8(v, v), 0xFE);
  }
  // `r` characters before the first line end, which is `e` bytes long.
  DOVURUR_AVX512 void LongLines(int r, int e, int width) {
    const __m512i lo = lo_, hi = hi_;
    const Byte* const last = end_ - kLongLine;  // the last step's start
    Byte* const oend = oend_;
    // The block across a line end: whole groups, with the line end, in 64
    // bytes.
    const int chars = e <= 4 ? 60 : 56;
    const std::uint64_t ends = (std::uint64_t{1} << e) - 1;
    const std::uint64_t span = ~std::uint64_t{0} >> (64 - chars - e);
    const Byte* at = p_;
    Byte* o = o_;
    bool open = true;  // false where the lines or the clean text stop
    while (open && at <= last && oend - o >= kRoom) {
      if (r >= 256) {
        __m512i in[4], v[4];
        for (int k = 0; k < 4; ++k) {
          in[k] = _mm512_loadu_si512(at + 64 * k);
          v[k] = _mm512_permutex2var_epi8(lo, in[k], hi);
        }
        const __m512i ins =
            _mm512_or_si512(_mm512_ternarylogic_epi32(in[0], in[1], in[2], 0xFE), in[3]);
        const __m512i vs = _mm512_or_si512(_mm512_ternarylogic_epi32(v[0], v[1], v[2], 0xFE), v[3]);
        if (_mm512_movepi8_mask(Unclean(ins, vs)) != 0) break;
        Emit4(v, o);
        at += 256;
        o += 192;
        r -= 256;
        continue;
      }
      const __m512i in = _mm512_loadu_si512(at);
      const __m512i v = _mm512_permutex2var_epi8(lo, in, hi);
      if (r > 56) {
        // A whole block, or half of one where too little would be left to
        // fill a block after the line end.
        const int n = r >= 64 ? 64 : 32;
        if ((_mm512_movepi8_mask(Unclean(in, v)) & (~std::uint64_t{0} >> (64 - n))) != 0) break;
        Emit1(v, o);
        at += n;
        o += n / 4 * 3;
        r -= n;
        continue;
      }
      // The line end's lanes must be white space, the others characters;
      // bytes from 0x80 up look up as their low seven bits would.
      const std::uint64_t bad = _mm512_movepi8_mask(_mm512_or_si512(in, v)) & span;
      const std::uint64_t white = _mm512_test_epi8_mask(v, _mm512_set1_epi8(0x40)) & span;
      const std::uint64_t end = ends << r;
      if (bad != 0 || white != end) {
        open = false;
        break;
      }
      Emit1(_mm512_maskz_compress_epi8(span & ~end, v), o);
      at += chars + e;
      o += chars / 4 * 3;
      r = width - (chars - r);
    }
    // Lines that run on to where the text or the room ends are not looked
    // for again.
    if (open && (at > last || oend - o < kRoom)) retry_ = end_;
    p_ = at;
    o_ = o;
  }
  // Lines of `m` whole blocks from a line start: four blocks are loaded as
  // they stand and decoded as clean text, and each line end must match the
  // bytes of the first one, at `first`.
  DOVURUR_AVX512 void BlockLines(const Byte* first, int e, int m) {
    const std::uint64_t mask = ~std::uint64_t{0} >> (64 - 8 * e), pattern = Load8(first) & mask;
    const __m512i lo = lo_, hi = hi_;
    const std::ptrdiff_t stride = 256 + 4 / m * e;  // text bytes of four blocks
    const Byte* const last = end_ - stride - 64;    // the last step's start
    Byte* const oend = oend_;
    const Byte* at = p_;
    Byte* o = o_;
    bool open = true;  // false where the lines or the clean text stop
    while (at <= last && oend - o >= kRoom) {
      __m512i in[4], v[4];
      std::uint64_t other = 0;  // bits where a line end differs
      for (int k = 0; k < 4; ++k) {
        const Byte* const q = at + 64 * k + e * (k / m);
        in[k] = _mm512_loadu_si512(q);
        v[k] = _mm512_permutex2var_epi8(lo, in[k], hi);
        if ((k + 1) % m == 0) other |= Load8(q + 64) ^ pattern;
      }
      const __m512i ins =
          _mm512_or_si512(_mm512_ternarylogic_epi32(in[0], in[1], in[2], 0xFE), in[3]);
      const __m512i vs = _mm512_or_si512(_mm512_ternarylogic_epi32(v[0], v[1], v[2], 0xFE), v[3]);
      if ((other & mask) != 0 || _mm512_movepi8_mask(Unclean(ins, vs)) != 0) {
        open = false;
        break;
      }
      Emit4(v, o);
      at += stride;
      o += 192;
    }
    // Lines that run on to where the text or the room ends are not looked
    // for again.
    if (open) retry_ = end_;
    p_ = at;
    o_ = o;
  }
  // Stores 64 values at `fill` in the ring; what runs past its end is
  // copied to its start.
  DOVURUR_AVX512 static void StageAt(Byte* ring, std::size_t fill, __m512i packed) {
    const std::size_t at = fill % kRing;
    _mm512_storeu_si512(ring + at, packed);
    if (at + 64 > kRing) _mm512_storeu_si512(ring, _mm512_loadu_si512(ring + kRing));
  }
  // Adds the lanes `keep` marks to the ring.
  DOVURUR_AVX512 void Stage(__m512i v, std::uint64_t keep) {
    StageAt(ring_, fill_, _mm512_maskz_compress_epi8(keep, v));
    fill_ += static_cast<std::size_t>(__builtin_popcountll(keep));
  }
  // Four blocks' lanes that `keep` marks. The count lives in a local: the
  // compiler must take each store into the ring to change the kernel's
  // members.
  DOVURUR_AVX512 void Stage4(const __m512i* v, const std::uint64_t* keep) {
    Byte* const ring = ring_;
    std::size_t fill = fill_;
    for (int k = 0; k < 4; ++k) {
      StageAt(ring, fill, _mm512_maskz_compress_epi8(keep[k], v[k]));
      fill += static_cast<std::size_t>(__builtin_popcountll(keep[k]));
    }
    fill_ = fill;
  }
  // Clean text, four blocks at a time straight to the output, while it
  // lasts. In locals: the compiler must take each store of output bytes to
  // change the kernel's members.
  DOVURUR_AVX512 void Straight() {
    const Byte* p = p_;
    Byte* o = o_;
    const Byte* const last = end_ - 256;
    Byte* const oend = oend_;
    while (p <= last && oend - o >= kRoom) {
      __m512i in[4], v[4], ins, vs;
      Load4(p, in, v, ins, vs);
      if (_mm512_movepi8_mask(_mm512_ternarylogic_epi32(ins, vs, _mm512_add_epi8(vs, vs), 0xFE)) !=
          0)
        break;
      Emit4(v, o);
      p += 256;
      o += 192;
    }
    p_ = p;
    o_ = o;
  }
  // White space scattered through the text: four blocks at a time go to
  // the ring while none holds a byte the scalar kernel must see, and
  // clean text shows in the blocks' masks, so no other check is made.
  DOVURUR_AVX512 void StrayWhite() {
    // In a local: the compiler must take each store into the ring to
    // change the kernel's members.
    const Byte* const stop = std::min(retry_, end_ - 256);
    while (p_ <= stop && oend_ - o_ >= kRoom) {
      __m512i in[4], v[4], ins, vs;
      Load4(p_, in, v, ins, vs);
      if (_mm512_movepi8_mask(_mm512_or_si512(ins, vs)) != 0) return;
      std::uint64_t keep[4];
      for (int k = 0; k < 4; ++k) keep[k] = Keep(v[k]);
      if ((keep[0] & keep[1] & keep[2] & keep[3]) == ~std::uint64_t{0}) return;
      Stage4(v, keep);
      p_ += 256;
      DecodeBehind();
    }
  }
  DOVURUR_AVX512 void Decode4() {
    const Byte* at = ring_ + read_ % kRing;
    const __m512i v[4] = {_mm512_loadu_si512(at), _mm512_loadu_si512(at + 64),
                          _mm512_loadu_si512(at + 128), _mm512_loadu_si512(at + 192)};
    Emit4(v, o_);
    read_ += 256;
    o_ += 192;
  }
  // Four blocks of values, once kLag more wait behind them.
  DOVURUR_AVX512 void DecodeBehind() {
    if (fill_ - read_ >= kLag + 256) Decode4();
  }
  // Every whole block of values.
  DOVURUR_AVX512 void DecodeAll() {
    while (fill_ - read_ >= 256) Decode4();
    while (fill_ - read_ >= 64) {
      Emit1(_mm512_loadu_si512(ring_ + read_ % kRing), o_);
      read_ += 64;
      o_ += 48;
    }
  }
  // Empties the ring, so that lines may be taken up again: its whole
  // blocks are decoded, and the text steps back over the characters of the
  // rest. False, with whole blocks decoded, where those characters lie far
  // back or before this call's text (the values of an unfinished group given
  // to it).
  DOVURUR_AVX512 __attribute__((noinline)) bool Realign() {
    DecodeAll();
    const Byte* const floor = p_ - std::min<std::ptrdiff_t>(p_ - begin_, 512);
    const Byte* q = p_;
    for (std::size_t left = fill_ - read_; left != 0;) {
      if (q == floor) return false;
      if (kValues[*--q] != kSkip) --left;
    }
    fill_ = read_ = 0;
    p_ = q;
    return true;
  }
  // With the ring empty and p_ at `column` of lines `width` long, decodes
  // groups one at a time up to the line's column `to`, a few lines at most.
  // False where it is not reached: a stray space on the way leaves the
  // count off.
  DOVURUR_AVX512 bool WalkTo(int column, int width, int to) {
    // A line's last character leaves the count at the column past its end,
    // which is the next line's first.
    for (int groups = 0; column % width != to; ++groups) {
      if (groups == 256) return false;
      const Byte* at = p_;
      std::uint32_t bits = 0;
      for (int k = 0; k < 4;) {
        if (end_ - at < 1024 || oend_ - o_ < kRoom) return false;
        const Byte v = kValues[*at++];
        if (v == kSkip) {
          if (column >= width) column = 0;
          continue;
        }
        bits = bits << 6 | v;
        ++k;
        ++column;
      }
      PutGroup(bits, o_);
      p_ = at;
    }
    return true;
  }
  DOVURUR_AVX512 void Flush(__m512i next) {
    DecodeAll();
    const std::size_t left = fill_ - read_;
    if (left != 0) {
      _mm512_storeu_si512(ring_ + fill_ % kRing, next);
      Emit1(_mm512_loadu_si512(ring_ + read_ % kRing), o_);
      o_ += 48;
      p_ += 64 - left;
    }
    fill_ = read_ = 0;
  }
  // Up to `n` blocks one at a time; false at a block holding a byte
  // outside the alphabet (other than white space), which is left to the
  // scalar kernel.
  DOVURUR_AVX512 bool Blocks(int n, Cursor& c) {
    for (int k = 0; k < n; ++k) {
      const __m512i in = _mm512_loadu_si512(p_);
      const __m512i v = Lookup(in);
      if (_mm512_movepi8_mask(_mm512_or_si512(in, v)) != 0) {
        c.blocked = p_ + 64;
        return false;
      }
      const std::uint64_t keep = Keep(v);
      if (keep == ~std::uint64_t{0} && fill_ == read_) {
        Emit1(v, o_);
        o_ += 48;
      } else {
        Stage(v, keep);
      }
      p_ += 64;
      DecodeBehind();
    }
    return true;
  }

  LineLayout& layout_;
  const Byte* p_;
  const Byte* const begin_;
  const Byte* const end_;
  Byte* o_;
  Byte* const oend_;
  const __m512i lo_, hi_;
  Byte* const ring_;
  std::size_t fill_ = 0, read_ = 0;  // values staged and decoded, ever
  // No new look for lines before here.
  const Byte* retry_ = nullptr;
  static constexpr std::ptrdiff_t kRetryGap = 512;
  std::ptrdiff_t retryGap_ = kRetryGap;
  bool linesSeen_ = false;  // Lines() has taken up lines before
  static constexpr int kMisses = 4;
  int misses_ = 0;  // looks for lines in a row that found none
};

DOVURUR_KERNEL("ssse3") void Ssse3Blocks(Cursor& c) { VectorBlocks<Ssse3>(c); }
DOVURUR_KERNEL("avx2") void Avx2Blocks(Cursor& c) { VectorBlocks<Avx2>(c); }
DOVURUR_KERNEL("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")
void Avx512Blocks(Cursor& c) {
  if (c.end - c.p < 64 || c.oend - c.o < Avx512::kRoom) return;
  // The tables of the last line layout seen, kept for the next records.
  static thread_local LineLayout layout;
  Avx512::Ring ring;
  Avx512 kernel(c, ring, layout);
  kernel.Run(c);
}

Base64Kernel DetectKernel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt"))
    return Base64Kernel::kAvx512;
  if (__builtin_cpu_supports("avx2")) return Base64Kernel::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return Base64Kernel::kSsse3;
  return Base64Kernel::kScalar;
}

#elif defined(__wasm_simd128__)

inline v128_t Load16(const Byte* table) { return wasm_v128_load(table); }

struct Simd128 {
  struct Block {
    v128_t v[4];
  };
  using Carry = StagedCarry<Simd128>;
  // The values of 16 characters; nonzero flags where one is outside the
  // alphabet.
  static v128_t Lookup(v128_t in, v128_t& values) {
    const v128_t lutLo = Load16(kLutLo), lutHi = Load16(kLutHi), lutRoll = Load16(kLutRoll);
    v128_t hi = wasm_u8x16_shr(in, 4);
    v128_t roll =
        wasm_i8x16_swizzle(lutRoll, wasm_i8x16_add(wasm_i8x16_eq(in, wasm_i8x16_splat('/')), hi));
    values = wasm_i8x16_add(in, roll);
    return wasm_v128_and(wasm_i8x16_swizzle(lutLo, wasm_v128_and(in, wasm_i8x16_splat(0x0F))),
                         wasm_i8x16_swizzle(lutHi, hi));
  }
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
    const v128_t lutWhite = Load16(kLutWhite);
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

// The tables for CleanRun, in memory the compiler cannot see into: loaded
// once before its loop, they stay in registers. As constants they were built
// again at every use (V8 makes a 128-bit constant of four instructions).
}  // namespace

struct Simd128Tables {
  Byte lo[16], hi[16], roll[16], pack[16], nibble[16], slash[16];
};
extern Simd128Tables simd128Tables;
Simd128Tables simd128Tables = {
    {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B,
     0x1A},
    {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
     0x10},
    {0, 16, 19, 4, 191, 191, 185, 185, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 15, 15, 15, 15},
    {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x0F},
    {'/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/', '/'}};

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
  const Simd128Tables& t = simd128Tables;
  const v128_t lutLo = Load16(t.lo), lutHi = Load16(t.hi), lutRoll = Load16(t.roll),
               pack = Load16(t.pack), nibble = Load16(t.nibble), slash = Load16(t.slash),
               merge = wasm_i32x4_splat(0x00011000);
  // a | b << 8 in each 16-bit lane becomes a << 6 | b, then c | d << 16
  // in each 32-bit lane becomes c << 12 | d in one multiply-add; the
  // shuffle puts each lane's three bytes in order.
  const auto decode = [&](v128_t in, v128_t& bad) {
    const v128_t hi = wasm_v128_and(wasm_u16x8_shr(in, 4), nibble);
    bad = wasm_v128_or(bad, wasm_v128_and(wasm_i8x16_swizzle(lutLo, wasm_v128_and(in, nibble)),
                                          wasm_i8x16_swizzle(lutHi, hi)));
    const v128_t values = wasm_i8x16_add(
        in, wasm_i8x16_swizzle(lutRoll, wasm_i8x16_add(wasm_i8x16_eq(in, slash), hi)));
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

__attribute__((flatten)) void Simd128Blocks(Cursor& c) {
  CleanRun(c);
  VectorBlocks<Simd128>(c);
}

Base64Kernel DetectKernel() { return Base64Kernel::kSimd128; }

#else

Base64Kernel DetectKernel() { return Base64Kernel::kScalar; }

#endif

void RunKernel(Base64Kernel kernel, [[maybe_unused]] Cursor& c) {
  switch (kernel) {
#ifdef DOVURUR_BASE64_X86
    case Base64Kernel::kSsse3:
      Ssse3Blocks(c);
      break;
    case Base64Kernel::kAvx2:
      Avx2Blocks(c);
      break;
    case Base64Kernel::kAvx512:
      Avx512Blocks(c);
      break;
#endif
#ifdef __wasm_simd128__
    case Base64Kernel::kSimd128:
      Simd128Blocks(c);
      break;
#endif
    default:
      break;
  }
}

// The text without its trailing padding (and white space).
const Byte* PayloadEnd(const Byte* text, std::size_t size) {
  while (size > 0 && (text[size - 1] == '=' || IsWhite(text[size - 1]))) --size;
  return text + size;
}

}  // namespace

Base64Kernel Base64BestKernel() {
  static const Base64Kernel best = DetectKernel();
  return best;
}

bool Base64KernelSupported(Base64Kernel kernel) {
  const Base64Kernel best = Base64BestKernel();
  switch (kernel) {
    case Base64Kernel::kScalar:
      return true;
    case Base64Kernel::kSsse3:
      return best == Base64Kernel::kSsse3 || best == Base64Kernel::kAvx2 ||
             best == Base64Kernel::kAvx512;
    case Base64Kernel::kAvx2:
      return best == Base64Kernel::kAvx2 || best == Base64Kernel::kAvx512;
    case Base64Kernel::kAvx512:
    case Base64Kernel::kSimd128:
      return best == kernel;
  }
  return false;
}

const char* Base64KernelName(Base64Kernel kernel) {
  switch (kernel) {
    case Base64Kernel::kScalar:
      return "Scalar";
    case Base64Kernel::kSsse3:
      return "Ssse3";
    case Base64Kernel::kAvx2:
      return "Avx2";
    case Base64Kernel::kAvx512:
      return "Avx512";
    case Base64Kernel::kSimd128:
      return "Simd128";
  }
  return "Unknown";
}

std::uint64_t Base64DecodedSize(const char* text, std::size_t size) {
  const auto* begin = reinterpret_cast<const Byte*>(text);
  const Byte* end = PayloadEnd(begin, size);
  std::uint64_t chars = 0;
  for (const Byte* p = begin; p != end; ++p) chars += IsWhite(*p) ? 0 : 1;
  static constexpr unsigned kTail[4] = {0, 0, 1, 2};
  return chars / 4 * 3 + kTail[chars % 4];
}

Base64Decoder::Base64Decoder(const char* text, std::size_t size, Base64Kernel kernel)
    : next_(reinterpret_cast<const Byte*>(text)),
      end_(PayloadEnd(next_, size)),
      kernel_(Base64KernelSupported(kernel) ? kernel : Base64Kernel::kScalar) {}

std::size_t Base64Decoder::Read(unsigned char* out, std::size_t room) {
  Cursor c{next_, end_, out, out + room, bits_, count_, next_};
  const bool vector = kernel_ != Base64Kernel::kScalar;
  while (c.p != c.end) {
    // A vector kernel stops at a block holding a byte outside the alphabet;
    // the scalar one takes that block, and the vector one goes on after it.
    if (vector && c.p >= c.blocked) RunKernel(kernel_, c);
    if (c.count == 0) {
      const Byte* stop = vector && c.p < c.blocked ? c.blocked : c.end;
      ScalarBlocks(c.p, stop, c.o, c.oend);
      if (c.p == stop && c.p != c.end) continue;
    }
    if (c.p == c.end) break;
    // One character at a time through white space and short groups.
    Byte v = kValues[*c.p];
    if (v == kSkip) {
      while (++c.p != c.end && IsWhite(*c.p)) {
      }
      continue;
    }
    if (c.count == 3 && c.oend - c.o < 3) break;  // out of room
    ++c.p;
    PushValue(v, c.bits, c.count, c.o);
  }
  // A last, short group.
  if (c.p == c.end && c.count != 0 && c.oend - c.o >= c.count - 1) {
    if (c.count == 2) {
      *c.o++ = static_cast<Byte>(c.bits >> 4);
    } else if (c.count == 3) {
      *c.o++ = static_cast<Byte>(c.bits >> 10);
      *c.o++ = static_cast<Byte>(c.bits >> 2);
    }
    c.bits = 0;
    c.count = 0;
  }
  next_ = c.p;
  bits_ = c.bits;
  count_ = c.count;
  return static_cast<std::size_t>(c.o - out);
}

std::vector<unsigned char> Base64Decode(const char* text, std::size_t size) {
  // Room for every character's bits and a short last group.
  std::vector<unsigned char> out(size / 4 * 3 + Base64Decoder::kMinRoom);
  Base64Decoder decoder(text, size);
  std::size_t n = 0;
  while (std::size_t got = decoder.Read(out.data() + n, out.size() - n)) n += got;
  out.resize(n);
  return out;
}

}  // namespace dovurur
