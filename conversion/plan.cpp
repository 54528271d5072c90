#include "conversion/plan.h"

#include <map>

#include "conversion/base64/base64.h"
#include "conversion/messages.h"
#include "conversion/name_list.h"
#include "conversion/package.h"
#include "conversion/safe_name.h"
#include "conversion/text.h"

namespace dovurur {
namespace {

// The upper case a case-blind file system gives a letter: ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic and fullwidth Latin. Other letters are
// compared as they are.
char32_t UpperCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137) return (c & 1) && c != 0x131 ? c - 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  if (c >= 0x14A && c <= 0x177) return (c & 1) ? c - 1 : c;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

std::string UpperCase(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (b >= 0x80 && b < 0xC0) n = 1;  // not a lead byte: kept as it is
    if (i + n > utf8.size()) n = utf8.size() - i;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    if (n == 1 && b >= 0x80) {
      out += utf8[i];
    } else {
      AppendUtf8(out, UpperCase(c));
    }
    i += n;
  }
  return out;
}

// The output folder as the plan sees it: every file and folder a run has
// made, under the key the file system compares names by.
class Folder {
 public:
  explicit Folder(fs::NameCase names) : names_(names) {}

  struct Entry {
    bool folder = false;
    std::string name;        // relative path as the disk keeps it
    std::size_t record = 0;  // for a file: the record whose bytes it holds
  };

  // Creating a file replaces a file of that name and fails on a folder or a
  // missing parent folder.
  bool PutFile(const std::string& relative, std::size_t record) {
    std::string key = Key(relative);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      if (it->second.folder) return false;
      it->second.record = record;
      return true;
    }
    const Entry* parent = nullptr;
    if (!ParentIsFolder(key, parent)) return false;
    entries_[key] = {false, Join(parent, relative), record};
    return true;
  }

  bool MakeDirectory(const std::string& relative) {
    std::string key = Key(relative);
    const Entry* parent = nullptr;
    if (entries_.count(key) != 0 || !ParentIsFolder(key, parent)) return false;
    entries_[key] = {true, Join(parent, relative), 0};
    return true;
  }

  // Never replaces: only a case-only change of a name keeps to one entry.
  bool Rename(const std::string& from, const std::string& to) {
    const std::string fromKey = Key(from), toKey = Key(to);
    auto source = entries_.find(fromKey);
    if (source == entries_.end()) return false;
    if (toKey != fromKey && entries_.count(toKey) != 0) return false;
    if (toKey.compare(0, fromKey.size() + 1, fromKey + "/") == 0) return false;  // into itself
    const Entry* parent = nullptr;
    if (!ParentIsFolder(toKey, parent)) return false;
    const std::string oldName = source->second.name;
    const std::string newName = Join(parent, to);
    Entry moved = source->second;
    entries_.erase(source);
    moved.name = newName;
    entries_[toKey] = moved;
    if (!moved.folder) return true;
    // A folder takes what it holds along.
    const std::string inside = fromKey + "/";
    std::vector<std::pair<std::string, Entry>> below;
    for (auto it = entries_.lower_bound(inside);
         it != entries_.end() && it->first.compare(0, inside.size(), inside) == 0;) {
      below.push_back(*it);
      it = entries_.erase(it);
    }
    for (auto& [key, entry] : below) {
      entry.name = newName + entry.name.substr(oldName.size());
      entries_[toKey + key.substr(fromKey.size())] = entry;
    }
    return true;
  }

  const Entry* Find(const std::string& relative) const {
    auto it = entries_.find(Key(relative));
    return it == entries_.end() ? nullptr : &it->second;
  }

  const std::map<std::string, Entry>& entries() const { return entries_; }

 private:
  std::string Key(const std::string& relative) const { return NameKey(relative, names_); }

  // The folder that holds `key` is the output folder or a folder in it.
  bool ParentIsFolder(const std::string& key, const Entry*& parent) const {
    std::size_t cut = key.rfind('/');
    if (cut == std::string::npos) return true;
    auto it = entries_.find(key.substr(0, cut));
    if (it == entries_.end() || !it->second.folder) return false;
    parent = &it->second;
    return true;
  }

  // A new entry's name: its parent folder's name as kept, then its own.
  static std::string Join(const Entry* parent, const std::string& relative) {
    if (parent == nullptr) return relative;
    std::size_t cut = relative.find_last_of("\\/");
    return parent->name + fs::kSeparator + relative.substr(cut + 1);
  }

  fs::NameCase names_;
  std::map<std::string, Entry> entries_;
};

void MakeFoldersFor(Folder& folder, const std::string& relative) {
  for (const std::string& path : FoldersFor(relative)) folder.MakeDirectory(path);
}

}  // namespace

std::optional<std::string> SafeRelativePath(const std::string& name) {
  if (!IsSafeName(name)) return std::nullopt;
  return ToPlatformSeparators(name);
}

std::string NameKey(const std::string& relative, fs::NameCase names) {
  std::string key = names == fs::NameCase::kIgnoreCase ? UpperCase(relative) : relative;
  for (char& c : key) {
    if (IsStoredNameSeparator(c)) c = '/';
  }
  return key;
}

std::string GifFileName(const std::string& displayName) { return displayName + ".gif"; }

std::vector<std::string> FoldersFor(const std::string& relative) {
  std::vector<std::string> folders;
  for (std::size_t i = relative.find(fs::kSeparator); i != std::string::npos;
       i = relative.find(fs::kSeparator, i + 1)) {
    folders.push_back(relative.substr(0, i));
  }
  return folders;
}

std::vector<PlannedRecord> PlanConversion(const char* data, std::size_t size,
                                          const PlanOptions& options) {
  const unsigned codePage = options.codePage != 0 ? options.codePage : fs::DefaultCodePage();
  std::vector<PlannedRecord> records;
  std::vector<PackageRecord> texts;
  Folder folder(options.names);

  // Extraction: each record written under its stored name, a later one
  // replacing an earlier one of the same name.
  PackageScanner scanner(data, size);
  PackageRecord record;
  while (scanner.Next(record)) {
    PlannedRecord planned;
    planned.storedName = fs::CodePageToUtf8(codePage, record.name, record.nameSize);
    planned.size = Base64DecodedSize(record.text, record.textSize);
    const std::size_t index = records.size();
    records.push_back(std::move(planned));
    texts.push_back(record);
    std::optional<std::string> relative = SafeRelativePath(records[index].storedName);
    if (!relative) {
      records[index].refused = true;
      continue;
    }
    if (!folder.PutFile(*relative, index) && relative->find(fs::kSeparator) != std::string::npos) {
      MakeFoldersFor(folder, *relative);
      folder.PutFile(*relative, index);
    }
  }

  // Renaming: the list is the file extraction left as list.xml.
  const Folder::Entry* list = folder.Find(msg::kNameListFile);
  std::vector<bool> renamed(records.size(), false);
  std::vector<bool> named(records.size(), false);
  if (list != nullptr && !list->folder) {
    const PackageRecord& text = texts[list->record];
    const std::vector<unsigned char> bytes = Base64Decode(text.text, text.textSize);
    for (const NamePair& pair :
         ReadNameList(reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
      if (pair.fileName.empty()) continue;
      std::optional<std::string> from = SafeRelativePath(pair.fileName);
      if (!from) continue;
      const Folder::Entry* source = folder.Find(*from);
      const std::size_t index =
          source != nullptr && !source->folder ? source->record : records.size();
      const std::string target = GifFileName(pair.displayName);
      std::optional<std::string> to = SafeRelativePath(target);
      bool done = false;
      if (to && *from == *to) {
        done = source != nullptr;  // the file has its name already
      } else if (to) {
        MakeFoldersFor(folder, *to);
        done = folder.Rename(*from, *to);
      }
      if (index == records.size()) continue;
      if (done) {
        records[index].displayName = pair.displayName;
        records[index].displayRefused = false;
        renamed[index] = true;
      } else if (!renamed[index] && !named[index]) {
        records[index].displayName = pair.displayName;
        records[index].displayRefused = !to;
      }
      named[index] = true;
    }
  }

  // A record ends up where its file is at the end, if it still has one.
  for (const auto& [key, entry] : folder.entries()) {
    if (!entry.folder) records[entry.record].finalName = entry.name;
  }
  return records;
}

}  // namespace dovurur
