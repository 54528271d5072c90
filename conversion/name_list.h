// The name list ("list.xml") pairs stored names with display names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dovurur {

struct NamePair {
  std::string fileName;     // the stored name, UTF-8
  std::string displayName;  // the new name, before ".gif" is appended
};

// Reads the list tag by tag. A tag with a FileName pairs it with its own Name,
// else with a Name that stood alone in an earlier tag; references are decoded.
std::vector<NamePair> ReadNameList(const char* data, std::size_t size);

}  // namespace dovurur
