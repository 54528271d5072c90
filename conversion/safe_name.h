// Names that come from a package are joined to the output folder; these
// checks keep every such path inside the folder and off device names.
#pragma once

#include <string>

namespace dovurur {

// Names in a package part their folders with either slash, whatever the
// platform (fs::IsPathSeparator is the platform's own rule).
inline bool IsStoredNameSeparator(char c) { return c == '\\' || c == '/'; }

// True when the UTF-8 name, joined to a folder, stays a plain file below it.
bool IsSafeName(const std::string& name);

// The name with "\" and "/" written as the platform's separator.
std::string ToPlatformSeparators(std::string name);

}  // namespace dovurur
