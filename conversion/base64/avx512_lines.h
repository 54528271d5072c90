// The AVX-512 kernel's tables for text in lines of one width: built once
// per layout of lines, in plain code, and kept for the next records.
#pragma once

#include <cstdint>

#include "conversion/base64/classify.h"

namespace dovurur::base64 {

// Text wrapped in lines of one width with one kind of line end: where the
// characters of each block lie, over a cycle of blocks after which the
// lines fall the same way again. A block is up to 64 characters (whole
// groups) that lie, with the line ends among them and right after them,
// within one load of 64 bytes, so that one single-table shuffle gathers
// them; the lanes left over gather those line ends, which must look up
// as white space.
struct LineLayout {
  static constexpr int kMaxBlocks = 64;
  int width = 0, endSize = 0, column = 0;
  int blocks = 0;           // in a cycle
  std::uint32_t cycle = 0;  // text bytes of a cycle
  // Where each block starts and the bytes it decodes to; three more than a
  // cycle, so that four blocks in a row never wrap.
  std::uint32_t start[kMaxBlocks + 4] = {};
  Byte out[kMaxBlocks + 3] = {};
  // Each block's lanes, and kWhiteFlag where a lane holds a line end's byte.
  alignas(64) Byte lanes[kMaxBlocks + 3][64] = {};
  alignas(64) Byte ends[kMaxBlocks + 3][64] = {};

  bool Fits(int w, int e, int col) const {
    return blocks != 0 && w == width && e == endSize && col == column;
  }
  // Lines of `w` characters and line ends of `e` bytes, the first
  // character at column `col`. False for a layout the tables cannot hold.
  bool Build(int w, int e, int col) {
    blocks = 0;
    if (w < 16) return false;
    // Each block as long as its load allows, where that comes back to the
    // first column soon enough; else blocks of one length.
    bool placed = Greedy(w, e, col) && Fill(w, e, col);
    for (int b = 60; !placed && b >= 40; b -= 4) placed = Even(w, b) && Fill(w, e, col);
    if (!placed) return false;
    width = w;
    endSize = e;
    column = col;
    return true;
  }

 private:
  // Blocks start at these characters, counted from the cycle's first.
  std::uint32_t first_[kMaxBlocks + 4] = {};
  int n_ = 0;

  bool Greedy(int w, int e, int col) {
    int c = col;  // the column of the next block's first character
    std::uint32_t v = 0;
    first_[0] = 0;
    int n = 0;
    for (int j = 1; n == 0 || j < n + 4; ++j) {
      if (n == 0 && j > kMaxBlocks) return false;
      // The line ends among the block's characters and right after them
      // lie in its load too.
      int b = 64;
      while (b + e * ((c + b) / w) > 64) b -= 4;
      v += static_cast<std::uint32_t>(b);
      c = (c + b) % w;
      first_[j] = v;
      // At least 16 blocks, so that a cycle's tables are long enough to
      // be worth their making.
      if (n == 0 && c == col && j >= 16) n = j;
    }
    n_ = n;
    return true;
  }
  bool Even(int w, int b) {
    int g = w, h = b;
    while (h != 0) {
      const int r = g % h;
      g = h;
      h = r;
    }
    const int m = w / g;  // blocks until the lines fall the same way
    if (m > kMaxBlocks) return false;
    n_ = (16 + m - 1) / m * m;
    if (n_ > kMaxBlocks) n_ = m;
    for (int j = 0; j < n_ + 4; ++j) first_[j] = static_cast<std::uint32_t>(b * j);
    return true;
  }
  bool Fill(int w, int e, int col) {
    const int n = n_;
    const auto width32 = static_cast<std::uint32_t>(w);
    const std::uint32_t period = width32 + static_cast<std::uint32_t>(e);
    const auto col32 = static_cast<std::uint32_t>(col);
    auto at = [&](std::uint32_t v) {
      const std::uint32_t x = v + col32;
      return x / width32 * period + x % width32 - col32;
    };
    for (int j = 0; j < n + 4; ++j) start[j] = at(first_[j]);
    for (int j = 0; j < n + 3; ++j) {
      const std::uint32_t count = first_[j + 1] - first_[j];
      const std::uint32_t bytes = start[j + 1] - start[j];
      if (bytes > 64) return false;
      bool character[64] = {};
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t d = at(first_[j] + i) - start[j];
        character[d] = true;
        lanes[j][i] = static_cast<Byte>(d);
        ends[j][i] = 0;
      }
      // The rest gather the line ends, then the first character again.
      std::uint32_t lane = count;
      for (std::uint32_t d = 0; d < bytes; ++d) {
        if (character[d]) continue;
        lanes[j][lane] = static_cast<Byte>(d);
        ends[j][lane++] = kWhiteFlag;
      }
      for (; lane < 64; ++lane) {
        lanes[j][lane] = 0;
        ends[j][lane] = 0;
      }
      out[j] = static_cast<Byte>(count / 4 * 3);
    }
    cycle = start[n] - start[0];
    blocks = n;
    return true;
  }
};

}  // namespace dovurur::base64
