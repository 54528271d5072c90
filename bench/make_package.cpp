// Writes a package of random records for the benchmarks: the same seed and
// arguments always give the same bytes.
//
//   make_package OUT --records N --size BYTES [--wrap WIDTH] [--seed S] [--list K]
//
// BYTES is the size of each record's Base64 text, line breaks included;
// WIDTH > 0 wraps the text in lines of WIDTH characters ending with CRLF;
// the package's name list pairs the first K records with display names.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Generator {
  std::uint64_t state;
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of `bytes` with padding, wrapped when width > 0.
void Encode(const std::vector<unsigned char>& bytes, std::size_t width, std::string& out) {
  std::size_t column = 0;
  auto put = [&](char c) {
    out += c;
    if (width != 0 && ++column == width) {
      out += "\r\n";
      column = 0;
    }
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(kAlphabet[(v >> 6) & 63]);
    put(kAlphabet[v & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest != 0) {
    std::uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    put(kAlphabet[v >> 18]);
    put(kAlphabet[(v >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    put('=');
  }
  if (width != 0 && column != 0) out += "\r\n";
}

// Decoded size whose text, wrapped or not, comes closest to `textSize`.
std::size_t DecodedSizeFor(std::size_t textSize, std::size_t width) {
  std::size_t chars = textSize;
  if (width != 0) chars = textSize / (width + 2) * width + std::min(textSize % (width + 2), width);
  return chars / 4 * 3;
}

bool WriteAll(std::FILE* f, const std::string& s) {
  return std::fwrite(s.data(), 1, s.size(), f) == s.size();
}

std::string FileName(std::uint64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "f%06llu.bin", static_cast<unsigned long long>(index));
  return name;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: make_package OUT --records N --size BYTES [--wrap WIDTH] [--seed S] [--list K]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const char* outPath = argv[1];
  std::uint64_t records = 1, size = 4096, wrap = 0, seed = 1, listed = 10;
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return Usage();
    std::string opt = argv[i];
    std::uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (opt == "--records")
      records = value;
    else if (opt == "--size")
      size = value;
    else if (opt == "--wrap")
      wrap = value;
    else if (opt == "--seed")
      seed = value;
    else if (opt == "--list")
      listed = value;
    else
      return Usage();
  }
  std::FILE* f = std::fopen(outPath, "wb");
  if (f == nullptr) {
    std::perror(outPath);
    return 1;
  }
  Generator rng{seed};
  bool ok = WriteAll(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<files>\r\n");

  std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<list>\r\n";
  for (std::uint64_t r = 0; r < records && r < listed; ++r) {
    list += "  <item Name=\"picture " + std::to_string(r + 1) + "\" FileName=\"" + FileName(r) +
            "\"/>\r\n";
  }
  list += "</list>\r\n";
  std::string text;
  Encode(std::vector<unsigned char>(list.begin(), list.end()), 0, text);
  ok = ok && WriteAll(f, "<file filename=\"list.xml\">" + text + "</file>\r\n");

  std::vector<unsigned char> bytes(DecodedSizeFor(size, wrap));
  for (std::uint64_t r = 0; r < records && ok; ++r) {
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      std::uint64_t x = rng.Next();
      std::memcpy(bytes.data() + i, &x, std::min<std::size_t>(8, bytes.size() - i));
    }
    text.clear();
    Encode(bytes, wrap, text);
    ok = WriteAll(f, "<file filename=\"" + FileName(r) + "\">") && WriteAll(f, text) &&
         WriteAll(f, "</file>\r\n");
  }
  ok = ok && WriteAll(f, "</files>\r\n");
  if (std::fclose(f) != 0 || !ok) {
    std::perror(outPath);
    return 1;
  }
  return 0;
}
