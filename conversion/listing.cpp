/*
 * Lists a package's records without writing anything. One PackageScanner pass turns each record
 * into a ListedRecord holding its UTF-8 stored name, its decoded size and whether IsSafeName
 * refuses it. The pass also remembers any record named list.xml. Only if such a record exists is
 * it decoded, once. Its name pairs are then indexed by file name with the separators made alike,
 * and each listed record whose stored name matches takes its display name.
 */
#include "conversion/listing.h"

#include <unordered_map>

#include "conversion/base64.h"
#include "conversion/file_system.h"
#include "conversion/messages.h"
#include "conversion/name_list.h"
#include "conversion/package.h"
#include "conversion/safe_name.h"

namespace dovurur {
namespace {

// Stored names and FileName values name the same file whichever separator
// they use.
std::string SameSeparators(std::string name) {
  for (char& c : name) {
    if (IsNameSeparator(c)) c = '/';
  }
  return name;
}

}  // namespace

std::vector<ListedRecord> ListPackage(const char* data, std::size_t size, unsigned codePage) {
  // Zero means no code page was given, so the system default is used.
  if (codePage == 0) codePage = fs::DefaultCodePage();
  std::vector<ListedRecord> records;
  PackageRecord nameList{};
  bool haveNameList = false;
  PackageScanner scanner(data, size);
  PackageRecord record;
  while (scanner.Next(record)) {
    ListedRecord listed;
    listed.storedName = fs::CodePageToUtf8(codePage, record.name, record.nameSize);
    listed.size = Base64DecodedSize(record.text, record.textSize);
    listed.refused = !IsSafeName(listed.storedName);
    if (listed.storedName == msg::kNameListFile) {
      // A later list.xml overwrites this, so the last one in the package is the one read.
      nameList = record;
      haveNameList = true;
    }
    records.push_back(std::move(listed));
  }
  if (!haveNameList) return records;

  const std::vector<unsigned char> list = Base64Decode(nameList.text, nameList.textSize);
  std::unordered_map<std::string, std::string> displayNames;
  for (NamePair& pair : ReadNameList(reinterpret_cast<const char*>(list.data()), list.size())) {
    if (pair.fileName.empty()) continue;
    // emplace keeps a key already present, so the first pair for a name wins, and names that
    // differ only in their separators meet under one key.
    displayNames.emplace(SameSeparators(pair.fileName), std::move(pair.displayName));
  }
  for (ListedRecord& listed : records) {
    auto it = displayNames.find(SameSeparators(listed.storedName));
    if (it == displayNames.end()) continue;
    listed.displayName = it->second;
    listed.displayRefused = !IsSafeName(listed.displayName + ".gif");
  }
  return records;
}

}  // namespace dovurur
