// Every decoding path against a plain reference of the rules, on texts made
// to hit the edges of the vector blocks: every byte value at every position,
// random bytes, wrapped lines, padding, and every split point of a stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "conversion/base64.h"
#include "test_support.h"

namespace dovurur {
namespace {

// The rules, one character at a time.
std::string Reference(const std::string& text) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t size = text.size();
  while (size > 0 && (text[size - 1] == '=' || white(text[size - 1]))) --size;
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned> values;
  for (std::size_t i = 0; i < size; ++i) {
    if (white(text[i])) continue;
    std::size_t v = kAlphabet.find(text[i]);
    values.push_back(v == std::string::npos ? 0 : static_cast<unsigned>(v));
  }
  std::string out;
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    unsigned g = values[i] << 18 | values[i + 1] << 12 | values[i + 2] << 6 | values[i + 3];
    out += static_cast<char>(g >> 16);
    out += static_cast<char>(g >> 8);
    out += static_cast<char>(g);
  }
  std::size_t rest = values.size() - i;
  if (rest >= 2) out += static_cast<char>(values[i] << 2 | values[i + 1] >> 4);
  if (rest == 3) out += static_cast<char>((values[i + 1] & 15) << 4 | values[i + 2] >> 2);
  return out;
}

// Decodes with one path, feeding the payload in pieces at the given cuts.
// Each piece gets a fresh buffer of exactly MaxOutput bytes, so that a
// sanitizer build catches any store past it.
std::string DecodeWith(Base64Path path, const std::string& text,
                       const std::vector<std::size_t>& cuts = {}) {
  std::size_t payload = Base64PayloadLength(text.data(), text.size());
  Base64Decoder decoder(path);
  std::string out;
  std::size_t from = 0;
  auto feed = [&](std::size_t to) {
    std::vector<unsigned char> buffer(Base64Decoder::MaxOutput(to - from));
    std::size_t n = decoder.Feed(text.data() + from, to - from, buffer.data());
    EXPECT_LE(n, buffer.size());
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
    from = to;
  };
  for (std::size_t cut : cuts) feed(std::min(std::max(cut, from), payload));
  feed(payload);
  std::vector<unsigned char> tail(Base64Decoder::MaxOutput(0));
  std::size_t n = decoder.Finish(tail.data());
  out.append(reinterpret_cast<const char*>(tail.data()), n);
  return out;
}

std::string RandomBytes(std::mt19937& rng, std::size_t size) {
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::string Wrap(const std::string& text, std::size_t width, const std::string& eol) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + eol;
  return out;
}

const char* PathName(Base64Path path) {
  switch (path) {
    case Base64Path::kScalar:
      return "Scalar";
    case Base64Path::kSsse3:
      return "Ssse3";
    case Base64Path::kAvx2:
      return "Avx2";
  }
  return "Unknown";
}

class Base64Paths : public ::testing::TestWithParam<Base64Path> {
 protected:
  void SetUp() override {
    if (!Base64PathSupported(GetParam())) GTEST_SKIP() << "this processor lacks the path";
  }
  void Check(const std::string& text, const std::vector<std::size_t>& cuts = {}) {
    ASSERT_EQ(DecodeWith(GetParam(), text, cuts), Reference(text))
        << PathName(GetParam()) << ", text of " << text.size() << " bytes";
  }
};

TEST_P(Base64Paths, EveryByteValueAtEveryPositionOfABlock) {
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

TEST_P(Base64Paths, RandomBytesFromTheFullRange) {
  std::mt19937 rng(2);
  for (int round = 0; round < 2000; ++round) Check(RandomBytes(rng, rng() % 300));
}

TEST_P(Base64Paths, CleanTextsOfEveryLength) {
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

TEST_P(Base64Paths, ValidTextWithHostileBytesSprinkledIn) {
  std::mt19937 rng(4);
  for (int round = 0; round < 400; ++round) {
    std::string text = testing::Encode(RandomBytes(rng, rng() % 3000));
    const unsigned every = 1 + rng() % 200;
    for (char& c : text) {
      if (rng() % every == 0) c = static_cast<char>(rng() & 0xFF);
    }
    Check(text);
  }
}

TEST_P(Base64Paths, WrappedLines) {
  std::mt19937 rng(5);
  const std::string text = testing::Encode(RandomBytes(rng, 4000));
  for (std::size_t width : {1, 3, 4, 16, 31, 57, 60, 64, 73, 76, 100, 1000}) {
    for (const char* eol : {"\r\n", "\n", " ", "\t", "\r\n\r\n", " \t \n"})
      Check(Wrap(text, width, eol));
  }
  // White space at random places, in runs.
  for (int round = 0; round < 200; ++round) {
    std::string spaced;
    for (char c : text.substr(0, rng() % text.size())) {
      while (rng() % 23 == 0) spaced += " \t\r\n"[rng() % 4];
      spaced += c;
    }
    Check(spaced);
  }
}

TEST_P(Base64Paths, PaddingAndTrailingWhiteSpace) {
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
}

TEST_P(Base64Paths, EverySplitPointOfAStream) {
  std::mt19937 rng(7);
  std::string wrapped = Wrap(testing::Encode(RandomBytes(rng, 240)), 76, "\r\n");
  std::string hostile = testing::Encode(RandomBytes(rng, 240));
  for (std::size_t i = 0; i < hostile.size(); i += 1 + rng() % 40)
    hostile[i] = static_cast<char>(rng() & 0xFF);
  for (const std::string& text : {wrapped, hostile}) {
    for (std::size_t cut = 0; cut <= text.size(); ++cut) Check(text, {cut});
    for (int round = 0; round < 200; ++round) {
      std::vector<std::size_t> cuts;
      for (int k = rng() % 8; k > 0; --k) cuts.push_back(rng() % (text.size() + 1));
      std::sort(cuts.begin(), cuts.end());
      Check(text, cuts);
    }
  }
}

TEST_P(Base64Paths, LargeCleanTextInOneCall) {
  std::mt19937 rng(8);
  std::string bytes = RandomBytes(rng, 3 << 16);
  EXPECT_EQ(DecodeWith(GetParam(), testing::Encode(bytes)), bytes);
  EXPECT_EQ(DecodeWith(GetParam(), Wrap(testing::Encode(bytes), 76, "\r\n")), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    All, Base64Paths, ::testing::Values(Base64Path::kScalar, Base64Path::kSsse3, Base64Path::kAvx2),
    [](const ::testing::TestParamInfo<Base64Path>& info) { return PathName(info.param); });

TEST(Base64Path, TheBestPathIsOneTheProcessorRuns) {
  EXPECT_TRUE(Base64PathSupported(Base64Path::kScalar));
  EXPECT_TRUE(Base64PathSupported(Base64BestPath()));
}

}  // namespace
}  // namespace dovurur
