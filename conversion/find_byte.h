// The core's search for one byte, the package scanner's hottest loop: it
// runs through every record's whole Base64 text to find its end tag.
#pragma once

#include <cstddef>

namespace dovurur {

// The first `byte` among the `n` bytes at `p`, or null.
const char* FindByte(const char* p, char byte, std::size_t n);

}  // namespace dovurur
