/*
 * Checks the Base64 decoding entry points against fixed cases and round trips. It covers the
 * one-call Base64Decode together with Base64DecodedSize, a Base64Decoder drained into rooms of
 * several sizes, and a decoder fed its text in pieces. For the piecewise runs, a whole-text scalar
 * decode is the expected result, and every cut must give the same bytes and the same Foreign and
 * CutGroup answers for each kernel tried.
 */
#include "conversion/base64/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "test_support.h"

namespace dovurur {
namespace {

// Copies the decoded bytes into a string, so that EXPECT_EQ can compare them with literals and
// print both sides.
std::string Decode(const std::string& text) {
  auto bytes = Base64Decode(text.data(), text.size());
  return std::string(bytes.begin(), bytes.end());
}

// The text is a C string so that strlen measures it, while the bytes are a std::string so that
// embedded NULs count toward the length.
struct Vector {
  const char* text;
  std::string bytes;
};

TEST(Base64Decode, GivesExactlyTheEncodedBytes) {
  // In "QR==", Q and R give 010000 010001: the first eight bits make 0x41 and the trailing 0001
  // are dropped. In "QU=D", the inner '=' counts as 0, so 010000 010100 000000 000011 regroups to
  // 0x41 0x40 0x03.
  const Vector cases[] = {
      // RFC 4648 test vectors.
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      // Padding and short last groups.
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QR==", "A"},  // bits beyond the data are dropped
      {"Q===", ""},
      {"Q", ""},
      {"QUJDRA", "ABCD"},
      {"QUJDRA=", "ABCD"},
      // White space anywhere is skipped.
      {"QUJD\r\nRA==", "ABCD"},
      {" Q U J D\tR A = = \r\n", "ABCD"},
      {"QUJD\nRA\n==\n", "ABCD"},
      // Other bytes count as characters worth 0.
      {"A*AA", std::string(3, '\0')},
      {"QU=D", std::string("A\x40\x03", 3)},
      {"////", "\xff\xff\xff"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.text), c.bytes) << "text: " << c.text;
    // The size must be predicted from the text alone, with white space, padding and foreign bytes
    // all present, and must match what the decode actually gives.
    EXPECT_EQ(Base64DecodedSize(c.text, std::strlen(c.text)), c.bytes.size()) << "text: " << c.text;
  }
}

TEST(Base64Decode, RoundTripsRandomBytesWrappedOrNot) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    // Lengths 0 to 699 bring up the empty text and every remainder modulo 3, and so every kind of
    // final group.
    std::string bytes(rng() % 700, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    std::string text = testing::Encode(bytes);
    EXPECT_EQ(Decode(text), bytes);
    EXPECT_EQ(Decode(testing::Wrap(text)), bytes);
  }
}

TEST(Base64Decoder, PiecesGiveTheSameBytesAsOneCall) {
  std::mt19937 rng(7);
  std::string bytes(5000, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  std::string text = testing::Encode(bytes);
  for (std::size_t i = 0; i < text.size(); i += 61) text.insert(i, "\n");
  text += "\r\n";
  // Rooms run from one decoded group's worth of bytes up to far more than a line gives, so reads
  // stop at many points inside the output.
  for (std::size_t room : {3u, 4u, 5u, 7u, 64u, 1000u}) {
    Base64Decoder decoder(text.data(), text.size());
    std::string out;
    std::vector<unsigned char> buffer(room);
    // The loop stops at the first read that returns 0, so any empty read before the end would show
    // as missing bytes.
    while (std::size_t n = decoder.Read(buffer.data(), room))
      out.append(reinterpret_cast<char*>(buffer.data()), n);
    EXPECT_EQ(out, bytes) << "room " << room;
  }
}

// A text fed in pieces, as a package read a window at a time gives it, cut
// anywhere: inside groups, inside an "=" run that turns out to be padding or
// to stand inside the text, between white space.
TEST(Base64Decoder, ATextFedInPiecesDecodesAsOneText) {
  std::mt19937 rng(11);
  std::string random(300, '\0');
  for (char& b : random) b = static_cast<char>(rng());
  const std::string texts[] = {
      "",
      "Zg==",
      "Zm9vYmE=",
      "QUJD\r\nRA==\r\n",
      " Q U J D\tR A = = \r\n",
      "QU=D",
      "QU==QUJD",
      "Q= =\n=QUJD==",
      "A*AA!!",
      "Q",
      "QUJDRA",
      "====",
      "==QQ",
      "QUJD====\n",
      testing::Wrap(testing::Encode(random)) + "=\n",
  };
  // When the processor has only the scalar kernel, both entries are the same kernel.
  const Base64Kernel kernels[] = {Base64Kernel::kScalar, Base64BestKernel()};
  for (const std::string& text : texts) {
    SCOPED_TRACE("text: " + text.substr(0, 40));
    Base64Decoder whole(text.data(), text.size(), Base64Kernel::kScalar);
    std::string expected;
    unsigned char buffer[700];
    while (std::size_t n = whole.Read(buffer, sizeof buffer))
      expected.append(reinterpret_cast<char*>(buffer), n);
    // Every one cut, every two cuts of short texts, and pieces of one byte.
    std::vector<std::vector<std::size_t>> cuts;
    // Cuts at 0 and at the full size give empty first or last pieces. Pairs are added only for
    // texts under 24 bytes because their count grows with the square of the length.
    for (std::size_t a = 0; a <= text.size(); ++a) {
      cuts.push_back({a});
      if (text.size() < 24)
        for (std::size_t b = a; b <= text.size(); ++b) cuts.push_back({a, b});
    }
    std::vector<std::size_t> ones;
    for (std::size_t a = 1; a < text.size(); ++a) ones.push_back(a);
    cuts.push_back(ones);
    for (Base64Kernel kernel : kernels) {
      for (const auto& at : cuts) {
        Base64Decoder decoder(kernel);
        std::string out;
        std::size_t from = 0;
        // There is one more piece than there are cuts; the last piece runs from the final cut to
        // the end of the text.
        for (std::size_t i = 0; i <= at.size(); ++i) {
          const std::size_t to = i < at.size() ? at[i] : text.size();
          // The end flag is set only on the last piece. Until then, the decoder cannot know
          // whether a held partial group or a run of '=' is padding or part of the text.
          decoder.Feed(text.data() + from, to - from, i == at.size());
          // A 3-byte read followed by a full one makes the output stop partway between feeds.
          for (std::size_t room : {std::size_t{3}, sizeof buffer}) {
            if (std::size_t n = decoder.Read(buffer, room))
              out.append(reinterpret_cast<char*>(buffer), n);
          }
          while (std::size_t n = decoder.Read(buffer, sizeof buffer))
            out.append(reinterpret_cast<char*>(buffer), n);
          from = to;
        }
        ASSERT_EQ(out, expected) << "cut at " << ::testing::PrintToString(at);
        ASSERT_EQ(decoder.Foreign(), whole.Foreign()) << ::testing::PrintToString(at);
        ASSERT_EQ(decoder.CutGroup(), whole.CutGroup()) << ::testing::PrintToString(at);
      }
    }
  }
}

}  // namespace
}  // namespace dovurur
