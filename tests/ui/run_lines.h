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
  RunConversion(host, testing::Disk(), U8(package), out);
  stdfs::remove_all(folder);
  std::vector<std::wstring> lines;
  for (const std::string& line : host.Lines()) lines.push_back(Utf8ToWide(line));
  return lines;
}

// The lines up to the name list's line: what a run has logged when reading
// the name list fails and its warning box comes up. Empty when no line names it.
inline std::vector<std::wstring> LinesBeforeTheBox(const std::vector<std::wstring>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(L"xml : ", 0) == 0)
      return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i) + 1};
  }
  return {};
}

// The pane's text for these lines: each cut at 1023 characters and ended
// with "\r\n".
inline std::wstring Joined(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (const auto& l : lines) text += l.substr(0, 1023) + L"\r\n";
  return text;
}

}  // namespace dovurur::testing
