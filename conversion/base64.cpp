#include "conversion/base64.h"

#include <array>

namespace dovurur {
namespace {

constexpr unsigned char kSkip = 0xFF;
constexpr std::uint32_t kSlow = 0x80000000u;

constexpr bool IsWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr unsigned char ValueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (IsWhite(c)) return kSkip;
  return 0;  // outside the alphabet: a character worth 0
}

constexpr std::array<unsigned char, 256> MakeValues() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = ValueOf(static_cast<unsigned char>(c));
  return t;
}

// One table per position in a group, each value already shifted into place;
// white space is flagged so the fast loop falls back to the careful one.
constexpr std::array<std::uint32_t, 256> MakeShifted(int shift) {
  std::array<std::uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    unsigned char v = ValueOf(static_cast<unsigned char>(c));
    t[c] = (v == kSkip) ? kSlow : static_cast<std::uint32_t>(v) << shift;
  }
  return t;
}

constexpr auto kValues = MakeValues();
constexpr auto kD0 = MakeShifted(18);
constexpr auto kD1 = MakeShifted(12);
constexpr auto kD2 = MakeShifted(6);
constexpr auto kD3 = MakeShifted(0);

}  // namespace

std::size_t Base64PayloadLength(const char* text, std::size_t size) {
  while (size > 0 && (text[size - 1] == '=' || IsWhite(static_cast<unsigned char>(text[size - 1])))) {
    --size;
  }
  return size;
}

std::uint64_t Base64DecodedSize(const char* text, std::size_t size) {
  size = Base64PayloadLength(text, size);
  std::uint64_t chars = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (!IsWhite(static_cast<unsigned char>(text[i]))) ++chars;
  }
  static constexpr unsigned kTail[4] = {0, 0, 1, 2};
  return chars / 4 * 3 + kTail[chars % 4];
}

std::size_t Base64Decoder::Feed(const char* in, std::size_t size, unsigned char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  const auto* end = p + size;
  unsigned char* o = out;
  for (;;) {
    if (count_ == 0) {
      while (end - p >= 4) {
        std::uint32_t x = kD0[p[0]] | kD1[p[1]] | kD2[p[2]] | kD3[p[3]];
        if (x & kSlow) break;
        o[0] = static_cast<unsigned char>(x >> 16);
        o[1] = static_cast<unsigned char>(x >> 8);
        o[2] = static_cast<unsigned char>(x);
        o += 3;
        p += 4;
      }
    }
    if (p == end) break;
    unsigned char v = kValues[*p++];
    if (v == kSkip) continue;
    bits_ = (bits_ << 6) | v;
    if (++count_ == 4) {
      o[0] = static_cast<unsigned char>(bits_ >> 16);
      o[1] = static_cast<unsigned char>(bits_ >> 8);
      o[2] = static_cast<unsigned char>(bits_);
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
    out[0] = static_cast<unsigned char>(bits_ >> 4);
    n = 1;
  } else if (count_ == 3) {
    out[0] = static_cast<unsigned char>(bits_ >> 10);
    out[1] = static_cast<unsigned char>(bits_ >> 2);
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
