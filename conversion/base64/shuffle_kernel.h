// The SSSE3, AVX2 and WebAssembly kernels are one kernel over registers of
// 16 or 32 lanes: each gives its registers' steps (`Xmm`, `Ymm`, `V128`),
// and the alphabet lookup, the refills, the white space and the packing are
// written here once.
//
// It follows Muła and Lemire's vectorized decoding ("Faster Base64 Encoding
// and Decoding using AVX2 Instructions", ACM Transactions on the Web, 2018):
// each character's nibbles are looked up with a byte shuffle, the flags of
// the two nibbles meet only for a byte outside the alphabet, and two
// multiply-adds merge four 6-bit values into three bytes. White space, which
// they leave out, is taken out of the block here (see vector_loop.h).
//
// ssse3.cpp, avx2.cpp and simd128.cpp each include this inside their
// anonymous namespace, with DOVURUR_SHUFFLE_TARGET naming their instruction
// set (empty for WebAssembly), so that each gets a kernel of its own
// compiled for it (a target-less template would be left uninlined by clang,
// and could not pass 32-byte registers).
#ifndef DOVURUR_SHUFFLE_TARGET
#error "include inside a kernel's anonymous namespace, with DOVURUR_SHUFFLE_TARGET set"
#endif

// A register type R gives, each under its own instruction set:
//   R::Reg, R::kLanes          the register and its byte lanes (16 or 32)
//   Load(p), Table(t)          kLanes bytes from p; a 16-byte table in each
//                              128-bit half
//   Tables()                   its ShuffleTables (vector_tables.h)
//   Zero(), And, Or, Add, Eq
//   Shr4(r)                    shifted right by 4 in lanes of 16 or 32 bits,
//                              so that each byte's low nibble is its high one
//   Shuffle(t, i)              t's byte at each index, in each 128-bit half;
//                              an index masked by Tables().nibble reads its
//                              low nibble
//   Select(take, a, b)         a where `take` is set, b elsewhere
//   Nonzero(r), AnyNonzero(r)  a bit per lane that is not 0; whether any is
//   Marked(r)                  a bit per lane whose top bit is set
//   Merge(r)                   the 12-bit then 24-bit merge of each 4 values
//   StorePacked(o, r)          the 12 bytes that lead each 128-bit half, in
//                              a row (touching up to 16 bytes past them)
//   Compress(r, keep, to)      the lanes that `keep` marks, in order
//
// The register `T`, and the x86 steps whose intrinsics differ between the
// widths only in their prefix `P` (_mm_, _mm256_) and the register's suffix
// `S` (si128, si256):
#define DOVURUR_SHUFFLE_STEPS(T, P, S)                                                  \
  using Reg = T;                                                                        \
  static constexpr int kLanes = sizeof(Reg);                                            \
  DOVURUR_SHUFFLE_TARGET static const ShuffleTables& Tables() { return kPshufbTables; } \
  DOVURUR_SHUFFLE_TARGET static Reg Load(const Byte* p) {                               \
    return P##loadu_##S(reinterpret_cast<const Reg*>(p));                               \
  }                                                                                     \
  DOVURUR_SHUFFLE_TARGET static Reg Zero() { return P##setzero_##S(); }                 \
  DOVURUR_SHUFFLE_TARGET static Reg And(Reg a, Reg b) { return P##and_##S(a, b); }      \
  DOVURUR_SHUFFLE_TARGET static Reg Or(Reg a, Reg b) { return P##or_##S(a, b); }        \
  DOVURUR_SHUFFLE_TARGET static Reg Add(Reg a, Reg b) { return P##add_epi8(a, b); }     \
  DOVURUR_SHUFFLE_TARGET static Reg Eq(Reg a, Reg b) { return P##cmpeq_epi8(a, b); }    \
  DOVURUR_SHUFFLE_TARGET static Reg Shr4(Reg a) { return P##srli_epi32(a, 4); }         \
  DOVURUR_SHUFFLE_TARGET static Reg Shuffle(Reg table, Reg index) {                     \
    return P##shuffle_epi8(table, index);                                               \
  }                                                                                     \
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Marked(Reg r) {                           \
    return unsigned(P##movemask_epi8(r));                                               \
  }                                                                                     \
  DOVURUR_SHUFFLE_TARGET static std::uint64_t Nonzero(Reg r) {                          \
    return ~unsigned(P##movemask_epi8(P##cmpeq_epi8(r, P##setzero_##S()))) &            \
           unsigned(~std::uint64_t{0} >> (64 - kLanes));                                \
  }                                                                                     \
  DOVURUR_SHUFFLE_TARGET static Reg Merge(Reg r) {                                      \
    return P##madd_epi16(P##maddubs_epi16(r, P##set1_epi32(kMergePairs)),               \
                         P##set1_epi32(kMergeQuads));                                   \
  }

template <class R>
struct ShuffleKernel {
  using Reg = typename R::Reg;
  static constexpr int kRegs = 64 / R::kLanes;
  struct Block {
    Reg v[kRegs];
  };
  using Carry = StagedCarry<ShuffleKernel>;

  // The lookup's tables in registers.
  struct Luts {
    Reg lo, hi, roll, nibble, slash;
  };
  DOVURUR_SHUFFLE_TARGET static Luts LoadLuts() {
    const ShuffleTables& t = R::Tables();
    return {R::Table(t.lo), R::Table(t.hi), R::Table(t.roll), R::Table(t.nibble),
            R::Table(t.slash)};
  }
  // The values of kLanes characters; nonzero flags where one is outside the
  // alphabet.
  DOVURUR_SHUFFLE_TARGET static Reg Lookup(const Luts& l, Reg in, Reg& values) {
    Reg hi = R::And(R::Shr4(in), l.nibble);
    Reg roll = R::Shuffle(l.roll, R::Add(R::Eq(in, l.slash), hi));
    values = R::Add(in, roll);
    return R::And(R::Shuffle(l.lo, R::And(in, l.nibble)), R::Shuffle(l.hi, hi));
  }
  DOVURUR_SHUFFLE_TARGET static Reg Lookup(Reg in, Reg& values) {
    return Lookup(LoadLuts(), in, values);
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
    const Reg lutWhite = R::Table(R::Tables().white), nibble = R::Table(R::Tables().nibble);
    std::uint64_t lanes = 0;
    for (int i = 0; i < kRegs; ++i) {
      Reg in = R::Load(p + R::kLanes * i);
      lanes |= R::Marked(R::Eq(R::Shuffle(lutWhite, R::And(in, nibble)), in)) << (R::kLanes * i);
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
    const Reg pack = R::Table(R::Tables().pack);
    for (int i = 0; i < kRegs; ++i)
      R::StorePacked(o + R::kLanes * 3 / 4 * i, R::Shuffle(R::Merge(b.v[i]), pack));
  }
};
