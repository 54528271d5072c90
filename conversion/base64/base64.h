// Base64 as packages carry it. White space (space, tab, CR, LF) is skipped;
// the "=" run at the end is padding; any other byte outside the alphabet
// counts as a character worth 0. A last group of 3, 2 or 1 characters gives
// 2, 1 or 0 bytes. Lenient on purpose: packages in the field hold stray
// bytes and cut groups that the tools which wrote them read this way, and a
// file that opens there must open here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dovurur {

// Exact number of bytes a record's text decodes to, padding and white space
// included in the text as it stands.
std::uint64_t Base64DecodedSize(const char* text, std::size_t size);

// What the lenient rules pass over in a text: bytes outside the alphabet
// and white space ("=" before the trailing padding among them), each decoded
// as 0, and a last group of one character, whose bits no byte holds.
struct Base64Flaws {
  std::uint64_t foreign = 0;
  bool cutGroup = false;
};

// The flaws of a whole text, without decoding it.
Base64Flaws Base64FlawsOf(const char* text, std::size_t size);

// The decoding kernels. Every one gives exactly the bytes of the scalar
// rules. The vector ones take white space out of their blocks and go on;
// a block holding any other byte outside the alphabet goes to the scalar
// kernel.
enum class Base64Kernel { kScalar, kSsse3, kAvx2, kAvx512, kSimd128 };

// Whether this processor (and build) can run a kernel.
bool Base64KernelSupported(Base64Kernel kernel);
// The fastest kernel this processor can run, chosen once.
Base64Kernel Base64BestKernel();
const char* Base64KernelName(Base64Kernel kernel);

// Decodes a record's text as it stands, a buffer at a time, so that a large
// record needs no buffer of its full decoded size. The text must outlive the
// decoder.
class Base64Decoder {
 public:
  Base64Decoder(const char* text, std::size_t size)
      : Base64Decoder(text, size, Base64BestKernel()) {}
  // A chosen kernel, for tests and benchmarks; one the processor cannot run
  // falls back to the scalar kernel.
  Base64Decoder(const char* text, std::size_t size, Base64Kernel kernel);

  // A `room` that always lets Read go on: one group's bytes.
  static constexpr std::size_t kMinRoom = 3;

  // A text that comes a piece at a time, as a package read in pieces gives
  // it: the decoder starts with none, and Feed gives each piece once the
  // last has been read out. Padding is only known at the text's end, so an
  // "=" run that ends a piece waits for the next one.
  Base64Decoder() : Base64Decoder(nullptr, 0, Base64BestKernel(), false) {}
  explicit Base64Decoder(Base64Kernel kernel) : Base64Decoder(nullptr, 0, kernel, false) {}
  // The text's next `size` bytes; `last`: the text ends with them. They must
  // outlive the Read calls that decode them.
  void Feed(const char* piece, std::size_t size, bool last);

  // Decodes the next bytes into `out`, as many as fit in `room`, and never
  // writes past them; a room of all the bytes left takes them all. Returns
  // the bytes written: with a room of kMinRoom or more, 0 only once the whole
  // text (the whole piece fed) is decoded.
  std::size_t Read(unsigned char* out, std::size_t room);

  // Once Read has returned 0 on the last piece: the text's flaws, as
  // Base64FlawsOf gives them.
  std::uint64_t Foreign() const { return foreign_; }
  bool CutGroup() const { return cutGroup_; }

 private:
  Base64Decoder(const char* text, std::size_t size, Base64Kernel kernel, bool last);

  const unsigned char* next_;
  const unsigned char* end_;  // before the padding, or before what may be
  Base64Kernel kernel_;
  bool last_;               // the text ends at end_ (and the padding after it)
  std::uint32_t bits_ = 0;  // the characters of an unfinished group
  int count_ = 0;
  std::uint64_t foreign_ = 0;  // counted where the scalar kernel takes them
  bool cutGroup_ = false;
  // "=" that ended earlier pieces and, as more text came, stand inside it:
  // each is a character worth 0, read out before the piece.
  std::uint64_t insideEquals_ = 0;
  std::uint64_t heldEquals_ = 0;  // "=" that end the text so far
};

// Room enough for what `size` characters of text decode to, whatever they
// are: three bytes for every four, and one group's bytes for a short last one.
constexpr std::size_t Base64DecodeRoom(std::size_t size) {
  return size / 4 * 3 + Base64Decoder::kMinRoom;
}

// The whole text decoded at once.
std::vector<unsigned char> Base64Decode(const char* text, std::size_t size);

}  // namespace dovurur
