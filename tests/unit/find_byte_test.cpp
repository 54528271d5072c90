// FindByte against a plain loop: every start alignment, every length up to a
// few vector steps, the byte at every place or absent, and bytes that match
// only when compared as unsigned. The page's build runs its SIMD loop here.
#include "conversion/find_byte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace dovurur {
namespace {

const char* Reference(const char* p, char c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == c) return p + i;
  }
  return nullptr;
}

TEST(FindByte, MatchesAPlainLoopEverywhere) {
  std::vector<char> buffer(160 + 32);
  for (char c : {'<', '\0', '\xff', '\x80'}) {
    for (std::size_t start = 0; start < 16; ++start) {
      for (std::size_t n = 0; n <= 160; ++n) {
        char* p = buffer.data() + start;
        for (std::size_t place = 0; place <= n; ++place) {
          std::fill(buffer.begin(), buffer.end(), 'A');
          if (place < n) p[place] = c;
          if (place + 1 < n) p[n - 1] = c;  // a later one too
          ASSERT_EQ(FindByte(p, c, n), Reference(p, c, n))
              << "byte " << int{static_cast<unsigned char>(c)} << ", start " << start << ", length "
              << n << ", at " << place;
        }
        // Just past the end: never found.
        std::fill(buffer.begin(), buffer.end(), 'A');
        if (start + n < buffer.size()) p[n] = c;
        ASSERT_EQ(FindByte(p, c, n), nullptr) << "start " << start << ", length " << n;
      }
    }
  }
}

}  // namespace
}  // namespace dovurur
