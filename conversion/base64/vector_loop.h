// The loop every shuffle kernel runs (SSSE3 and WebAssembly in 16-byte
// registers, AVX2 in 32-byte ones), templated over the kernel, with the carry of values between
// blocks that white space takes apart.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "conversion/base64/classify.h"
#include "conversion/base64/kernel.h"
#include "conversion/base64/vector_tables.h"

namespace dovurur::base64 {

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
//     Flush(clean, used, pack)     the values waiting, completed to whole
//                                  blocks from a clean block (the `used`
//                                  lanes it takes), each given to pack
//     Drain(to)                    the values left (at most 127), in order
// A block with a line end or two refills its lanes from after each one and
// goes straight through; once two line ends have shown the width, the next
// one is spliced out as its block is loaded; white space elsewhere is taken out of the block
// and the rest carried until 64 values are ready.

// A kernel's stores reach 64 bytes; the values left at its end make up to
// 93 more.
constexpr std::ptrdiff_t kVectorRoom = 64 + 96;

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
  carry.Push(left, GroupValues(c, left));
  // Offset from `base` of the next line end expected (kNone while unknown).
  constexpr std::ptrdiff_t kNone = PTRDIFF_MAX / 2;
  const Byte* const base = p;
  std::ptrdiff_t nextRun = kNone, width = 0;
  // The line end expected.
  LineEnd lineEnd{0, 0, 0};
  // The last line end seen alone in its block (null when the block before
  // had none), and its bytes.
  const Byte* lastRun = nullptr;
  std::uint64_t lastRunBytes = 0;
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
        PrefetchAhead<64>(p);
        if (d < 0) {
          // The line end went by in a block taken apart.
          d += width + lineEnd.size;
          continue;
        }
        if (d < 64) {
          if (end - p < 64 + lineEnd.size || end - (p + d) < 8 ||
              ((Load8(p + d) ^ lineEnd.bytes) & lineEnd.mask) != 0) {
            // Not where the lines put it: found again, or the lines learnt
            // again, block by block.
            d = kNone;
            break;
          }
          // Other white space in the block takes it apart; the lines go on.
          if (!K::Splice(p, values, static_cast<unsigned>(d),
                         static_cast<std::size_t>(lineEnd.size)))
            break;
          K::Pack(values, o);
          p += 64 + lineEnd.size;
          o += 48;
          d += width - 64;
          continue;
        }
        if (kValues[*p] == kWhiteValue) {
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
    while (p != end && kValues[*p] == kWhiteValue) ++p;
    if (end - p < 64) break;
    // Lanes outside the alphabet, white space among them.
    std::uint64_t outside = K::Translate(p, values);
    if (outside == 0 && !carry.Empty() && !dense) {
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
    if (carry.Empty() && FewRuns(outside)) {
      // Each run of white space is closed by refilling the lanes after it.
      std::ptrdiff_t skip = 0;
      LineEnd run{0, 0, 0};
      const Byte* at = nullptr;
      int runs = 0;
      for (; outside != 0 && runs < 4; ++runs) {
        const auto w = static_cast<unsigned>(__builtin_ctzll(outside));
        const Byte* q = p + w + skip;
        if (kValues[*q] != kWhiteValue) break;
        run = MeasureLineEnd(q, end);
        at = q;
        skip += run.size;
        if (end - p < 64 + skip) break;
        outside = K::Refill(p, values, w, static_cast<std::size_t>(skip));
      }
      if (outside == 0) {
        if (runs != 0 && run.bytes != 0) {
          // A line end alone in its block: with the one before, it may give
          // the line width. One like the lines' own shows where the next
          // one lies, after a line that stray white space made longer.
          const std::ptrdiff_t measured =
              runs == 1 && lastRun != nullptr && lastRunBytes == run.bytes
                  ? LinesWidth(lastRun, at, static_cast<int>(run.size), end)
                  : 0;
          if (measured != 0) {
            width = measured;
            lineEnd = run;
            nextRun = (at - base) + run.size + width;
          } else if (width != 0 && run.bytes == lineEnd.bytes) {
            nextRun = (at - base) + run.size + width;
          }
          lastRun = runs == 1 ? at : nullptr;
          lastRunBytes = run.bytes;
        }
        K::Pack(values, o);
        p += 64 + skip;
        o += 48;
        continue;
      }
      if (skip != 0) outside = K::Translate(p, values);
    }
    if (outside != 0 && (outside & ~K::White(p, values)) != 0) {
      c.scalarUntil = p + 64;
      break;
    }
    if (carry.Empty()) {
      // White space that takes blocks apart this often keeps the carry.
      dense = (p - base) - carried < kDense;
      carried = p - base;
    }
    p += 64;
    carry.Append(values, ~outside);
    if (carry.Take(values)) {
      K::Pack(values, o);
      o += 48;
    }
  }
  // The values left go back to the group being built.
  c.p = p;
  c.o = o;
  PutValues(c, left, carry.Drain(left));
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

}  // namespace dovurur::base64
