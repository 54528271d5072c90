// The seam in memory: a map from normalised path to file or folder. Paths
// are "/"-separated; "." parts and repeated separators are dropped and ".."
// goes up, so that "a//b/./c" and "a/b/c" are one file. The empty path (and
// "/") is the root, always there.
#include "conversion/file_system_memory.h"

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>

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
  bool folder = false;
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
  std::map<std::string, Node> nodes;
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

Node* Find(const std::string& normalised) {
  auto& nodes = TheTree().nodes;
  auto it = nodes.find(normalised);
  return it == nodes.end() ? nullptr : &it->second;
}

bool IsFolder(const std::string& normalised) {
  if (normalised.empty()) return true;
  const Node* node = Find(normalised);
  return node != nullptr && node->folder;
}

// The entries below a folder lie together in the map, after "folder/".
template <typename Visit>
void EachBelow(const std::string& folder, Visit visit) {
  auto& nodes = TheTree().nodes;
  const std::string prefix = folder.empty() ? std::string() : folder + '/';
  for (auto it = nodes.lower_bound(prefix);
       it != nodes.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    visit(it->first.substr(prefix.size()), it->second);
  }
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

// Makes the missing folders on the way to `relative` below `folder`.
static bool MakeFoldersOnTheWay(const std::string& folder, const std::string& relative) {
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

ReadStatus FileContents::LoadBelow(const std::string& folder, const std::string& relative) {
  return Load(folder + relative);
}

bool OutputFile::Create(const std::string& folder, const std::string& relative) {
  Discard();
  if (!MakeFoldersOnTheWay(folder, relative)) return false;
  const std::string name = Normalise(folder + relative);
  if (name.empty()) return Failed(false, EISDIR);
  if (!IsFolder(ParentOf(name))) return Failed(false, ENOENT);
  Node& node = TheTree().nodes[name];
  if (node.folder) return Failed(false, EISDIR);
  node.Empty();
  name_ = name;
  handle_ = reinterpret_cast<std::intptr_t>(&node);  // a map's nodes stay where they are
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
  TheTree().nodes.erase(name_);
}

bool MakeDirectory(const std::string& path) {
  const std::string name = Normalise(path);
  if (name.empty() || Find(name) != nullptr) return Failed(false, EEXIST);
  if (!IsFolder(ParentOf(name))) return Failed(false, ENOENT);
  TheTree().nodes[name].folder = true;
  return true;
}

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
  auto& nodes = TheTree().nodes;
  auto it = nodes.find(source);
  if (it == nodes.end()) return Failed(false, ENOENT);
  if (target.empty() || Find(target) != nullptr) return Failed(false, EEXIST);
  if (!IsFolder(ParentOf(target))) return Failed(false, ENOENT);
  // A folder may not go inside itself.
  if (it->second.folder && target.compare(0, source.size() + 1, source + '/') == 0)
    return Failed(false, EINVAL);
  std::map<std::string, Node> moved;
  EachBelow(source, [&](const std::string& rest, Node& node) {
    moved[target + '/' + rest] = std::move(node);
  });
  const std::string prefix = source + '/';
  nodes.erase(nodes.lower_bound(prefix), nodes.lower_bound(source + char('/' + 1)));
  moved[target] = std::move(it->second);
  nodes.erase(source);
  nodes.merge(moved);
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
    bool empty = true;
    EachBelow(target, [&](const std::string&, Node&) { empty = false; });
    if (!empty) return Failed(false, ENOTEMPTY);
    TheTree().nodes.erase(target);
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
  if (name.empty() || !IsFolder(ParentOf(name))) return false;
  Node& node = TheTree().nodes[name];
  if (node.folder) return false;
  node.Empty();
  node.bytes = std::move(bytes);
  return true;
}

bool Remove(const std::string& path) {
  const std::string name = Normalise(path);
  auto& nodes = TheTree().nodes;
  if (name.empty()) {
    const bool any = !nodes.empty();
    nodes.clear();
    return any;
  }
  const std::size_t before = nodes.size();
  nodes.erase(nodes.lower_bound(name + '/'), nodes.lower_bound(name + char('/' + 1)));
  nodes.erase(name);
  return nodes.size() != before;
}

std::uint64_t BytesWritten() { return TheTree().written; }

void Offer(std::unique_ptr<unsigned char[]> buffer, std::size_t capacity) {
  TheTree().offered = std::move(buffer);
  TheTree().offeredCapacity = TheTree().offered ? capacity : 0;
}

void Clear() {
  TheTree().nodes.clear();
  TheTree().written = 0;
  Offer(nullptr, 0);
}

}  // namespace memory
}  // namespace dovurur::fs
