// Base64 as packages carry it. White space (space, tab, CR, LF) is skipped;
// the "=" run at the end is padding; any other byte outside the alphabet
// counts as a character worth 0. A last group of 3, 2 or 1 characters gives
// 2, 1 or 0 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dovurur {

// Length of the text without its trailing padding (and white space).
std::size_t Base64PayloadLength(const char* text, std::size_t size);

// Exact number of bytes the text decodes to.
std::uint64_t Base64DecodedSize(const char* text, std::size_t size);

// The decoding kernels. Every one gives exactly the bytes of the scalar
// rules; the vector ones hand any block that holds a byte outside the
// alphabet to the scalar kernel.
enum class Base64Path { kScalar, kSsse3, kAvx2 };

// Whether this processor (and build) can run a path.
bool Base64PathSupported(Base64Path path);
// The fastest path this processor can run, chosen once.
Base64Path Base64BestPath();

// Decodes a payload piece by piece, so that a large record needs no buffer
// of its full decoded size.
class Base64Decoder {
 public:
  Base64Decoder() : path_(Base64BestPath()) {}
  // A chosen path, for tests and benchmarks; one the processor cannot run
  // falls back to the scalar kernel.
  explicit Base64Decoder(Base64Path path);

  // Room that Feed may need in `out` for `size` input bytes.
  static constexpr std::size_t MaxOutput(std::size_t size) { return (size + 3) / 4 * 3 + 4; }

  // Decodes a piece of the payload (no padding); returns the bytes written.
  std::size_t Feed(const char* in, std::size_t size, unsigned char* out);
  // Writes the bytes of a last, short group (at most 2).
  std::size_t Finish(unsigned char* out);

 private:
  Base64Path path_;
  std::uint32_t bits_ = 0;
  int count_ = 0;
};

// The whole text decoded at once.
std::vector<unsigned char> Base64Decode(const char* text, std::size_t size);

}  // namespace dovurur
