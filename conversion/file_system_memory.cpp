// The seam in memory: a tree of folders, each holding its files and
// folders by the key the file system compares names by, so that renaming a
// folder moves one node whatever it holds. Paths split at the platform's
// separators; "." parts and repeated separators are dropped and ".." goes
// up, so that "a//b/./c" and "a/b/c" are one file. The empty path is the
// root, always there.
#include "conversion/file_system_memory.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/safe_name.h"
#include "conversion/text.h"

namespace dovurur::fs {

NameRules NameRules::Linux() {
  NameRules rules;
  rules.partMax = 255;
  rules.pathMax = 4096;
  return rules;
}

NameRules NameRules::Windows() {
  NameRules rules;
  rules.names = NameCase::kIgnoreCase;
  rules.partMax = 255;
  rules.partInUtf16 = true;
  rules.pathMax = 32767;
  rules.windowsNames = true;
  return rules;
}

NameRules NameRules::System() {
#if defined(_WIN32)
  return Windows();
#elif defined(__EMSCRIPTEN__)
  // Emscripten's files in memory take a name of any length.
  NameRules rules = Linux();
  rules.partMax = 0;
  return rules;
#else
  return Linux();
#endif
}

namespace {

using Parts = std::vector<std::string>;

struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Takes the tree below apart a level at a time: a deep one would
  // otherwise be destroyed by as deep a recursion.
  ~Node() {
    std::vector<std::unique_ptr<Node>> below;
    for (auto& [key, child] : children) below.push_back(std::move(child));
    children.clear();
    while (!below.empty()) {
      std::unique_ptr<Node> node = std::move(below.back());
      below.pop_back();
      for (auto& [key, child] : node->children) below.push_back(std::move(child));
      node->children.clear();
    }
  }

  bool folder = false;
  Node* parent = nullptr;
  std::string name;  // as the tree keeps it; the parent holds it by its key
  std::map<std::string, std::unique_ptr<Node>> children;
  bool keepsBytes = true;  // false: a dry file, its size alone
  std::string bytes;
  // A buffer the file took whole in place of a copy (Offer); while it
  // holds one, `bytes` is empty.
  std::unique_ptr<unsigned char[]> kept;
  std::size_t keptSize = 0;
  std::size_t size = 0;  // of a dry file
  std::size_t serial = 0;
  bool committed = false;

  const char* Data() const {
    if (!keepsBytes) return nullptr;
    return kept ? reinterpret_cast<const char*>(kept.get()) : bytes.data();
  }
  std::size_t Size() const { return !keepsBytes ? size : kept ? keptSize : bytes.size(); }
  void Empty() {
    bytes.clear();
    kept.reset();
    keptSize = 0;
    size = 0;
  }
  void Append(const char* data, std::size_t n) {
    if (n == 0) return;
    if (!keepsBytes) {
      size += n;
      return;
    }
    if (kept) {
      bytes.assign(Data(), keptSize);
      kept.reset();
      keptSize = 0;
    }
    bytes.append(data, n);
  }
};

Parts Split(const std::string& path) {
  Parts parts;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = i;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    std::string part = path.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = end + 1;
  }
  return parts;
}

std::string Join(const Parts& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

struct MemoryFileSystem::Tree {
  explicit Tree(const Options& options) : options(options) {
    root.folder = true;
    const Parts keep = Split(options.keepBytesOf);
    if (!keep.empty()) keepKey = Key(Join(keep, keep.size()));
  }

  std::string Key(const std::string& part) const {
    return options.rules.names == NameCase::kIgnoreCase ? FoldCase(part) : part;
  }

  std::size_t Length(const std::string& text) const {
    return options.rules.partInUtf16 ? Utf8ToUtf16(text).size() : text.size();
  }

  // A name the system would refuse for one file or folder.
  Error CheckPart(const std::string& part, bool below) const {
    if (options.rules.partMax != 0 && Length(part) > options.rules.partMax)
      return Errors::kNameTooLong;
    if (below && options.rules.windowsNames && !IsSafeName(part)) return Errors::kInvalidName;
    return 0;
  }

  Error CheckPath(const std::string& path) const {
    if (options.rules.pathMax != 0 && Length(path) >= options.rules.pathMax)
      return Errors::kNameTooLong;
    return 0;
  }

  Node* Child(const Node& folder, const std::string& part) const {
    auto it = folder.children.find(Key(part));
    return it == folder.children.end() ? nullptr : it->second.get();
  }

  // A name looked up below a folder: one too long is refused for its
  // length before it is looked for, as a system's lookup does.
  Error Find(const Node& folder, const std::string& part, Node*& found) const {
    found = nullptr;
    if (options.rules.partMax != 0 && Length(part) > options.rules.partMax)
      return Errors::kNameTooLong;
    found = Child(folder, part);
    return 0;
  }

  // The node at `parts` (the first `count` of them), the root for none.
  Node* Walk(const Parts& parts, std::size_t count) {
    Node* node = &root;
    for (std::size_t i = 0; i < count && node != nullptr; ++i) node = Child(*node, parts[i]);
    return node;
  }
  Node* Walk(const Parts& parts) { return Walk(parts, parts.size()); }

  Node& Add(Node& parent, const std::string& part, bool folder) {
    auto node = std::make_unique<Node>();
    node->folder = folder;
    node->parent = &parent;
    node->name = part;
    Node& added = *node;
    parent.children[Key(part)] = std::move(node);
    return added;
  }

  std::unique_ptr<Node> Detach(Node& node) {
    auto& siblings = node.parent->children;
    auto it = siblings.find(Key(node.name));
    std::unique_ptr<Node> detached = std::move(it->second);
    siblings.erase(it);
    detached->parent = nullptr;
    return detached;
  }

  // The folder at `folder`, and the folders on the way to the last of the
  // parts below it, made when missing and `make`: the folder that is to
  // hold the last part.
  Error Reach(const std::string& folder, const Parts& below, bool make, Node*& at) {
    at = Walk(Split(folder));
    if (at == nullptr) return Errors::kNotFound;
    if (!at->folder) return Errors::kFileOnTheWay;
    for (std::size_t i = 0; i + 1 < below.size(); ++i) {
      Node* next = nullptr;
      if (const Error error = Find(*at, below[i], next)) return error;
      if (next == nullptr) {
        if (!make) return Errors::kNotFound;
        if (const Error error = CheckPart(below[i], true)) return error;
        next = &Add(*at, below[i], true);
      } else if (!next->folder) {
        return Errors::kFileOnTheWay;
      }
      at = next;
    }
    return 0;
  }

  Error Rename(const std::string& folder, const std::string& from, const std::string& to,
               bool replace) {
    if (const Error error = CheckPath(folder + to)) return error;
    if (const Error error = CheckPath(folder + from)) return error;
    const Parts target = Split(to);
    const Parts source = Split(from);
    if (target.empty() || source.empty()) return Errors::kNameTaken;
    Node* targetFolder = nullptr;
    if (const Error error = Reach(folder, target, true, targetFolder)) return error;
    Node* sourceFolder = nullptr;
    if (const Error error = Reach(folder, source, false, sourceFolder)) return error;
    Node* moving = nullptr;
    if (const Error error = Find(*sourceFolder, source.back(), moving)) return error;
    if (moving == nullptr) return Errors::kNoFile;
    if (const Error error = CheckPart(target.back(), true)) return error;
    Node* there = Child(*targetFolder, target.back());
    // The same file under another spelling is no other file: only its name changes.
    if (there != nullptr && there != moving) {
      if (!replace) return Errors::kNameTaken;
      if (there->folder && !moving->folder) return Errors::kIsFolder;
      if (!there->folder && moving->folder) return Errors::kNotFolder;
      if (!there->children.empty()) return Errors::kNotEmpty;
      Detach(*there);
    }
    // A folder may not go inside itself.
    for (const Node* p = targetFolder; p != nullptr; p = p->parent) {
      if (p == moving) return Errors::kInvalidName;
    }
    std::unique_ptr<Node> node = Detach(*moving);
    node->name = target.back();
    node->parent = targetFolder;
    targetFolder->children[Key(node->name)] = std::move(node);
    return 0;
  }

  // The entries below a folder, with their paths relative to it, in path order.
  template <typename Visit>
  void EachBelow(const std::string& folder, Visit visit) const {
    const Node* top = const_cast<Tree*>(this)->Walk(Split(folder));
    if (top == nullptr || !top->folder) return;
    std::vector<std::pair<std::string, const Node*>> found;
    std::vector<std::pair<std::string, const Node*>> pending = {{std::string(), top}};
    while (!pending.empty()) {
      auto [path, node] = std::move(pending.back());
      pending.pop_back();
      for (const auto& [key, child] : node->children) {
        std::string below = path.empty() ? child->name : path + '/' + child->name;
        if (child->folder) pending.emplace_back(below, child.get());
        found.emplace_back(std::move(below), child.get());
      }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [path, node] : found) visit(path, *node);
  }

  Options options;
  std::string keepKey;  // of the files a dry tree keeps the bytes of
  Node root;
  std::uint64_t written = 0;
  std::size_t commits = 0;
  std::unique_ptr<unsigned char[]> offered;
  std::size_t offeredCapacity = 0;
};

namespace {

class MemoryOutputFile final : public OutputFile {
 public:
  MemoryOutputFile(MemoryFileSystem::Tree& tree, Node& node) : tree_(tree), node_(&node) {}
  ~MemoryOutputFile() override {
    if (node_ != nullptr) tree_.Detach(*node_);  // never committed
  }

  Error Write(const void* data, std::size_t size) override {
    if (node_ == nullptr) return Errors::kInvalidName;
    Node& node = *node_;
    // (A buffer mostly empty is not kept: the room it holds would stay taken.)
    if (node.keepsBytes && tree_.offered && data == tree_.offered.get() && node.Size() == 0 &&
        size <= tree_.offeredCapacity && size >= tree_.offeredCapacity / 2) {
      node.kept = std::move(tree_.offered);
      node.keptSize = size;
      tree_.offeredCapacity = 0;
    } else {
      node.Append(static_cast<const char*>(data), size);
    }
    tree_.written += size;
    return 0;
  }

  Error Commit() override {
    if (node_ == nullptr) return Errors::kInvalidName;
    node_->committed = true;
    node_->serial = tree_.commits++;
    node_ = nullptr;
    return 0;
  }

 private:
  MemoryFileSystem::Tree& tree_;
  Node* node_;  // the file being written; a run changes nothing else meanwhile
};

// The bytes are the tree's own, not a copy: nothing may change the file while they are held.
ReadResult LoadNode(const Node* node, FileContents& out) {
  if (node == nullptr) return {ReadStatus::kOpenFailed, Errors::kNoFile};
  if (node->folder) return {ReadStatus::kOpenFailed, Errors::kIsFolder};
  if (!node->keepsBytes) return {ReadStatus::kReadFailed, Errors::kIo};
  out.Hold(node->Data(), node->Size(), nullptr);
  return {};
}

}  // namespace

MemoryFileSystem::MemoryFileSystem() : MemoryFileSystem(Options{}) {}
MemoryFileSystem::MemoryFileSystem(const Options& options)
    : tree_(std::make_unique<Tree>(options)) {}
MemoryFileSystem::~MemoryFileSystem() = default;

NameCase MemoryFileSystem::Names() const { return tree_->options.rules.names; }

ReadResult MemoryFileSystem::Load(const std::string& path, FileContents& out) {
  out.Reset();
  const Parts parts = Split(path);
  return LoadNode(parts.empty() ? nullptr : tree_->Walk(parts), out);
}

ReadResult MemoryFileSystem::LoadBelow(const std::string& folder, const std::string& relative,
                                       FileContents& out) {
  out.Reset();
  const Parts below = Split(relative);
  if (below.empty()) return {ReadStatus::kOpenFailed, Errors::kIsFolder};
  if (const Error error = tree_->CheckPath(folder + relative))
    return {ReadStatus::kOpenFailed, error};
  Node* at = nullptr;
  Node* file = nullptr;
  Error error = tree_->Reach(folder, below, false, at);
  if (error == 0) error = tree_->Find(*at, below.back(), file);
  if (error != 0) return {ReadStatus::kOpenFailed, error};
  return LoadNode(file, out);
}

Error MemoryFileSystem::Create(const std::string& folder, const std::string& relative,
                               std::unique_ptr<OutputFile>& out) {
  out.reset();
  Tree& tree = *tree_;
  if (const Error error = tree.CheckPath(folder + relative)) return error;
  const Parts below = Split(relative);
  if (below.empty()) return Errors::kIsFolder;
  Node* at = nullptr;
  if (const Error error = tree.Reach(folder, below, true, at)) return error;
  if (const Error error = tree.CheckPart(below.back(), true)) return error;
  if (Node* there = tree.Child(*at, below.back())) {
    if (there->folder) return Errors::kIsFolder;
    tree.Detach(*there);  // the new file takes the new spelling
  }
  Node& node = tree.Add(*at, below.back(), false);
  node.keepsBytes = !tree.options.dry ||
                    (!tree.keepKey.empty() && tree.Key(Join(below, below.size())) == tree.keepKey);
  out = std::make_unique<MemoryOutputFile>(tree, node);
  return 0;
}

Error MemoryFileSystem::MakeDirectory(const std::string& path) {
  Tree& tree = *tree_;
  if (const Error error = tree.CheckPath(path)) return error;
  const Parts parts = Split(path);
  if (parts.empty()) return Errors::kNameTaken;
  if (const Error error = tree.CheckPart(parts.back(), false)) return error;
  Node* parent = tree.Walk(parts, parts.size() - 1);
  if (parent == nullptr) return Errors::kNotFound;
  if (!parent->folder) return Errors::kNotFolder;
  if (tree.Child(*parent, parts.back()) != nullptr) return Errors::kNameTaken;
  tree.Add(*parent, parts.back(), true);
  return 0;
}

Error MemoryFileSystem::CheckDirectory(const std::string& path) {
  const Node* node = tree_->Walk(Split(path));
  if (node == nullptr) return Errors::kNotFound;
  return node->folder ? 0 : Errors::kNotFolder;
}

Error MemoryFileSystem::RenameNoReplace(const std::string& folder, const std::string& from,
                                        const std::string& to) {
  return tree_->Rename(folder, from, to, false);
}

Error MemoryFileSystem::RenameReplacing(const std::string& folder, const std::string& from,
                                        const std::string& to) {
  return tree_->Rename(folder, from, to, true);
}

std::vector<MemoryFileSystem::FileView> MemoryFileSystem::FilesBelow(
    const std::string& folder) const {
  std::vector<FileView> files;
  tree_->EachBelow(folder, [&](const std::string& path, const Node& node) {
    if (!node.folder)
      files.push_back({path, node.Data(), node.Size(), node.kept != nullptr, node.serial});
  });
  return files;
}

std::vector<std::string> MemoryFileSystem::FoldersBelow(const std::string& folder) const {
  std::vector<std::string> folders;
  tree_->EachBelow(folder, [&](const std::string& path, const Node& node) {
    if (node.folder) folders.push_back(path);
  });
  return folders;
}

std::optional<std::size_t> MemoryFileSystem::SerialAt(const std::string& path) const {
  const Parts parts = Split(path);
  const Node* node = parts.empty() ? nullptr : tree_->Walk(parts);
  if (node == nullptr || node->folder || !node->committed) return std::nullopt;
  return node->serial;
}

bool MemoryFileSystem::PutFile(const std::string& path, std::string bytes) {
  Tree& tree = *tree_;
  const Parts parts = Split(path);
  if (parts.empty()) return false;
  Node* parent = tree.Walk(parts, parts.size() - 1);
  if (parent == nullptr || !parent->folder) return false;
  if (Node* there = tree.Child(*parent, parts.back())) {
    if (there->folder) return false;
    tree.Detach(*there);
  }
  Node& node = tree.Add(*parent, parts.back(), false);
  node.bytes = std::move(bytes);
  node.committed = true;
  node.serial = tree.commits++;
  return true;
}

bool MemoryFileSystem::Remove(const std::string& path) {
  const Parts parts = Split(path);
  if (parts.empty()) {
    const bool any = !tree_->root.children.empty();
    tree_->root.children.clear();
    return any;
  }
  Node* node = tree_->Walk(parts);
  if (node == nullptr) return false;
  tree_->Detach(*node);
  return true;
}

std::uint64_t MemoryFileSystem::BytesWritten() const { return tree_->written; }

void MemoryFileSystem::Offer(std::unique_ptr<unsigned char[]> buffer, std::size_t capacity) {
  tree_->offered = std::move(buffer);
  tree_->offeredCapacity = tree_->offered ? capacity : 0;
}

void MemoryFileSystem::Clear() {
  tree_->root.children.clear();
  tree_->written = 0;
  tree_->commits = 0;
  Offer(nullptr, 0);
}

}  // namespace dovurur::fs
