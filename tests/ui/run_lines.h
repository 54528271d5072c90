// Packages with many lines to log, and the log a run of them must leave in
// the pane, as the core reports it line by line.
#pragma once

#include <string>
#include <vector>

#include "conversion/text.h"
#include "test_support.h"

namespace dovurur::testing {

// A package of `count` small pictures, with a name list that renames each
// unless `withList` is false.
inline void WriteManyPictures(const stdfs::path& path, int count, bool withList) {
  std::string records;
  std::string list = "<list>";
  for (int i = 0; i < count; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bin";
    records += Record(name, Encode("GIF89a-" + std::to_string(i)));
    list += "<item Name=\"图" + std::to_string(i) + "\" FileName=\"" + name + "\"/>";
  }
  if (withList) records += Record("list.xml", Encode(list + "</list>"));
  WriteBytes(U8(path), records);
}

// The lines a run of the package into `folder` logs, as the core reports
// them one by one; the folder it wrote is removed again.
inline std::vector<std::wstring> CoreLines(const stdfs::path& package, const stdfs::path& folder) {
  RecordingHost host;
  std::string out = U8(folder);
  RunConversion(host, U8(package), out);
  stdfs::remove_all(folder);
  std::vector<std::wstring> lines;
  for (const std::string& line : host.Lines()) {
    std::u16string wide = Utf8ToUtf16(line);
    lines.emplace_back(wide.begin(), wide.end());
  }
  return lines;
}

// The pane's text for these lines: each cut at 1023 characters and ended
// with "\r\n".
inline std::wstring Joined(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const auto& l : lines) text += l.substr(0, 1023) + L"\r\n";
  return text;
}

}  // namespace dovurur::testing
