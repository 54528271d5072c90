// Which records of a package are damaged, and how: every kind alone and
// together, clean texts that must say nothing, every kernel's count of
// bytes outside the alphabet, and packages cut short.
#include "conversion/damage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base64_reference.h"
#include "conversion/base64/base64.h"
#include "conversion/package.h"
#include "test_support.h"

namespace dovurur {
namespace {

using namespace std::string_literals;
using testing::ReferenceDecode;
using testing::Wrap;

// The two facts of a text, by the rules one character at a time.
Base64Flaws ReferenceFlaws(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t size = text.size();
  while (size > 0 && (text[size - 1] == '=' || white(text[size - 1]))) --size;
  std::uint64_t chars = 0;
  Base64Flaws flaws;
  for (std::size_t i = 0; i < size; ++i) {
    if (white(text[i])) continue;
    ++chars;
    if (kAlphabet.find(text[i]) == std::string::npos) ++flaws.foreign;
  }
  flaws.cutGroup = chars % 4 == 1;
  return flaws;
}

// Decodes a whole text, in pieces of `room` bytes.
std::string DecodeAll(Base64Decoder& decoder, std::size_t room) {
  std::string out;
  std::vector<unsigned char> buffer(room);
  while (std::size_t n = decoder.Read(buffer.data(), room))
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
  return out;
}

struct Scanned {
  std::vector<std::string> damage;  // each record's, described
  bool endedInsideMarker;
};

// Each record's damage, from its decoding and from its text alone, which
// must agree, as must the bytes with the rules.
Scanned Scan(const std::string& package) {
  Scanned out{{}, false};
  PackageScanner scanner(package.data(), package.size());
  PackageRecord r;
  while (scanner.Next(r)) {
    const std::string text(r.text, r.textSize);
    Base64Decoder decoder(r.text, r.textSize);
    EXPECT_EQ(DecodeAll(decoder, 4096), ReferenceDecode(text)) << "text: " << text;
    const RecordDamage decoded = DamageOf(r, decoder);
    const std::string said = DescribeDamage(decoded);
    EXPECT_EQ(DescribeDamage(DamageOf(r)), said) << "text: " << text;
    EXPECT_EQ(decoded.Any(), !said.empty()) << "text: " << text;
    out.damage.push_back(said);
  }
  out.endedInsideMarker = scanner.EndedInsideMarker();
  return out;
}

struct Case {
  const char* what;
  std::string package;
  std::vector<std::string> damage;
  bool endedInsideMarker;
};

TEST(Damage, EachKindAloneAndTogetherAndCleanTextsSayNothing) {
  const std::string a = "<file filename=\"a\">";
  const std::string b = "<file filename=\"b\">";
  const std::string noEnd = "no end tag";
  const std::string cut = "one character left over after the last whole group";
  const std::string outside = " outside the Base64 alphabet", one = "1 byte" + outside;
  const std::string nameCut = "the package ends inside the record's name";
  const Case cases[] = {
      // Clean.
      {"whole groups", a + "QUJD</file>", {""}, false},
      {"CR LF wrapped lines", a + "QUJD\r\nQUJD\r\nQQ==\r\n</file>", {""}, false},
      {"white space anywhere", a + " Q U\tJ D\nR A = \r\n= </file>", {""}, false},
      {"\"=\" padding", a + "QUI=</file>" + b + "QQ==</file>", {"", ""}, false},
      {"2- and 3-character tails", a + "QQ</file>" + b + "QUI</file>", {"", ""}, false},
      {"an empty text", a + "</file>", {""}, false},
      {"padding with white space between", a + "QQ=\r\n=\r\n</file>", {""}, false},
      {"a name with a NUL in it", "<file filename=\"a\0b\">QUJD</file>"s, {""}, false},
      // No end tag.
      {"ended by the next marker", a + "QUJD" + b + "QUI=</file>", {noEnd, ""}, false},
      {"ended by the package's end", a + "QUJD\r\n", {noEnd}, false},
      {"ended right after the name's quote", "<file filename=\"a\"", {noEnd}, false},
      // A cut group.
      {"one character over", a + "QUJDR</file>", {cut}, false},
      {"one character over, padded", a + "QUJDR===</file>", {cut}, false},
      {"one character over, on a line of its own", a + "QUJD\r\nR\r\n</file>", {cut}, false},
      {"one character alone", a + "Q</file>", {cut}, false},
      // Bytes outside the alphabet.
      {"one", a + "QU*D</file>", {one}, false},
      {"\"=\" inside the text", a + "QU=D</file>", {one}, false},
      {"padded groups run together", a + "QQ==QQ==</file>", {"2 bytes" + outside}, false},
      {"twelve of many kinds",
       a + "-_.,!\0\x7F\x80\xFF\v\f<</file>"s,
       {"12 bytes" + outside},
       false},
      {"one that leaves a character over", a + "QUJD\x80</file>", {cut + "; " + one}, false},
      // Together, and a package cut short.
      {"all three of a text",
       a + "QU*DR" + b + "QUI=</file>",
       {noEnd + "; " + cut + "; " + one, ""},
       false},
      {"cut before the end tag", a + "QUJD</fi", {noEnd + "; " + one}, false},
      {"cut inside a marker within a text", a + "QUJD<file filenam", {noEnd + "; " + one}, false},
      {"cut inside a name", a + "QUJD</file>\r\n<file filename=\"bc", {"", nameCut}, false},
      {"cut inside a name after a NUL",
       a + "QUJD</file><file filename=\"b\0c"s,
       {"", nameCut},
       false},
      {"cut inside a marker after an end tag", a + "QUJD</file>\r\n<file filen", {""}, true},
      {"cut after the first byte of a marker", a + "QUJD</file><", {""}, true},
      {"cut after a marker", a + "QUJD</file><file filename=", {""}, true},
      {"cut after a marker's quote", a + "QUJD</file><file filename=\"", {""}, true},
      {"no record, cut inside a marker", "<?xml?>\r\n<file", {}, true},
      {"ends with no marker", a + "QUJD</file>\r\n", {""}, false},
      {"ends with a \"<\" that starts no marker", a + "QUJD</file><filex", {""}, false},
      {"ends with a name skipped as empty", a + "QUJD</file><file filename=\"\"", {""}, false},
  };
  for (const Case& c : cases) {
    const Scanned s = Scan(c.package);
    EXPECT_EQ(s.damage, c.damage) << c.what;
    EXPECT_EQ(s.endedInsideMarker, c.endedInsideMarker) << c.what;
  }
}

std::vector<Base64Kernel> Kernels() {
  std::vector<Base64Kernel> kernels;
  for (Base64Kernel k : {Base64Kernel::kScalar, Base64Kernel::kSsse3, Base64Kernel::kAvx2,
                         Base64Kernel::kAvx512, Base64Kernel::kSimd128}) {
    if (Base64KernelSupported(k)) kernels.push_back(k);
  }
  return kernels;
}

// Every kernel decodes the rules' bytes and finds the rules' flaws, read
// whole and in pieces; and the text alone gives the same flaws.
void CheckKernels(const std::string& text, const std::string& what) {
  const std::string bytes = ReferenceDecode(text);
  const Base64Flaws flaws = ReferenceFlaws(text);
  const Base64Flaws alone = Base64FlawsOf(text.data(), text.size());
  ASSERT_EQ(alone.foreign, flaws.foreign) << what;
  ASSERT_EQ(alone.cutGroup, flaws.cutGroup) << what;
  for (Base64Kernel kernel : Kernels()) {
    for (std::size_t room : {text.size() + 256, std::size_t{1000}}) {
      Base64Decoder decoder(text.data(), text.size(), kernel);
      ASSERT_EQ(DecodeAll(decoder, room), bytes) << Base64KernelName(kernel) << ", " << what;
      ASSERT_EQ(decoder.Foreign(), flaws.foreign) << Base64KernelName(kernel) << ", " << what;
      ASSERT_EQ(decoder.CutGroup(), flaws.cutGroup) << Base64KernelName(kernel) << ", " << what;
    }
  }
}

TEST(Damage, EveryKernelCountsTheBytesOutsideTheAlphabet) {
  std::mt19937 rng(21);
  std::string data(6000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  const std::string clean = testing::Encode(data);
  struct Layout {
    const char* what;
    std::string text;
  };
  const Layout layouts[] = {
      {"one line", clean},
      {"lines of 76, CR LF", Wrap(clean, 76, "\r\n")},
      {"lines of 64, LF", Wrap(clean, 64, "\n")},
      {"lines of 400, LF", Wrap(clean, 400, "\n")},
      {"lines of 76 indented", Wrap(clean, 76, "\r\n\t\t")},
      // Lines that start at a column other than the first.
      {"lines of 76 from column 30", clean.substr(0, 30) + "\r\n" + Wrap(clean.substr(30), 76)},
      {"lines of 100 from column 7", clean.substr(0, 7) + "\n" + Wrap(clean.substr(7), 100, "\n")},
  };
  const std::string foreign[] = {"*", "\x80", "\0"s, "=", "-", "\xFF", "<", "\x0B"};
  // The edges of 16-, 32- and 64-byte blocks, of four blocks at once, and
  // of stretches far enough in for a kernel to take up lines.
  std::vector<std::size_t> edges;
  for (std::size_t at : {64u, 192u, 256u, 1024u, 2048u, 4096u, 5632u, 7168u}) {
    for (std::size_t d : {0u, 1u, 15u, 16u, 31u, 32u}) {
      edges.push_back(at - d);
      edges.push_back(at + d);
    }
  }
  edges.push_back(0);
  std::size_t k = 0;
  for (const Layout& l : layouts) {
    CheckKernels(l.text, l.what);
    for (std::size_t at : edges) {
      if (at >= l.text.size()) continue;
      // In place of a character, and added, which leaves a character over
      // or not.
      const std::string& f = foreign[k++ % (sizeof foreign / sizeof foreign[0])];
      std::string replaced = l.text;
      replaced.replace(at, 1, f);
      CheckKernels(replaced, std::string(l.what) + ", replaced at " + std::to_string(at));
      std::string inserted = l.text;
      inserted.insert(at, f);
      CheckKernels(inserted, std::string(l.what) + ", inserted at " + std::to_string(at));
    }
    // Many, scattered and in runs, near line ends or anywhere.
    for (int round = 0; round < 20; ++round) {
      std::string text = l.text;
      for (int n = 1 + static_cast<int>(rng() % 12); n > 0; --n) {
        const std::size_t at = rng() % text.size();
        text.insert(at, std::string(1 + rng() % 3, foreign[rng() % 8][0]));
      }
      CheckKernels(text, std::string(l.what) + ", scattered, round " + std::to_string(round));
    }
  }
}

}  // namespace
}  // namespace dovurur
