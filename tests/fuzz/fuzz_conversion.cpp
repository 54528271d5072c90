// A whole run on any package: nothing outside the folder changes, and every
// file logged as written holds the bytes its record decodes to.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "conversion/base64.h"
#include "conversion/conversion.h"
#include "conversion/file_system.h"
#include "conversion/package.h"
#include "conversion/safe_name.h"
#include "sandbox.h"

using namespace dovurur;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::Sandbox box;
  box.Reset();
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string package = box.Work() + "p.ffl";
  fuzzing::Sandbox::Put(package, std::string(bytes, size));

  fuzzing::QuietHost host;
  ConversionOptions options;
  options.codePage = 936;
  std::string folder = box.Work() + "out";
  CreateFolderTree(folder + "/");
  ExtractPackage(host, package, folder + "/", options);

  // Each record gives exactly one line, in package order, then the count.
  const std::string written = "output file : ";
  std::map<std::string, std::vector<unsigned char>> expected;  // what each written path holds last
  std::size_t line = 0, count = 0;
  PackageScanner scanner(bytes, size);
  PackageRecord record;
  while (scanner.Next(record)) {
    if (line >= host.lines.size()) std::abort();
    const std::string& text = host.lines[line++].first;
    std::string name = fs::CodePageToUtf8(936, record.name, record.nameSize);
    std::string path = box.Folder() + ToPlatformSeparators(name);
    if (text == written + path) {
      if (!IsSafeName(name)) std::abort();
      expected[path] = Base64Decode(record.text, record.textSize);
      ++count;
    } else if (IsSafeName(name)) {
      if (text != "写入文件失败：" + path) std::abort();
      expected.erase(path);  // a failed write leaves no file behind
    }
  }
  if (line + 1 != host.lines.size() ||
      host.lines[line].first != "文件总数：" + std::to_string(count) + ".") {
    std::abort();
  }
  for (const auto& [path, content] : expected) {
    if (fuzzing::Sandbox::Get(path) != std::string(content.begin(), content.end())) std::abort();
  }
  RenameFromList(host, folder + "/", options);
  box.CheckOutside({"p.ffl", "sentinel"});
  return 0;
}
