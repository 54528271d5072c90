// The seam in memory: a tree of folders, each holding its files and
// folders by name, so that renaming a folder moves one node whatever it
// holds. Paths are "/"-separated; "." parts and repeated separators are
// dropped and ".." goes up, so that "a//b/./c" and "a/b/c" are one file.
// The empty path (and "/") is the root, always there.
#include "conversion/file_system_memory.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "conversion/file_system.h"

namespace dovurur::fs {
namespace {

// The reasons are errno's, as the system's own files would give them.
thread_local int t_lastError = 0;

// Keeps the reason of a failure for LastError(); returns what the caller returns.
template <typename T>
T Failed(T result, int error) {
  t_lastError = error;
  return result;
}

struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Takes the tree below apart a level at a time: a deep one would
  // otherwise be destroyed by as deep a recursion.
  ~Node() {
    std::vector<std::unique_ptr<Node>> below;
    for (auto& [name, child] : children) below.push_back(std::move(child));
    children.clear();
    while (!below.empty()) {
      std::unique_ptr<Node> node = std::move(below.back());
      below.pop_back();
      for (auto& [name, child] : node->children) below.push_back(std::move(child));
      node->children.clear();
    }
  }

  bool folder = false;
  Node* parent = nullptr;
  std::map<std::string, std::unique_ptr<Node>> children;  // a folder's entries by name
  std::string bytes;
  // A buffer the file took whole in place of a copy (memory::Offer); while
  // it holds one, `bytes` is empty.
  std::unique_ptr<unsigned char[]> kept;
  std::size_t keptSize = 0;

  const char* Data() const {
    return kept ? reinterpret_cast<const char*>(kept.get()) : bytes.data();
  }
  std::size_t Size() const { return kept ? keptSize : bytes.size(); }
  void Empty() {
    bytes.clear();
    kept.reset();
    keptSize = 0;
  }
  void Append(const char* data, std::size_t size) {
    if (size == 0) return;
    if (kept) {
      bytes.assign(Data(), keptSize);
      kept.reset();
      keptSize = 0;
    }
    bytes.append(data, size);
  }
};

struct Tree {
  Tree() { root.folder = true; }
  Node root;
  std::uint64_t written = 0;
  std::unique_ptr<unsigned char[]> offered;
  std::size_t offeredCapacity = 0;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

std::string Normalise(const std::string& path) {
  std::string out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(i, end - i);
    if (part == "..") {
      const std::size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    i = end + 1;
  }
  return out;
}

std::string ParentOf(const std::string& normalised) {
  const std::size_t cut = normalised.rfind('/');
  return cut == std::string::npos ? std::string() : normalised.substr(0, cut);
}

std::string LastPart(const std::string& normalised) {
  const std::size_t cut = normalised.rfind('/');
  return cut == std::string::npos ? normalised : normalised.substr(cut + 1);
}

// The node at a normalised path, the root for "".
Node* Walk(const std::string& normalised) {
  Node* node = &TheTree().root;
  for (std::size_t i = 0; i < normalised.size();) {
    std::size_t end = normalised.find('/', i);
    if (end == std::string::npos) end = normalised.size();
    auto it = node->children.find(normalised.substr(i, end - i));
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
    i = end + 1;
  }
  return node;
}

// A file or folder other than the root.
Node* Find(const std::string& normalised) {
  return normalised.empty() ? nullptr : Walk(normalised);
}

bool IsFolder(const std::string& normalised) {
  const Node* node = Walk(normalised);
  return node != nullptr && node->folder;
}

// The folder a new entry at `normalised` goes into, if there is one.
Node* ParentFolder(const std::string& normalised) {
  Node* parent = Walk(ParentOf(normalised));
  return parent != nullptr && parent->folder ? parent : nullptr;
}

// The entry at `normalised` in `parent`, made empty when it is not there.
Node& Entry(Node& parent, const std::string& normalised) {
  std::unique_ptr<Node>& slot = parent.children[LastPart(normalised)];
  if (!slot) {
    slot = std::make_unique<Node>();
    slot->parent = &parent;
  }
  return *slot;
}

// Takes the node at `normalised` (not the root) out of the tree.
std::unique_ptr<Node> Detach(const std::string& normalised) {
  Node* node = Find(normalised);
  if (node == nullptr) return nullptr;
  auto& siblings = node->parent->children;
  auto it = siblings.find(LastPart(normalised));
  std::unique_ptr<Node> detached = std::move(it->second);
  siblings.erase(it);
  detached->parent = nullptr;
  return detached;
}

// The entries below a folder, with their paths relative to it, in path order.
template <typename Visit>
void EachBelow(const std::string& folder, Visit visit) {
  Node* top = Walk(folder);
  if (top == nullptr || !top->folder) return;
  std::vector<std::pair<std::string, Node*>> found;
  std::vector<std::pair<std::string, Node*>> pending = {{std::string(), top}};
  while (!pending.empty()) {
    auto [path, node] = std::move(pending.back());
    pending.pop_back();
    for (auto& [name, child] : node->children) {
      std::string below = path.empty() ? name : path + '/' + name;
      if (child->folder) pending.emplace_back(below, child.get());
      found.emplace_back(std::move(below), child.get());
    }
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [path, node] : found) visit(path, *node);
}

}  // namespace

FileContents::~FileContents() { Release(); }

void FileContents::Release() {
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  heap_ = false;
}

// The bytes are the tree's own, not a copy: nothing may change the file while they are held.
ReadStatus FileContents::Load(const std::string& path) {
  Release();
  const Node* node = Find(Normalise(path));
  if (node == nullptr) return Failed(ReadStatus::kOpenFailed, ENOENT);
  if (node->folder) return Failed(ReadStatus::kOpenFailed, EISDIR);
  data_ = node->Data();
  size_ = node->Size();
  return ReadStatus::kOk;
}

namespace {

// Makes the missing folders on the way to `relative` below `folder`. A
// path takes at most as many bytes as on Linux, which also bounds the work
// a deep name costs.
bool MakeFoldersOnTheWay(const std::string& folder, const std::string& relative) {
  constexpr std::size_t kPathMax = 4096;
  if (folder.size() + relative.size() >= kPathMax) return Failed(false, ENAMETOOLONG);
  for (std::size_t cut = relative.find('/'); cut != std::string::npos;
       cut = relative.find('/', cut + 1)) {
    const std::string name = Normalise(folder + relative.substr(0, cut));
    const Node* node = Find(name);
    if (node == nullptr) {
      if (!MakeDirectory(name)) return false;
    } else if (!node->folder) {
      return Failed(false, ENOTDIR);
    }
  }
  return true;
}

}  // namespace

ReadStatus FileContents::LoadBelow(const std::string& folder, const std::string& relative) {
  return Load(folder + relative);
}

bool OutputFile::Create(const std::string& folder, const std::string& relative) {
  Discard();
  if (!MakeFoldersOnTheWay(folder, relative)) return false;
  const std::string name = Normalise(folder + relative);
  if (name.empty()) return Failed(false, EISDIR);
  Node* parent = ParentFolder(name);
  if (parent == nullptr) return Failed(false, ENOENT);
  Node& node = Entry(*parent, name);
  if (node.folder) return Failed(false, EISDIR);
  node.Empty();
  name_ = name;
  handle_ = reinterpret_cast<std::intptr_t>(&node);  // a node stays where it is
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size) {
  if (handle_ == -1) return Failed(false, EBADF);
  Node& node = *reinterpret_cast<Node*>(handle_);
  Tree& tree = TheTree();
  // (A buffer mostly empty is not kept: the room it holds would stay taken.)
  if (tree.offered && data == tree.offered.get() && node.Size() == 0 &&
      size <= tree.offeredCapacity && size >= tree.offeredCapacity / 2) {
    node.kept = std::move(tree.offered);
    node.keptSize = size;
    tree.offeredCapacity = 0;
  } else {
    node.Append(static_cast<const char*>(data), size);
  }
  tree.written += size;
  return true;
}

bool OutputFile::Commit() {
  if (handle_ == -1) return Failed(false, EBADF);
  handle_ = -1;
  return true;
}

void OutputFile::Discard() {
  if (handle_ == -1) return;
  handle_ = -1;
  Detach(name_);
}

bool MakeDirectory(const std::string& path) {
  const std::string name = Normalise(path);
  if (name.empty() || Find(name) != nullptr) return Failed(false, EEXIST);
  Node* parent = ParentFolder(name);
  if (parent == nullptr) return Failed(false, ENOENT);
  Entry(*parent, name).folder = true;
  return true;
}

// Nothing outlives the process here.
void RemovePartialFile() {}

int LastError() { return t_lastError; }

bool IsNameTaken(int error) { return error == EEXIST || error == ENOTEMPTY; }
bool IsNotFound(int error) { return error == ENOENT; }
// The tree holds no links.
bool IsLinkOnTheWay(int) { return false; }
bool IsLink(const std::string&) { return false; }

bool IsDirectory(const std::string& path) { return IsFolder(Normalise(path)); }

bool RenameNoReplace(const std::string& from, const std::string& to) {
  const std::string source = Normalise(from);
  const std::string target = Normalise(to);
  Node* node = Find(source);
  if (node == nullptr) return Failed(false, ENOENT);
  if (target.empty() || Find(target) != nullptr) return Failed(false, EEXIST);
  Node* parent = ParentFolder(target);
  if (parent == nullptr) return Failed(false, ENOENT);
  // A folder may not go inside itself.
  for (const Node* p = parent; p != nullptr; p = p->parent) {
    if (p == node) return Failed(false, EINVAL);
  }
  std::unique_ptr<Node> moved = Detach(source);
  moved->parent = parent;
  parent->children.emplace(LastPart(target), std::move(moved));
  return true;
}

// As rename(2): a file takes the place of a file; a folder only that of an
// empty folder.
bool RenameReplacing(const std::string& from, const std::string& to) {
  const std::string source = Normalise(from);
  const std::string target = Normalise(to);
  const Node* moving = Find(source);
  if (moving == nullptr) return Failed(false, ENOENT);
  if (source == target) return true;
  if (const Node* there = Find(target)) {
    if (there->folder && !moving->folder) return Failed(false, EISDIR);
    if (!there->folder && moving->folder) return Failed(false, ENOTDIR);
    if (!there->children.empty()) return Failed(false, ENOTEMPTY);
    Detach(target);
  }
  return RenameNoReplace(from, to);
}

bool RenameNoReplace(const std::string& folder, const std::string& from, const std::string& to) {
  return MakeFoldersOnTheWay(folder, to) && RenameNoReplace(folder + from, folder + to);
}

bool RenameReplacing(const std::string& folder, const std::string& from, const std::string& to) {
  return MakeFoldersOnTheWay(folder, to) && RenameReplacing(folder + from, folder + to);
}

unsigned DefaultCodePage() { return 936; }

namespace memory {

std::vector<FileView> FilesBelow(const std::string& folder) {
  std::vector<FileView> files;
  const std::string name = Normalise(folder);
  if (!IsFolder(name)) return files;
  EachBelow(name, [&](const std::string& rest, Node& node) {
    if (!node.folder) files.push_back({rest, node.Data(), node.Size(), node.kept != nullptr});
  });
  return files;
}

std::vector<std::string> FoldersBelow(const std::string& folder) {
  std::vector<std::string> folders;
  const std::string name = Normalise(folder);
  if (!IsFolder(name)) return folders;
  EachBelow(name, [&](const std::string& rest, Node& node) {
    if (node.folder) folders.push_back(rest);
  });
  return folders;
}

bool PutFile(const std::string& path, std::string bytes) {
  const std::string name = Normalise(path);
  Node* parent = name.empty() ? nullptr : ParentFolder(name);
  if (parent == nullptr) return false;
  Node& node = Entry(*parent, name);
  if (node.folder) return false;
  node.Empty();
  node.bytes = std::move(bytes);
  return true;
}

bool Remove(const std::string& path) {
  const std::string name = Normalise(path);
  if (name.empty()) {
    auto& top = TheTree().root.children;
    const bool any = !top.empty();
    top.clear();
    return any;
  }
  return Detach(name) != nullptr;
}

std::uint64_t BytesWritten() { return TheTree().written; }

void Offer(std::unique_ptr<unsigned char[]> buffer, std::size_t capacity) {
  TheTree().offered = std::move(buffer);
  TheTree().offeredCapacity = TheTree().offered ? capacity : 0;
}

void Clear() {
  TheTree().root.children.clear();
  TheTree().written = 0;
  Offer(nullptr, 0);
}

}  // namespace memory
}  // namespace dovurur::fs
