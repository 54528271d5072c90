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
// made, as a tree whose folders hold their entries by the key the file
// system compares names by. Moving a folder moves one node, so that a
// chain of renames of a full folder stays linear.
class Folder {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  struct Node {
    bool folder = false;
    std::string name;        // its own name as the disk keeps it
    std::string key;         // and as names are compared
    std::size_t record = 0;  // for a file: the record whose bytes it holds
    std::size_t parent = kNone;
    std::map<std::string, std::size_t> children;  // a folder's entries by key
  };

  explicit Folder(fs::NameCase names) : names_(names) {
    nodes_.emplace_back();
    nodes_[0].folder = true;
  }

  // Creating a file replaces a file of that name (which goes first, so the
  // new file takes the new spelling) and fails on a folder or a missing
  // parent folder.
  bool PutFile(const std::string& relative, std::size_t record) {
    std::size_t parent;
    std::string part;
    if (!ParentFolder(relative, parent, part)) return false;
    std::string key = Key(part);
    auto it = nodes_[parent].children.find(key);
    if (it != nodes_[parent].children.end()) {
      Node& node = nodes_[it->second];
      if (node.folder) return false;
      node.record = record;
      node.name = std::move(part);
      return true;
    }
    Add(parent, std::move(part), std::move(key), false, record);
    return true;
  }

  // Makes the folders a relative path needs, outermost first, as a run
  // does one by one: up to the first name a file holds.
  void MakeFoldersFor(const std::string& relative) {
    std::size_t at = 0;
    for (std::size_t start = 0, cut; (cut = NextSeparator(relative, start)) != relative.size();
         start = cut + 1) {
      std::string part = relative.substr(start, cut - start);
      std::string key = Key(part);
      auto it = nodes_[at].children.find(key);
      if (it == nodes_[at].children.end()) {
        at = Add(at, std::move(part), std::move(key), true, 0);
      } else if (nodes_[it->second].folder) {
        at = it->second;
      } else {
        return;
      }
    }
  }

  // Never replaces: only a case-only change of a name keeps to one entry.
  bool Rename(const std::string& from, const std::string& to) {
    const std::size_t source = Lookup(from);
    std::size_t parent;
    std::string part;
    if (source == kNone || !ParentFolder(to, parent, part)) return false;
    std::string key = Key(part);
    auto there = nodes_[parent].children.find(key);
    if (there != nodes_[parent].children.end() && there->second != source) return false;
    for (std::size_t p = parent; p != kNone; p = nodes_[p].parent) {
      if (p == source) return false;  // into itself
    }
    Node& node = nodes_[source];
    nodes_[node.parent].children.erase(node.key);
    node.name = std::move(part);
    node.key = std::move(key);
    node.parent = parent;
    nodes_[parent].children.emplace(node.key, source);
    return true;
  }

  const Node* Find(const std::string& relative) const {
    const std::size_t at = Lookup(relative);
    return at == kNone ? nullptr : &nodes_[at];
  }

  // Each file's record with the file's path, its folders' names as kept.
  template <typename Visit>
  void EachFile(Visit visit) const {
    std::vector<const std::string*> parts;
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
      if (nodes_[i].folder) continue;
      parts.clear();
      for (std::size_t p = i; p != 0; p = nodes_[p].parent) parts.push_back(&nodes_[p].name);
      std::string path;
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!path.empty()) path += fs::kSeparator;
        path += **it;
      }
      visit(nodes_[i].record, std::move(path));
    }
  }

 private:
  std::string Key(const std::string& part) const { return NameKey(part, names_); }

  static std::size_t NextSeparator(const std::string& relative, std::size_t from) {
    while (from < relative.size() && !IsStoredNameSeparator(relative[from])) ++from;
    return from;
  }

  std::size_t Lookup(const std::string& relative) const {
    std::size_t at = 0;
    for (std::size_t start = 0;;) {
      const std::size_t cut = NextSeparator(relative, start);
      auto it = nodes_[at].children.find(Key(relative.substr(start, cut - start)));
      if (it == nodes_[at].children.end()) return kNone;
      at = it->second;
      if (cut == relative.size()) return at;
      start = cut + 1;
    }
  }

  // The folder that holds `relative` (the output folder or a folder in
  // it), and the last part of its name.
  bool ParentFolder(const std::string& relative, std::size_t& parent, std::string& part) const {
    std::size_t cut = relative.size();
    while (cut > 0 && !IsStoredNameSeparator(relative[cut - 1])) --cut;
    part = relative.substr(cut);
    if (cut == 0) {
      parent = 0;
      return true;
    }
    parent = Lookup(relative.substr(0, cut - 1));
    return parent != kNone && nodes_[parent].folder;
  }

  std::size_t Add(std::size_t parent, std::string name, std::string key, bool folder,
                  std::size_t record) {
    const std::size_t at = nodes_.size();
    nodes_[parent].children.emplace(key, at);
    Node node;
    node.folder = folder;
    node.name = std::move(name);
    node.key = std::move(key);
    node.record = record;
    node.parent = parent;
    nodes_.push_back(std::move(node));
    return at;
  }

  fs::NameCase names_;
  std::vector<Node> nodes_;  // [0] is the output folder
};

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
      folder.MakeFoldersFor(*relative);
      folder.PutFile(*relative, index);
    }
  }

  // Renaming: the list is the file extraction left as list.xml.
  const Folder::Node* list = folder.Find(msg::kNameListFile);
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
      const Folder::Node* source = folder.Find(*from);
      const std::size_t index =
          source != nullptr && !source->folder ? source->record : records.size();
      const std::string target = GifFileName(pair.displayName);
      std::optional<std::string> to = SafeRelativePath(target);
      bool done = false;
      if (to && *from == *to) {
        done = source != nullptr;  // the file has its name already
      } else if (to) {
        folder.MakeFoldersFor(*to);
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
  folder.EachFile(
      [&](std::size_t record, std::string path) { records[record].finalName = std::move(path); });
  return records;
}

}  // namespace dovurur
