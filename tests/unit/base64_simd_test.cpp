// Every decoding kernel against a plain reference of the rules, on texts
// made to hit the edges of the vector blocks: every byte value and white
// space at every position, every line width, random bytes, padding, and
// every point where a stream of reads stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base64_reference.h"
#include "conversion/base64/base64.h"
#include "test_support.h"

namespace dovurur {
namespace {

using testing::ReferenceDecode;
using testing::Wrap;

// Decodes with one kernel, reading into rooms of the given sizes in turn and
// then into one room larger than the rest. Each read gets a fresh
// buffer of exactly its room, so that a sanitizer build catches any store
// past it.
std::string DecodeWith(Base64Kernel kernel, const std::string& text,
                       const std::vector<std::size_t>& rooms = {}) {
  // The text alone in its buffer, so that the sanitizer sees any read past it.
  const std::vector<char> alone(text.begin(), text.end());
  Base64Decoder decoder(alone.data(), alone.size(), kernel);
  std::string out;
  auto read = [&](std::size_t room) {
    std::vector<unsigned char> buffer(room);
    std::size_t n = decoder.Read(buffer.data(), room);
    EXPECT_LE(n, room);
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
    return n;
  };
  // Once a read gives no bytes, none may follow: the text is done, and
  // the comparison with the reference shows that it was.
  bool ended = false;
  for (std::size_t room : rooms) {
    std::size_t n = read(room);
    EXPECT_FALSE(ended && n != 0) << "bytes after a read that gave none";
    ended = ended || n == 0;
  }
  // Vector kernels want room to spare: give it, as the extraction does.
  std::size_t n = read(text.size() / 4 * 3 + 256);
  EXPECT_FALSE(ended && n != 0) << "bytes after a read that gave none";
  EXPECT_EQ(read(Base64Decoder::kMinRoom), 0u) << "bytes after the end";
  return out;
}

// `n` rooms for reads, from the least a read takes up to `spread` more.
std::vector<std::size_t> Rooms(std::mt19937& rng, unsigned n, unsigned spread) {
  std::vector<std::size_t> rooms;
  for (; n > 0; --n) rooms.push_back(Base64Decoder::kMinRoom + rng() % spread);
  return rooms;
}

std::string RandomBytes(std::mt19937& rng, std::size_t size) {
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

class Base64Kernels : public ::testing::TestWithParam<Base64Kernel> {
 protected:
  void SetUp() override {
    if (!Base64KernelSupported(GetParam())) GTEST_SKIP() << "this processor lacks the kernel";
  }
  void Check(const std::string& text, const std::vector<std::size_t>& rooms = {}) {
    const std::string expected = ReferenceDecode(text);
    ASSERT_EQ(DecodeWith(GetParam(), text, rooms), expected)
        << Base64KernelName(GetParam()) << ", text of " << text.size() << " bytes";
    ASSERT_EQ(Base64DecodedSize(text.data(), text.size()), expected.size());
  }
};

TEST_P(Base64Kernels, EveryByteValueAtEveryPositionOfABlock) {
  std::mt19937 rng(1);
  const std::string clean = testing::Encode(RandomBytes(rng, 72)).substr(0, 96);
  for (std::size_t at = 0; at < 80; ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string text = clean;
      text[at] = static_cast<char>(byte);
      Check(text);
    }
  }
}

TEST_P(Base64Kernels, WhiteSpaceAtEveryPositionOfABlock) {
  std::mt19937 rng(9);
  const std::string clean = testing::Encode(RandomBytes(rng, 150));
  for (std::size_t at = 0; at <= 140; ++at) {
    for (const char* white : {" ", "\t", "\r", "\n", "\r\n", " \t\r\n \t\r\n"}) {
      std::string text = clean;
      text.insert(at, white);
      Check(text);
      // With a byte outside the alphabet in the same block.
      text[(at + 7) % text.size()] = '*';
      Check(text);
    }
  }
  // Any set of white lanes in a block, and blocks made mostly of white.
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const unsigned every = 2 + rng() % 8;
    for (char c : clean) {
      while (rng() % every == 0) text += " \t\r\n"[rng() % 4];
      text += c;
    }
    Check(text);
  }
}

TEST_P(Base64Kernels, EveryLengthWithWhiteSpaceInside) {
  // Kernels hand back the values of an unfinished block where the text
  // ends: every length, every count of white lanes.
  std::mt19937 rng(11);
  const std::string clean = testing::Encode(RandomBytes(rng, 300));
  for (std::size_t size = 0; size <= 400; ++size) {
    for (std::size_t whites = 1; whites <= 9; ++whites) {
      std::string text = clean.substr(0, size);
      for (std::size_t k = 0; k < whites; ++k) text.insert(rng() % (text.size() + 1), "\n");
      Check(text);
    }
  }
}

TEST_P(Base64Kernels, EveryLineWidth) {
  std::mt19937 rng(5);
  const std::string text = testing::Encode(RandomBytes(rng, 2400));
  std::vector<std::size_t> widths;
  for (std::size_t width = 1; width <= 80; ++width) widths.push_back(width);
  widths.push_back(1000);
  for (std::size_t width : widths) {
    for (const char* eol : {"\n", "\r\n"}) {
      std::string wrapped = Wrap(text, width, eol);
      Check(wrapped);
      // Stray spaces and tabs at the ends of lines and within them.
      std::string stray = Wrap(text, width, std::string(" \t") + eol);
      for (std::size_t i = rng() % 50; i < stray.size(); i += 1 + rng() % 100) stray.insert(i, " ");
      Check(stray);
      // Bytes outside the alphabet here and there.
      for (std::size_t i = rng() % 300; i < wrapped.size(); i += 1 + rng() % 600)
        wrapped[i] = static_cast<char>(rng() & 0xFF);
      Check(wrapped);
    }
  }
}

TEST_P(Base64Kernels, LineEndsThatBreakTheirPattern) {
  // Regular lines teach a kernel where the next line end lies; here one
  // line end is not what the lines before it promise.
  std::mt19937 rng(11);
  const std::string text = testing::Encode(RandomBytes(rng, 4500));
  const std::vector<std::string> changes = {
      "", "A", "AB", "\n", "\r\n", "\r", " ", "\r\n\r\n", " \t\n", "A\n", "\nA", "=", "\x8A",
      "\x0B", "-", std::string(1, '\0'),
      // Against an indent of two tabs.
      "\r\n\t", "\r\n\t\t\t", "\r\n\tA", "\r\n \t", "\r\n\t\x89"};
  for (std::size_t width : {64, 65, 76, 100, 128, 256, 333, 1000}) {
    for (std::string eol : {"\n", "\r\n", "\r\n\t\t"}) {
      const std::string wrapped = Wrap(text, width, eol);
      for (std::size_t line : {2, 3, 4, 5}) {
        const std::size_t at = line * (width + eol.size()) + width;
        if (at >= wrapped.size()) continue;
        for (const std::string& change : changes) {
          std::string changed = wrapped;
          changed.replace(at, eol.size(), change);
          Check(changed);
        }
      }
      // The width changes, and the line ends with it.
      const std::string other = eol == "\n" ? "\r\n" : "\n";
      Check(Wrap(text.substr(0, 2000), width, eol) + Wrap(text.substr(2000), width, eol + " "));
      Check(Wrap(text.substr(0, 2000), width, eol) + Wrap(text.substr(2000), width + 4, eol));
      Check(Wrap(text.substr(0, 2000), width, eol) + Wrap(text.substr(2000), width - 4, eol));
      Check(Wrap(text.substr(0, 2000), width, eol) + Wrap(text.substr(2000), width, other));
    }
  }
}

TEST_P(Base64Kernels, LongLinesOfEveryLayout) {
  // Texts long enough for a kernel to take their lines whole, starting at
  // every column, with the layout broken once somewhere after a stretch.
  // Line ends from one byte to ten: indents, and spaces before them.
  std::mt19937 rng(12);
  const std::string text = testing::Encode(RandomBytes(rng, 9000));
  std::vector<std::size_t> widths;
  for (std::size_t width = 12; width <= 80; ++width) widths.push_back(width);
  for (std::size_t width : {96, 100, 128, 200, 252, 319, 320, 333, 517, 1000})
    widths.push_back(width);
  const std::vector<std::string> breaks = {" ", "\n", "\r\n\r\n", "*", "\xC1", "=", "A"};
  for (std::size_t width : widths) {
    for (const std::string eol : {"\n", "\r\n", "\r\n\t\t", " \n", " \t\r\n    ", "\n         "}) {
      const std::size_t column = rng() % width;
      const std::string lines =
          text.substr(0, column) + eol + Wrap(text.substr(column), width, eol);
      Check(lines);
      std::string broken = lines;
      broken.insert(2500 + rng() % 6000, breaks[rng() % breaks.size()]);
      Check(broken);
      // Read in pieces that end anywhere.
      Check(broken, Rooms(rng, 6, 4000));
    }
  }
}

TEST_P(Base64Kernels, StrayWhiteSpaceHereAndThereInLongLines) {
  // Lines taken up again after each stray space or tab, whichever way a
  // kernel takes their line ends out.
  std::mt19937 rng(13);
  const std::string text = testing::Encode(RandomBytes(rng, 30000));
  for (std::size_t width : {64, 76, 100, 128, 333, 1000}) {
    for (const std::string eol : {"\n", "\r\n", "\r\n\t\t"}) {
      std::string stray = Wrap(text, width, eol);
      for (std::size_t at = rng() % 3000; at < stray.size(); at += 300 + rng() % 3000)
        stray.insert(at, rng() % 2 ? " " : "\t");
      Check(stray);
      Check(stray, Rooms(rng, 6, 6000));
    }
  }
}

TEST_P(Base64Kernels, LongWhiteRunsInsideLines) {
  // A run of white space longer than a kernel looks back over, between
  // lines it had taken up: what it held before the run is decoded apart,
  // and the text after it goes on from any place in its ring.
  std::mt19937 rng(17);
  const std::string text = testing::Encode(RandomBytes(rng, 40000));
  for (std::size_t width : {64, 76}) {
    for (int round = 0; round < 40; ++round) {
      std::string runs = Wrap(text, width, "\r\n");
      for (std::size_t at = 1000 + rng() % 2000; at < runs.size(); at += 2000 + rng() % 6000) {
        const std::size_t run = 300 + rng() % 1500;
        runs.insert(at, round % 2 ? std::string(run, ' ') : std::string(run / 2 * 2, '\n'));
      }
      Check(runs);
    }
  }
}

TEST_P(Base64Kernels, RandomBytesFromTheFullRange) {
  std::mt19937 rng(2);
  for (int round = 0; round < 2000; ++round) Check(RandomBytes(rng, rng() % 300));
}

TEST_P(Base64Kernels, CleanTextsOfEveryLength) {
  std::mt19937 rng(3);
  for (std::size_t size = 0; size < 400; ++size) {
    std::string text = testing::Encode(RandomBytes(rng, size));
    Check(text);
    // Unpadded, and cut to every residue of a group.
    text.erase(text.find_last_not_of('=') + 1);
    Check(text);
    if (!text.empty()) Check(text.substr(0, text.size() - 1));
  }
}

TEST_P(Base64Kernels, LongCleanRunsBrokenAnywhere) {
  std::mt19937 rng(11);
  const std::string clean = testing::Encode(RandomBytes(rng, 1500));
  for (std::size_t at = 0; at < clean.size(); ++at) {
    for (char c : {'*', '\n', '\xE7', '='}) {
      std::string text = clean;
      text[at] = c;
      Check(text);
    }
  }
  // Runs cut short by the room of a read.
  for (std::size_t room = Base64Decoder::kMinRoom; room <= 1600; room += 1 + rng() % 9)
    Check(clean, {room, room + rng() % 200});
}

TEST_P(Base64Kernels, ValidTextWithHostileBytesSprinkledIn) {
  std::mt19937 rng(4);
  for (int round = 0; round < 400; ++round) {
    std::string text = Wrap(testing::Encode(RandomBytes(rng, rng() % 3000)), 1 + rng() % 100,
                            round % 2 ? "\r\n" : "");
    const unsigned every = 1 + rng() % 200;
    for (char& c : text) {
      if (rng() % every == 0) c = static_cast<char>(rng() & 0xFF);
    }
    Check(text);
  }
}

TEST_P(Base64Kernels, PaddingAndTrailingWhiteSpace) {
  std::mt19937 rng(6);
  const std::string base = testing::Encode(RandomBytes(rng, 90));
  for (std::size_t size = 0; size <= 120; ++size) {
    std::string text = base.substr(0, size);
    for (const char* end :
         {"", "=", "==", "===", "====", "=\r\n", "= =\n", "\r\n==\r\n", "=A", "=*=="}) {
      Check(text + end);
      Check("=" + text + end);  // an "=" before the payload counts as a character worth 0
    }
  }
  Check("QUJD=QUJD");
  Check(Wrap(base, 76, "\r\n") + std::string(200, '='));
}

TEST_P(Base64Kernels, EveryPointWhereAReadStops) {
  std::mt19937 rng(7);
  std::string wrapped = Wrap(testing::Encode(RandomBytes(rng, 300)), 76, "\r\n");
  std::string narrow = Wrap(testing::Encode(RandomBytes(rng, 300)), 5, "\n");
  std::string hostile = testing::Encode(RandomBytes(rng, 300));
  for (std::size_t i = 0; i < hostile.size(); i += 1 + rng() % 40)
    hostile[i] = static_cast<char>(rng() & 0xFF);
  for (const std::string& text : {wrapped, narrow, hostile}) {
    // A first read stops after every group.
    for (std::size_t room = Base64Decoder::kMinRoom; room <= 310; ++room) Check(text, {room});
    for (int round = 0; round < 200; ++round) {
      Check(text, Rooms(rng, rng() % 12, 130));
    }
  }
}

TEST_P(Base64Kernels, ARoomOfExactlyTheBytesLeftTakesThemAll) {
  std::mt19937 rng(10);
  for (int round = 0; round < 300; ++round) {
    std::string text = Wrap(testing::Encode(RandomBytes(rng, 3 + rng() % 700)), 1 + rng() % 90,
                            round % 2 ? "\n" : "\r\n");
    text += std::string(rng() % 3, '=');
    const std::string expected = ReferenceDecode(text);
    Base64Decoder decoder(text.data(), text.size(), GetParam());
    std::vector<unsigned char> exact(expected.size());
    ASSERT_EQ(decoder.Read(exact.data(), exact.size()), expected.size());
    EXPECT_EQ(std::string(exact.begin(), exact.end()), expected);
    unsigned char more[Base64Decoder::kMinRoom];
    EXPECT_EQ(decoder.Read(more, sizeof more), 0u);
  }
}

TEST_P(Base64Kernels, LargeTextInOneRead) {
  std::mt19937 rng(8);
  std::string bytes = RandomBytes(rng, 3 << 16);
  EXPECT_EQ(DecodeWith(GetParam(), testing::Encode(bytes)), bytes);
  EXPECT_EQ(DecodeWith(GetParam(), Wrap(testing::Encode(bytes), 76, "\r\n")), bytes);
  EXPECT_EQ(DecodeWith(GetParam(), Wrap(testing::Encode(bytes), 64, "\n")), bytes);
}

INSTANTIATE_TEST_SUITE_P(All, Base64Kernels,
                         ::testing::Values(Base64Kernel::kScalar, Base64Kernel::kSsse3,
                                           Base64Kernel::kAvx2, Base64Kernel::kAvx512,
                                           Base64Kernel::kSimd128),
                         [](const ::testing::TestParamInfo<Base64Kernel>& info) {
                           return Base64KernelName(info.param);
                         });

// The kernels this processor runs, slowest first, asked of the processor
// here rather than of the decoder's own choice.
std::vector<Base64Kernel> KernelsTheProcessorRuns() {
  std::vector<Base64Kernel> kernels{Base64Kernel::kScalar};
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) kernels.push_back(Base64Kernel::kSsse3);
  if (__builtin_cpu_supports("avx2")) kernels.push_back(Base64Kernel::kAvx2);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("popcnt"))
    kernels.push_back(Base64Kernel::kAvx512);
#elif defined(__wasm_simd128__)
  kernels.push_back(Base64Kernel::kSimd128);
#endif
  return kernels;
}

TEST(Base64Kernel, TheBestKernelIsOneTheProcessorRuns) {
  const std::vector<Base64Kernel> runs = KernelsTheProcessorRuns();
  EXPECT_EQ(Base64BestKernel(), runs.back()) << Base64KernelName(Base64BestKernel());
  for (Base64Kernel kernel : {Base64Kernel::kScalar, Base64Kernel::kSsse3, Base64Kernel::kAvx2,
                              Base64Kernel::kAvx512, Base64Kernel::kSimd128}) {
    const bool runnable = std::find(runs.begin(), runs.end(), kernel) != runs.end();
    EXPECT_EQ(Base64KernelSupported(kernel), runnable) << Base64KernelName(kernel);
  }
}

}  // namespace
}  // namespace dovurur
