// Names that come from a package are joined to the output folder; these
// checks keep every such path inside the folder and off device names.
#pragma once

#include <string>

namespace dovurur {

inline bool IsNameSeparator(char c) { return c == '\\' || c == '/'; }

// True when the UTF-8 name, joined to a folder, stays a plain file below it.
bool IsSafeName(const std::string& name);

// The name with "\" and "/" written as the platform's separator.
std::string ToPlatformSeparators(std::string name);

}  // namespace dovurur
