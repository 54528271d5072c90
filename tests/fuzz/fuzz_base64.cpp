// Every kernel the processor runs against a plain reference written from
// the rules, whole and read into rooms of a size the input says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/base64.h"

namespace {

std::vector<unsigned char> Reference(const unsigned char* text, std::size_t size) {
  auto white = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (size > 0 && (text[size - 1] == '=' || white(text[size - 1]))) --size;
  std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<unsigned> values;
  for (std::size_t i = 0; i < size; ++i) {
    if (white(text[i])) continue;
    std::size_t at = alphabet.find(static_cast<char>(text[i]));
    values.push_back(at == std::string::npos ? 0u : static_cast<unsigned>(at));
  }
  std::vector<unsigned char> out;
  std::size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    unsigned v = values[i] << 18 | values[i + 1] << 12 | values[i + 2] << 6 | values[i + 3];
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
  }
  std::size_t rest = values.size() - i;
  if (rest >= 2) out.push_back(static_cast<unsigned char>(values[i] << 2 | values[i + 1] >> 4));
  if (rest == 3)
    out.push_back(static_cast<unsigned char>((values[i + 1] & 15) << 4 | values[i + 2] >> 2));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the room of each read, both sides of what the
  // vector kernels want.
  std::size_t room = dovurur::Base64Decoder::kMinRoom + std::size_t{data[0]} * 3;
  const char* text = reinterpret_cast<const char*>(data + 1);
  std::size_t n = size - 1;
  std::vector<unsigned char> expected = Reference(data + 1, n);
  if (dovurur::Base64Decode(text, n) != expected) std::abort();
  if (dovurur::Base64DecodedSize(text, n) != expected.size()) std::abort();

  using dovurur::Base64Kernel;
  for (Base64Kernel kernel : {Base64Kernel::kScalar, Base64Kernel::kSsse3, Base64Kernel::kAvx2,
                              Base64Kernel::kAvx512, Base64Kernel::kSimd128}) {
    if (!dovurur::Base64KernelSupported(kernel)) continue;
    dovurur::Base64Decoder decoder(text, n, kernel);
    // A buffer of exactly the room, so that the sanitizer sees any store
    // past it.
    std::vector<unsigned char> streamed, buffer(room);
    while (std::size_t got = decoder.Read(buffer.data(), room)) {
      if (got > room) std::abort();
      streamed.insert(streamed.end(), buffer.begin(),
                      buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (streamed != expected) std::abort();
  }
  return 0;
}
