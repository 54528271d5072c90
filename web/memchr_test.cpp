// The web build's memchr against a plain loop: every start alignment, every
// length up to a few vector steps, the byte at every place or absent, and a
// byte that matches only when compared as unsigned.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

const void* Reference(const unsigned char* p, int c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == static_cast<unsigned char>(c)) return p + i;
  }
  return nullptr;
}

TEST(WebMemchr, MatchesAPlainLoopEverywhere) {
  std::vector<unsigned char> buffer(160 + 32);
  for (int c : {int{'<'}, 0, 0xFF, 0x80 + 0x100}) {
    for (std::size_t start = 0; start < 16; ++start) {
      for (std::size_t n = 0; n <= 160; ++n) {
        unsigned char* p = buffer.data() + start;
        for (std::size_t place = 0; place <= n; ++place) {
          std::fill(buffer.begin(), buffer.end(), 'A');
          if (place < n) p[place] = static_cast<unsigned char>(c);
          if (place + 1 < n) p[n - 1] = static_cast<unsigned char>(c);  // a later one too
          ASSERT_EQ(std::memchr(p, c, n), Reference(p, c, n))
              << "byte " << c << ", start " << start << ", length " << n << ", at " << place;
        }
        // Just past the end: never found.
        std::fill(buffer.begin(), buffer.end(), 'A');
        if (start + n < buffer.size()) p[n] = static_cast<unsigned char>(c);
        ASSERT_EQ(std::memchr(p, c, n), nullptr) << "start " << start << ", length " << n;
      }
    }
  }
}

}  // namespace
