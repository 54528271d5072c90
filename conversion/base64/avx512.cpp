// The AVX-512 kernel: Muła and Lemire's AVX-512 VBMI decoding ("Base64
// encoding and decoding at almost the speed of a memory copy", Software:
// Practice and Experience, 2020), whole blocks in one register, each byte
// looked up in one 128-byte table by vpermi2b; white space is taken out by
// VBMI2's vpcompressb, as simdutf's AVX-512 kernel does, lines of one width
// gathered through the tables of avx512_lines.h, and stray white space
// through a ring of its own.
#include "conversion/base64/kernel.h"

#ifdef DOVURUR_BASE64_X86
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "conversion/base64/avx512_lines.h"
#include "conversion/base64/vector_tables.h"

namespace dovurur::base64 {
namespace {

// A lane's sign bit, once its looked-up flag is doubled, shows white space;
// as it stands, any other byte outside the alphabet.
static_assert(kWhiteFlag * 2 == 0x80 && kOtherFlag == 0x80, "flags the sign bit finds");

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

  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES)
  Avx512(Cursor& c, Ring& ring, LineLayout& layout)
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
    fill_ = static_cast<std::size_t>(GroupValues(c, ring_));
  }

  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void Run(Cursor& c) {
    retry_ = p_;
    bool blocked = false;
    while (!blocked && end_ - p_ >= 256 && oend_ - o_ >= kRoom) {
      PrefetchAhead<256>(p_);
      __m512i in[4], v[4], ins, vs;
      Load4(p_, in, v, ins, vs);
      if (_mm512_movepi8_mask(Unclean(ins, vs)) == 0) {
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
    c.p = p_;
    c.o = o_;
    // Fewer than 64, from a whole block's place: they do not wrap.
    PutValues(c, ring_ + read_ % kRing, fill_ - read_);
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
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) __m512i Lookup(__m512i in) const {
    return _mm512_permutex2var_epi8(lo_, in, hi_);
  }
  // The sign bit of each lane that is not a character of the alphabet:
  // bytes from 0x80 up, other bytes outside it, and, doubled, white space.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) static __m512i Unclean(__m512i in, __m512i v) {
    return _mm512_ternarylogic_epi32(in, v, _mm512_add_epi8(v, v), 0xFE);
  }
  // The four blocks at q and their values, each ORed together.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES)
  void Load4(const Byte* q, __m512i* in, __m512i* v, __m512i& ins, __m512i& vs) const {
    for (int k = 0; k < 4; ++k) {
      in[k] = _mm512_loadu_si512(q + std::ptrdiff_t{64} * k);
      v[k] = Lookup(in[k]);
    }
    ins = _mm512_or_si512(_mm512_ternarylogic_epi32(in[0], in[1], in[2], 0xFE), in[3]);
    vs = _mm512_or_si512(_mm512_ternarylogic_epi32(v[0], v[1], v[2], 0xFE), v[3]);
  }
  // The lanes of a block that are not white space.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) static std::uint64_t Keep(__m512i v) {
    return _mm512_testn_epi8_mask(v, _mm512_set1_epi8(kWhiteFlag));
  }
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) static __m512i Merge(__m512i v) {
    return _mm512_madd_epi16(_mm512_maddubs_epi16(v, _mm512_set1_epi32(kMergePairs)),
                             _mm512_set1_epi32(kMergeQuads));
  }
  // The 192 bytes of four blocks of values, in three stores.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) static void Emit4(const __m512i* v, Byte* o) {
    const __m512i m0 = Merge(v[0]), m1 = Merge(v[1]), m2 = Merge(v[2]), m3 = Merge(v[3]);
    _mm512_storeu_si512(o, _mm512_permutex2var_epi8(m0, _mm512_loadu_si512(kJoin[0].data()), m1));
    _mm512_storeu_si512(o + 64,
                        _mm512_permutex2var_epi8(m1, _mm512_loadu_si512(kJoin[1].data()), m2));
    _mm512_storeu_si512(o + 128,
                        _mm512_permutex2var_epi8(m2, _mm512_loadu_si512(kJoin[2].data()), m3));
  }
  // The 48 bytes of one block of values, touching 64.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) static void Emit1(__m512i v, Byte* o) {
    _mm512_storeu_si512(o, _mm512_maskz_permutexvar_epi8(
                               ~__mmask64{0}, _mm512_loadu_si512(kPack48.data()), Merge(v)));
  }
  // The first white space from q on, before `limit` (which is at most
  // end_ - 64), or null.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES)
  const Byte* FindWhite(const Byte* q, const Byte* limit) const {
    for (; q < limit; q += 64) {
      // Bytes from 0x80 up are looked up without their top bit.
      const __m512i in = _mm512_loadu_si512(q);
      const std::uint64_t white = _mm512_mask_test_epi8_mask(~_mm512_movepi8_mask(in), Lookup(in),
                                                             _mm512_set1_epi8(kWhiteFlag));
      if (white != 0) {
        q += __builtin_ctzll(white);
        return q < limit ? q : nullptr;
      }
    }
    return nullptr;
  }
  // From p_ (past any white space): the first line end, at `first`, the
  // width of the line after it, and p_'s column. False where no lines show.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES)
  bool Measure(const Byte*& first, LineEnd& lineEnd, int& width, int& column) {
    if (end_ - p_ < 1024) return false;
    // The lines are taken to start with a character: white space here ends
    // a line, and counting it as the line's would only fail below.
    while (kValues[*p_] == kWhiteValue && end_ - p_ > 1024) ++p_;
    first = FindWhite(p_, p_ + 256);
    if (first == nullptr) return false;
    lineEnd = MeasureLineEnd(first, end_);
    if (lineEnd.bytes == 0) return false;
    const Byte* const from = first + lineEnd.size;
    const Byte* const second = FindWhite(from, end_ - from > 2048 + 64 ? from + 2048 : end_ - 64);
    if (second == nullptr) return false;
    width = static_cast<int>(LinesWidth(first, second, static_cast<int>(lineEnd.size), end_));
    column = width - static_cast<int>(first - p_);
    return width != 0 && column >= 0;
  }
  // Where the text at p_ runs in lines of one width, decodes them, each
  // block's characters gathered past the line ends, which are checked a
  // cycle at a time. Stops, with nothing staged, where the lines stop.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) __attribute__((noinline)) void Lines() {
    const Byte* first;
    LineEnd lineEnd;
    int width, column;
    if (!Measure(first, lineEnd, width, column)) return;
    int e = static_cast<int>(lineEnd.size);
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
      if (!WalkTo(column, width, to) || !Measure(first, lineEnd, width, column) ||
          width != measured || column != to)
        return;
      e = static_cast<int>(lineEnd.size);
    }
    if (blockLines) {
      BlockLines(lineEnd, width / 64);
      return;
    }
    if (!l.Fits(width, e, column) && !l.Build(width, e, column)) return;
    // A line end before the first block belongs to no block.
    for (std::uint32_t d = 0; d < l.start[0]; ++d) {
      if (kValues[p_[d]] != kWhiteValue) return;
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
        PrefetchAhead<256>(at + l.start[j]);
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
        if (_mm512_movepi8_mask(Unclean(gs, vs)) != 0) break;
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
  // `r` characters before the first line end, which is `e` bytes long.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void LongLines(int r, int e, int width) {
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
      PrefetchAhead<256>(at);
      if (r >= 256) {
        __m512i in[4], v[4];
        for (int k = 0; k < 4; ++k) {
          in[k] = _mm512_loadu_si512(at + std::ptrdiff_t{64} * k);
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
        o += std::ptrdiff_t{n} / 4 * 3;
        r -= n;
        continue;
      }
      // The line end's lanes must be white space, the others characters;
      // bytes from 0x80 up look up as their low seven bits would.
      const std::uint64_t bad = _mm512_movepi8_mask(_mm512_or_si512(in, v)) & span;
      const std::uint64_t white = _mm512_test_epi8_mask(v, _mm512_set1_epi8(kWhiteFlag)) & span;
      const std::uint64_t end = ends << r;
      if (bad != 0 || white != end) {
        open = false;
        break;
      }
      Emit1(_mm512_maskz_compress_epi8(span & ~end, v), o);
      at += chars + e;
      o += std::ptrdiff_t{chars} / 4 * 3;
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
  // first one.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void BlockLines(const LineEnd& lineEnd, int m) {
    const int e = static_cast<int>(lineEnd.size);
    const std::uint64_t mask = lineEnd.mask, pattern = lineEnd.bytes;
    const __m512i lo = lo_, hi = hi_;
    const std::ptrdiff_t stride = 256 + 4 / m * e;  // text bytes of four blocks
    const Byte* const last = end_ - stride - 64;    // the last step's start
    Byte* const oend = oend_;
    const Byte* at = p_;
    Byte* o = o_;
    bool open = true;  // false where the lines or the clean text stop
    while (at <= last && oend - o >= kRoom) {
      PrefetchAhead<256>(at);
      __m512i in[4], v[4];
      std::uint64_t other = 0;  // bits where a line end differs
      for (std::ptrdiff_t k = 0; k < 4; ++k) {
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
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES)
  static void StageAt(Byte* ring, std::size_t fill, __m512i packed) {
    const std::size_t at = fill % kRing;
    _mm512_storeu_si512(ring + at, packed);
    if (at + 64 > kRing) _mm512_storeu_si512(ring, _mm512_loadu_si512(ring + kRing));
  }
  // Adds the lanes `keep` marks to the ring.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void Stage(__m512i v, std::uint64_t keep) {
    StageAt(ring_, fill_, _mm512_maskz_compress_epi8(keep, v));
    fill_ += static_cast<std::size_t>(__builtin_popcountll(keep));
  }
  // Four blocks' lanes that `keep` marks. The count lives in a local: the
  // compiler must take each store into the ring to change the kernel's
  // members.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void Stage4(const __m512i* v, const std::uint64_t* keep) {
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
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void Straight() {
    const Byte* p = p_;
    Byte* o = o_;
    const Byte* const last = end_ - 256;
    Byte* const oend = oend_;
    while (p <= last && oend - o >= kRoom) {
      PrefetchAhead<256>(p);
      __m512i in[4], v[4], ins, vs;
      Load4(p, in, v, ins, vs);
      if (_mm512_movepi8_mask(Unclean(ins, vs)) != 0) break;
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
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void StrayWhite() {
    // In a local: the compiler must take each store into the ring to
    // change the kernel's members.
    const Byte* const stop = std::min(retry_, end_ - 256);
    while (p_ <= stop && oend_ - o_ >= kRoom) {
      PrefetchAhead<256>(p_);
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
  // Each block from its own place: `read_` is a whole number of blocks,
  // but not always of four (after a Realign that failed), and four blocks
  // from one place would run past the ring's end.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void Decode4() {
    const __m512i v[4] = {_mm512_loadu_si512(ring_ + read_ % kRing),
                          _mm512_loadu_si512(ring_ + (read_ + 64) % kRing),
                          _mm512_loadu_si512(ring_ + (read_ + 128) % kRing),
                          _mm512_loadu_si512(ring_ + (read_ + 192) % kRing)};
    Emit4(v, o_);
    read_ += 256;
    o_ += 192;
  }
  // Four blocks of values, once kLag more wait behind them.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void DecodeBehind() {
    if (fill_ - read_ >= kLag + 256) Decode4();
  }
  // Every whole block of values.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void DecodeAll() {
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
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) __attribute__((noinline)) bool Realign() {
    DecodeAll();
    const Byte* const floor = p_ - std::min<std::ptrdiff_t>(p_ - begin_, 512);
    const Byte* q = p_;
    for (std::size_t left = fill_ - read_; left != 0;) {
      if (q == floor) return false;
      if (kValues[*--q] != kWhiteValue) --left;
    }
    fill_ = read_ = 0;
    p_ = q;
    return true;
  }
  // With the ring empty and p_ at `column` of lines `width` long, decodes
  // groups one at a time up to the line's column `to`, a few lines at most.
  // False where it is not reached: a stray space on the way leaves the
  // count off, and a byte outside the alphabet is the scalar kernel's to
  // count.
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) bool WalkTo(int column, int width, int to) {
    // A line's last character leaves the count at the column past its end,
    // which is the next line's first.
    for (int groups = 0; column % width != to; ++groups) {
      if (groups == 256) return false;
      const Byte* at = p_;
      std::uint32_t bits = 0;
      for (int k = 0; k < 4;) {
        if (end_ - at < 1024 || oend_ - o_ < kRoom) return false;
        const Byte v = kValues[*at++];
        if (v == kOtherValue) return false;
        if (v == kWhiteValue) {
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
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) void Flush(__m512i next) {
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
  DOVURUR_TARGET(DOVURUR_AVX512_FEATURES) bool Blocks(int n, Cursor& c) {
    for (int k = 0; k < n; ++k) {
      const __m512i in = _mm512_loadu_si512(p_);
      const __m512i v = Lookup(in);
      if (_mm512_movepi8_mask(_mm512_or_si512(in, v)) != 0) {
        c.scalarUntil = p_ + 64;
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

}  // namespace

DOVURUR_KERNEL(DOVURUR_AVX512_FEATURES)
void Avx512Blocks(Cursor& c) {
  if (c.end - c.p < 64 || c.oend - c.o < Avx512::kRoom) return;
  // The tables of the last line layout seen, kept for the next records.
  static thread_local LineLayout layout;
  Avx512::Ring ring;
  Avx512 kernel(c, ring, layout);
  kernel.Run(c);
}

}  // namespace dovurur::base64

#endif
