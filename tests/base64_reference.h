// Base64 as the tests know it, written apart from the decoder: its rules
// one character at a time, and text wrapped into lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dovurur::testing {

// White space is skipped, a trailing run of "=" and white space is padding,
// any other byte outside the alphabet is worth 0, and a last group of 3 or
// 2 characters gives 2 or 1 bytes.
inline std::string ReferenceDecode(const std::string& text) {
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

// Lines of `width` characters, each followed by `eol`; mail encoders write
// 76 with CRLF.
inline std::string Wrap(const std::string& text, std::size_t width = 76,
                        const std::string& eol = "\r\n") {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += width) out += text.substr(i, width) + eol;
  return out;
}

}  // namespace dovurur::testing
