// What a package holds, without writing anything: the records as a
// conversion would meet them, with the display names its own list gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dovurur {

struct ListedRecord {
  std::string storedName;       // UTF-8, converted with the code page
  std::uint64_t size = 0;       // bytes the Base64 text decodes to
  std::string displayName;      // from the package's list.xml; empty when none
  bool refused = false;         // a conversion would skip the stored name
  bool displayRefused = false;  // a conversion would refuse displayName + ".gif"
};

// Every record in package order. The name list is the last record named
// list.xml; a stored name takes the display name of the first pair that
// lists it ("\" and "/" alike).
std::vector<ListedRecord> ListPackage(const char* data, std::size_t size, unsigned codePage);

}  // namespace dovurur
