// A whole run on any package: nothing outside the folder changes, every
// file logged as written holds the bytes its record decodes to, and the
// folder holds what the plan of the package says.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "conversion/base64/base64.h"
#include "conversion/conversion.h"
#include "conversion/damage.h"
#include "conversion/file_system.h"
#include "conversion/name_list.h"
#include "conversion/package.h"
#include "conversion/plan.h"
#include "conversion/safe_name.h"
#include "piece_file.h"
#include "sandbox.h"

using namespace dovurur;

namespace {

// The plan, made from the bytes alone on a dry tree with the sandbox's
// name rules, against the folder the run left: long names included.
void CheckPlan(const fuzzing::Sandbox& box, const char* bytes, std::size_t size,
               const std::string& folder) {
  PlanOptions options;
  options.codePage = 936;
  options.rules = fs::NameRules::Linux();
  options.outputFolder = folder;
  const std::vector<PlannedRecord> plan = PlanConversion(bytes, size, options);
  std::vector<std::string> planned;
  PackageScanner scanner(bytes, size);
  PackageRecord record;
  for (const PlannedRecord& r : plan) {
    if (!scanner.Next(record)) std::abort();
    if (r.finalName.empty()) continue;
    planned.push_back(r.finalName);
    const std::vector<unsigned char> content = Base64Decode(record.text, record.textSize);
    if (box.Get(folder + r.finalName) != std::string(content.begin(), content.end())) std::abort();
  }
  if (scanner.Next(record)) std::abort();
  std::sort(planned.begin(), planned.end());
  if (box.FilesBelow(folder) != planned) std::abort();
}

bool SameRecords(PackageScanner& a, PackageScanner& b) {
  PackageRecord x, y;
  for (;;) {
    const bool more = a.Next(x);
    if (more != b.Next(y)) return false;
    if (!more) return true;
    if (x.name != y.name || x.nameSize != y.nameSize || x.text != y.text ||
        x.textSize != y.textSize)
      return false;
  }
}

// A scanner told how far a record's text holds no "<" (as the page tells
// the run after decoding it ahead) finds the same records as one not told.
void CheckKnownClean(const char* bytes, std::size_t size) {
  PackageScanner scanner(bytes, size);
  PackageRecord record;
  for (int i = 0; i < 16 && scanner.Next(record); ++i) {
    const char* end = bytes + size;
    const void* lt = std::memchr(record.text, '<', static_cast<std::size_t>(end - record.text));
    PackageScanner plain(bytes, size);
    PackageScanner told(bytes, size);
    told.KnownClean(record.text, lt ? static_cast<const char*>(lt) : end);
    if (!SameRecords(plain, told)) std::abort();
  }
}

// The package read through a small window, in small reads (both sizes
// from its length), or lent in pieces worked on ahead, gives the records
// it gives whole, each text the same bytes in pieces; a text decoded ahead
// is that text decoded, flaws and all.
void CheckRead(fs::InputFile& file, std::size_t window, const char* bytes, std::size_t size) {
  PackageReader reader(file, window);
  PackageScanner scanner(bytes, size);
  if (!reader.Start()) std::abort();
  RecordHead head;
  PackageRecord record;
  for (;;) {
    const bool more = scanner.Next(record);
    if (more != reader.Next(head)) std::abort();
    if (!more) break;
    if (std::string(head.name, head.nameSize) != std::string(record.name, record.nameSize) ||
        head.nameCut != record.nameCut)
      std::abort();
    std::string text;
    const char* piece;
    std::size_t n;
    bool last = false;
    while (!last && reader.Text(piece, n, last)) {
      text.append(piece, n);
      DecodedText ahead;
      if (last && reader.Ahead(piece, n, ahead)) {
        const std::vector<unsigned char> decoded = Base64Decode(piece, n);
        const Base64Flaws flaws = Base64FlawsOf(piece, n);
        if (std::vector<unsigned char>(ahead.bytes, ahead.bytes + ahead.size) != decoded ||
            ahead.flaws.foreign != flaws.foreign || ahead.flaws.cutGroup != flaws.cutGroup)
          std::abort();
      }
    }
    if (!last || text != std::string(record.text, record.textSize) ||
        reader.EndTag() != record.endTag)
      std::abort();
  }
  if (reader.error() != 0 || reader.EndedInsideMarker() != scanner.EndedInsideMarker())
    std::abort();
}

void CheckPieces(const char* bytes, std::size_t size) {
  const std::size_t window = 1 + size % 37;
  testing::PieceFile read(bytes, size, 1 + size % 5 * window / 4);
  CheckRead(read, window, bytes, size);
  testing::PieceFile lent(bytes, size, 1 + size % 97 * 3, true);
  CheckRead(lent, 1 + size % 13, bytes, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::Sandbox box;
  box.Reset();
  const char* bytes = reinterpret_cast<const char*>(data);
  CheckPieces(bytes, size);
  const std::string package = box.Work() + "p.ffl";
  box.Put(package, std::string(bytes, size));

  fuzzing::QuietHost host;
  ConversionOptions options;
  options.codePage = 936;
  std::string folder = box.Work() + "out";
  CreateFolderTree(box.disk(), folder + "/");
  ExtractPackage(host, box.disk(), package, folder + "/", options);

  // Each record gives exactly one line, in package order, then the count.
  const std::string written = "output file : ";
  std::map<std::string, std::vector<unsigned char>> expected;  // what each written path holds last
  std::size_t line = 0, count = 0;
  PackageScanner scanner(bytes, size);
  PackageRecord record;
  std::size_t index = 0;
  while (scanner.Next(record)) {
    // The damage the decoding found is what the text shows without it.
    if (index >= host.outcomes.size()) std::abort();
    const RecordDamage& said = host.outcomes[index++].damage;
    const RecordDamage seen = DamageOf(record);
    if (said.noEndTag != seen.noEndTag || said.cutGroup != seen.cutGroup ||
        said.foreignBytes != seen.foreignBytes || said.nameCut != seen.nameCut)
      std::abort();
    if (line >= host.lines.size()) std::abort();
    const std::string& text = host.lines[line++].first;
    std::string name = fs::SystemCodePageToUtf8(936, record.name, record.nameSize);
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
    if (box.Get(path) != std::string(content.begin(), content.end())) std::abort();
  }
  RenameFromList(host, box.disk(), folder + "/", options);
  box.CheckOutside({"p.ffl", "sentinel"});
  CheckPlan(box, bytes, size, box.Folder());
  CheckKnownClean(bytes, size);
  return 0;
}
