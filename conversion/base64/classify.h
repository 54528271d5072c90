// What each byte of a record's text is, decided in one place: a character
// of the alphabet with its value, white space, or any other byte. Every
// kernel's table is derived from this at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dovurur::base64 {

using Byte = unsigned char;

enum class Kind { kAlphabet, kWhite, kOther };

struct Class {
  Kind kind;
  Byte value;  // an alphabet character's; 0 for any other byte
};

constexpr Class Classify(Byte c) {
  if (c >= 'A' && c <= 'Z') return {Kind::kAlphabet, Byte(c - 'A')};
  if (c >= 'a' && c <= 'z') return {Kind::kAlphabet, Byte(c - 'a' + 26)};
  if (c >= '0' && c <= '9') return {Kind::kAlphabet, Byte(c - '0' + 52)};
  if (c == '+') return {Kind::kAlphabet, 62};
  if (c == '/') return {Kind::kAlphabet, 63};
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return {Kind::kWhite, 0};
  // Packages in the field carry stray bytes that their makers' decoders
  // took as 0: refusing them would lose files that open elsewhere.
  return {Kind::kOther, 0};
}

constexpr bool IsWhite(Byte c) { return Classify(c).kind == Kind::kWhite; }

template <std::size_t N, class F>
constexpr std::array<Byte, N> MakeBytes(F f) {
  std::array<Byte, N> t{};
  for (std::size_t i = 0; i < N; ++i) t[i] = f(i);
  return t;
}

// Each byte's value, or kWhiteValue for white space, or kOtherValue for any
// other byte outside the alphabet (worth 0, and counted): no value is either.
constexpr Byte kWhiteValue = 0xFF;
constexpr Byte kOtherValue = 0x40;
constexpr auto kValues = MakeBytes<256>([](std::size_t c) -> Byte {
  const Class k = Classify(Byte(c));
  return k.kind == Kind::kWhite ? kWhiteValue : k.kind == Kind::kOther ? kOtherValue : k.value;
});

// The scalar kernel: one table per position in a group, each value already
// placed where its bits land in the group's three bytes (first byte lowest),
// so a group is four loads and three ORs. Bytes outside the alphabet set a
// bit no value reaches, so one test of a group finds them, and white space
// one more, which tells it from the rest.
constexpr std::uint32_t kPlacedOutside = 0x80000000u;
constexpr std::uint32_t kPlacedWhite = 0x40000000u;
constexpr std::uint32_t kPlacedBytes = 0x00FFFFFFu;  // the group's three bytes

constexpr std::uint32_t Placed(Byte v, int at) {
  switch (at) {
    case 0:
      return std::uint32_t{v} << 2;
    case 1:
      return (std::uint32_t{v} >> 4) | ((std::uint32_t{v} & 0x0F) << 12);
    case 2:
      return ((std::uint32_t{v} >> 2) << 8) | ((std::uint32_t{v} & 0x03) << 22);
    default:
      return std::uint32_t{v} << 16;
  }
}

constexpr std::array<std::uint32_t, 256> MakePlaced(int at) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const Class k = Classify(static_cast<Byte>(c));
    t[c] = k.kind == Kind::kAlphabet ? Placed(k.value, at)
           : k.kind == Kind::kWhite  ? kPlacedOutside | kPlacedWhite
                                     : kPlacedOutside;
  }
  return t;
}

constexpr auto kPlaced0 = MakePlaced(0);
constexpr auto kPlaced1 = MakePlaced(1);
constexpr auto kPlaced2 = MakePlaced(2);
constexpr auto kPlaced3 = MakePlaced(3);

// The 16-lane kernels (SSSE3, AVX2, WebAssembly) look bytes up by nibble.
//
// A byte is outside the alphabet when the flags of its low and high nibble
// share a bit: each high nibble gets the bit of the set of low nibbles that
// are not characters under it (one bit shared by the high nibbles under
// which none is), and each low nibble the bits of the sets it lies in.
struct NibbleTables {
  Byte lo[16], hi[16];
};
constexpr NibbleTables MakeNibbleTables() {
  NibbleTables t{};
  unsigned sets[16] = {};  // the sets given a bit so far
  int bits = 0;
  constexpr Byte kNoneBit = 0x80 >> 3;  // after the four sets that ASCII has
  for (int h = 0; h < 16; ++h) {
    unsigned outside = 0;
    for (int l = 0; l < 16; ++l) {
      if (Classify(static_cast<Byte>(h << 4 | l)).kind != Kind::kAlphabet) outside |= 1u << l;
    }
    Byte bit = kNoneBit;
    if (outside != 0xFFFF) {
      int i = 0;
      while (i < bits && sets[i] != outside) ++i;
      if (i == bits) sets[bits++] = outside;
      bit = static_cast<Byte>(1 << i);
    }
    t.hi[h] = bit;
    for (int l = 0; l < 16; ++l) {
      if (outside & (1u << l)) t.lo[l] |= bit;
    }
  }
  return t;
}
constexpr NibbleTables kNibbles = MakeNibbleTables();

// What to add to a character to get its value, by high nibble; '/', whose
// nibble it shares with '+', is looked up one entry down.
constexpr std::array<Byte, 16> MakeRoll() {
  std::array<Byte, 16> t{};
  for (int c = 0; c < 128; ++c) {
    const Class k = Classify(static_cast<Byte>(c));
    if (k.kind != Kind::kAlphabet) continue;
    const int at = c == '/' ? (c >> 4) - 1 : c >> 4;
    t[at] = static_cast<Byte>(k.value - c);
  }
  return t;
}
constexpr auto kRoll = MakeRoll();

// White space looked up by low nibble: the byte itself where one is white,
// elsewhere a byte whose low nibble differs from the index.
constexpr auto kWhiteByNibble = MakeBytes<16>([](std::size_t l) -> Byte {
  for (int c = 0; c < 128; ++c) {
    if (IsWhite(static_cast<Byte>(c)) && (c & 15) == int(l)) return static_cast<Byte>(c);
  }
  return l == 15 ? 0x00 : 0xFF;
});

// The nibble rules give every byte the class it has: checked here, over all
// 256, as the kernels apply them (bytes from 0x80 up find no flag in their
// high nibble's entry only through the low-nibble sets all having 0x10).
constexpr bool NibbleRulesHold() {
  for (int c = 0; c < 256; ++c) {
    const Class k = Classify(static_cast<Byte>(c));
    const bool outside = (kNibbles.lo[c & 15] & kNibbles.hi[c >> 4]) != 0;
    if (outside != (k.kind != Kind::kAlphabet)) return false;
    if (!outside) {
      const int at = c == '/' ? (c >> 4) - 1 : c >> 4;
      if (static_cast<Byte>(c + kRoll[at]) != k.value) return false;
    }
    const bool white = kWhiteByNibble[c & 15] == c;
    if (white != (k.kind == Kind::kWhite)) return false;
  }
  // No two white bytes share a low nibble.
  int white = 0;
  for (int c = 0; c < 256; ++c) white += IsWhite(static_cast<Byte>(c)) ? 1 : 0;
  int found = 0;
  for (int l = 0; l < 16; ++l) found += IsWhite(kWhiteByNibble[l]) ? 1 : 0;
  return white == found;
}
static_assert(NibbleRulesHold(), "the nibble tables classify every byte as Classify does");

// The AVX-512 kernel looks characters up in one 128-entry table: the value,
// kWhiteFlag for white space, kOtherFlag for any other byte outside the
// alphabet.
constexpr Byte kWhiteFlag = 0x40;
constexpr Byte kOtherFlag = 0x80;
constexpr auto kLookup128 = MakeBytes<128>([](std::size_t c) -> Byte {
  const Class k = Classify(Byte(c));
  return k.kind == Kind::kAlphabet ? k.value : k.kind == Kind::kWhite ? kWhiteFlag : kOtherFlag;
});

}  // namespace dovurur::base64
