// The SSSE3 and AVX2 kernels are one kernel over registers of 16 or 32
// lanes: each gives its registers' steps (`Xmm`, `Ymm`), and the alphabet
// lookup, the refills and the packing are written here once.
//
// ssse3.cpp and avx2.cpp each include this inside their anonymous namespace,
// with DOVURUR_SHUFFLE_TARGET naming their instruction set, so that each
// gets a kernel of its own compiled for it (a target-less template would be
// left uninlined by clang, and could not pass 32-byte registers).
#ifndef DOVURUR_SHUFFLE_TARGET
#error "include inside a kernel's anonymous namespace, with DOVURUR_SHUFFLE_TARGET set"
#endif

// A register type R gives, each under its own instruction set:
//   R::Reg, R::kLanes          the register and its byte lanes (16 or 32)
//   Load(p), Table(t)          kLanes bytes from p; a 16-byte table in each
//                              128-bit half
//   Splat(b), Zero(), And, Or, Add, Eq, Shr4 (each 32-bit lane), Shuffle
//                              (pshufb in each 128-bit half)
//   Select(take, a, b)         a where `take` is set, b elsewhere
//   Nonzero(r), AnyNonzero(r)  a bit per lane that is not 0; whether any is
//   Marked(r)                  a bit per lane whose top bit is set
//   Merge(r)                   the 12-bit then 24-bit merge of each 4 values
//   StorePacked(o, r)          the 12 bytes that lead each 128-bit half, in
//                              a row (touching up to 16 bytes past them)
//   Compress(r, keep, to)      the lanes that `keep` marks, in order
//
// The register `T`, and the steps whose intrinsics differ between the widths
// only in their prefix `P` (_mm_, _mm256_) and the register's suffix `S`
// (si128, si256):
#define DOVURUR_SHUFFLE_STEPS(T, P, S)                                               \
  using Reg = T;                                                                     \
  static constexpr int kLanes = sizeof(Reg);                                         \
  DOVURUR_SHUFFLE_TARGET static Reg Load(const Byte* p) {                            \
    return P##loadu_##S(reinterpret_cast<const Reg*>(p));                            \
  }                                                                                  \
  DOVURUR_SHUFFLE_TARGET static Reg Splat(char b) { return P##set1_epi8(b); }        \
  DOVURUR_SHUFFLE_TARGET static Reg Zero() { return P##setzero_##S(); }              \
  DOVURUR_SHUFFLE_TARGET static Reg And(Reg a, Reg b) { return P##and_##S(a, b); }   \
  DOVURUR_SHUFFLE_TARGET static Reg Or(Reg a, Reg b) { return P##or_##S(a, b); }     \
  DOVURUR_SHUFFLE_TARGET static Reg Add(Reg a, Reg b) { return P##add_epi8(a, b); }  \
  DOVURUR_SHUFFLE_TARGET static Reg Eq(Reg a, Reg b) { return P##cmpeq_epi8(a, b); } \
  DOVURUR_SHUFFLE_TARGET static Reg Shr4(Reg a) { return P##srli_epi32(a, 4); }      \
  DOVURUR_SHUFFLE_TARGET static Reg Shuffle(Reg table, Reg index) {                  \
    return P##shuffle_epi8(table, index);                                            \
  }                                                                                  \
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Marked(Reg r) {                        \
    return unsigned(P##movemask_epi8(r));                                            \
  }                                                                                  \
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Nonzero(Reg r) {                       \
    return ~unsigned(P##movemask_epi8(P##cmpeq_epi8(r, P##setzero_##S()))) &         \
           unsigned(~std::uint64_t{0} >> (64 - kLanes));                             \
  }                                                                                  \
  DOVURUR_SHUFFLE_TARGET static Reg Merge(Reg r) {                                   \
    return P##madd_epi16(P##maddubs_epi16(r, P##set1_epi32(kMergePairs)),            \
                         P##set1_epi32(kMergeQuads));                                \
  }

template <class R>
struct ShuffleKernel {
  using Reg = typename R::Reg;
  static constexpr int kRegs = 64 / R::kLanes;
  struct Block {
    Reg v[kRegs];
  };
  using Carry = StagedCarry<ShuffleKernel>;

  // The values of kLanes characters; nonzero flags where one is outside the
  // alphabet. 0x2F is both '/' and a nibble mask: pshufb reads only an
  // index's low nibble and top bit, and the mask clears the top bit.
  DOVURUR_SHUFFLE_TARGET static Reg Lookup(Reg in, Reg& values) {
    const Reg lutLo = R::Table(kNibbles.lo), lutHi = R::Table(kNibbles.hi),
              lutRoll = R::Table(kRoll.data());
    const Reg mask2F = R::Splat(0x2F);
    Reg hi = R::And(R::Shr4(in), mask2F);
    Reg roll = R::Shuffle(lutRoll, R::Add(R::Eq(in, mask2F), hi));
    values = R::Add(in, roll);
    return R::And(R::Shuffle(lutLo, R::And(in, mask2F)), R::Shuffle(lutHi, hi));
  }
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Translate(const Byte* p, Block& b) {
    Reg bad[kRegs];
    for (int i = 0; i < kRegs; ++i) bad[i] = Lookup(R::Load(p + R::kLanes * i), b.v[i]);
    Reg anyBad = bad[0];
    for (int i = 1; i < kRegs; ++i) anyBad = R::Or(anyBad, bad[i]);
    if (!R::AnyNonzero(anyBad)) return 0;
    std::uint64_t lanes = 0;
    for (int i = 0; i < kRegs; ++i) lanes |= R::Nonzero(bad[i]) << (R::kLanes * i);
    return lanes;
  }
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Refill(const Byte* p, Block& b, unsigned w,
                                                     std::size_t skip) {
    std::uint64_t lanes = 0;
    for (int i = 0; i < kRegs; ++i) {
      if (w >= unsigned(R::kLanes) * (i + 1)) continue;
      Reg values;
      Reg bad = Lookup(R::Load(p + skip + R::kLanes * i), values);
      Reg take = R::Load(kFrom.data() + 64 - w + R::kLanes * i);
      b.v[i] = R::Select(take, values, b.v[i]);
      lanes |= R::Nonzero(R::And(take, bad)) << (R::kLanes * i);
    }
    return lanes;
  }
  DOVURUR_SHUFFLE_TARGET static bool Splice(const Byte* p, Block& b, unsigned w, std::size_t skip) {
    Reg anyBad = R::Zero();
    for (int i = 0; i < kRegs; ++i) {
      Reg take = R::Load(kFrom.data() + 64 - w + R::kLanes * i);
      Reg in = R::Select(take, R::Load(p + skip + R::kLanes * i), R::Load(p + R::kLanes * i));
      anyBad = R::Or(anyBad, Lookup(in, b.v[i]));
    }
    return !R::AnyNonzero(anyBad);
  }
  DOVURUR_SHUFFLE_TARGET static std::uint64_t White(const Byte* p, const Block&) {
    const Reg lutWhite = R::Table(kWhiteByNibble.data());
    std::uint64_t lanes = 0;
    for (int i = 0; i < kRegs; ++i) {
      Reg in = R::Load(p + R::kLanes * i);
      lanes |= R::Marked(R::Eq(R::Shuffle(lutWhite, in), in)) << (R::kLanes * i);
    }
    return lanes;
  }
  DOVURUR_SHUFFLE_TARGET static unsigned Compress(const Block& b, std::uint64_t keep, Byte* to) {
    unsigned n = 0;
    for (int i = 0; i < kRegs; ++i) n += R::Compress(b.v[i], keep >> (R::kLanes * i), to + n);
    return n;
  }
  DOVURUR_SHUFFLE_TARGET static void Load(const Byte* p, Block& b) {
    for (int i = 0; i < kRegs; ++i) b.v[i] = R::Load(p + R::kLanes * i);
  }
  DOVURUR_SHUFFLE_TARGET static void Pack(const Block& b, Byte* o) {
    const Reg pack = R::Table(kPack12);
    for (int i = 0; i < kRegs; ++i)
      R::StorePacked(o + R::kLanes * 3 / 4 * i, R::Shuffle(R::Merge(b.v[i]), pack));
  }
};
