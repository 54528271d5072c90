// Every kernel the processor runs against a plain reference written from
// the rules, whole and read into rooms of a size the input says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base64_reference.h"
#include "conversion/base64/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the room of each read, both sides of what the
  // vector kernels want.
  std::size_t room = dovurur::Base64Decoder::kMinRoom + std::size_t{data[0]} * 3;
  const char* text = reinterpret_cast<const char*>(data + 1);
  std::size_t n = size - 1;
  const std::string reference = dovurur::testing::ReferenceDecode(std::string(text, n));
  const std::vector<unsigned char> expected(reference.begin(), reference.end());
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
