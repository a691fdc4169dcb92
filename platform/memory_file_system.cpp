/*
 * Keeps a whole file tree in memory and serves it through the FileSystem interface, with several
 * simulated processes able to share one store. Each call hands its DOS path to place, which walks
 * the tree from the root and returns the host-style path, the node and the parent, and the
 * operations then work on that result. Opening goes through tryOpen, where lock counts kept on the
 * node decide between a file, a wait and an error. Nodes are shared pointers, so an open file goes
 * on using its node after the name has been removed or given to another node.
 */
#include "platform/memory_file_system.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/errors.h"

namespace km2 {
namespace fs = std::filesystem;

namespace {

using Node = MemoryStore::Node;
using NodePtr = std::shared_ptr<Node>;

// Keys are lower-case names, so the lookup ignores ASCII case, and realName receives the spelling
// that was stored. A null dir or a file gives null, which lets callers walk on without checking
// first.
NodePtr child(const NodePtr& dir, const std::string& name, std::string* realName = nullptr) {
  if (!dir || !dir->directory) return nullptr;
  const auto it = dir->entries.find(toLowerAscii(name));
  if (it == dir->entries.end()) return nullptr;
  if (realName) *realName = it->second.first;
  return it->second.second;
}

NodePtr newNode(bool directory, std::string data = {}) {
  auto node = std::make_shared<Node>();
  node->directory = directory;
  node->data = std::move(data);
  return node;
}

// An entry already under the same lower-case key is replaced, spelling and node both. The old node
// survives only while something else, such as an open file, still holds it.
void link(const NodePtr& dir, const std::string& name, NodePtr node) {
  dir->entries[toLowerAscii(name)] = {name, std::move(node)};
}

[[noreturn]] void fail(int code, const fs::path& path, int err) { throw DosError(code, path, std::strerror(err)); }

// A node lives as long as a name or an open file holds it, so that no two
// files that can be compared share an address.
FileIdentity identityOfNode(const Node& node) { return FileIdentity{0, reinterpret_cast<std::uintptr_t>(&node)}; }

// The object itself is the lock: construction adds one reader or writer for the process to the
// node, destruction takes it away. It holds the store and the node, so both outlive the file
// system object that opened it.
class MemoryFile : public FileImpl {
 public:
  MemoryFile(std::shared_ptr<MemoryStore> store, NodePtr node, int process, bool writeLock)
      : store_(std::move(store)), node_(std::move(node)), process_(process), writeLock_(writeLock) {
    MemoryStore::Held& held = node_->locks[process_];
    (writeLock_ ? held.writers : held.readers)++;
  }
  ~MemoryFile() override {
    auto it = node_->locks.find(process_);
    if (it == node_->locks.end()) return;
    (writeLock_ ? it->second.writers : it->second.readers)--;
    // The entry goes once both counts are zero, because mayBeOpen takes a non-empty lock map to
    // mean that the file is open.
    if (it->second.readers <= 0 && it->second.writers <= 0) node_->locks.erase(it);
  }

  std::uint64_t size() const override { return node_->data.size(); }
  std::size_t readAt(std::uint64_t offset, Bytes buffer) const override {
    const std::string& data = node_->data;
    if (offset >= data.size()) return 0;
    // A read across the end is cut short: with 10 bytes of data, offset 8 and a buffer of 4 it
    // copies 2. The check above keeps the subtraction from wrapping below zero.
    const std::size_t n = std::min<std::size_t>(buffer.size(), data.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer.data(), data.data() + offset, n);
    return n;
  }
  void writeAt(std::uint64_t offset, ConstBytes bytes) override {
    std::string& data = node_->data;
    const auto end = static_cast<std::size_t>(offset) + bytes.size();
    // A write beyond the end fills the gap with zero bytes: 3 bytes of data and 2 written at
    // offset 5 give a size of 7, with bytes 3 and 4 zero. A write inside the data never shortens
    // it.
    if (data.size() < end) data.resize(end, '\0');
    if (!bytes.empty()) std::memcpy(data.data() + offset, bytes.data(), bytes.size());
  }
  void append(ConstBytes bytes) override { writeAt(node_->data.size(), bytes); }
  void truncate(std::uint64_t length) override { node_->data.resize(static_cast<std::size_t>(length), '\0'); }
  void sync() override {}
  std::optional<FileIdentity> identity() const override { return identityOfNode(*node_); }

 private:
  std::shared_ptr<MemoryStore> store_;
  NodePtr node_;
  int process_;
  bool writeLock_;
};

}  // namespace

MemoryStore::MemoryStore() : root_(newNode(true)) {}

namespace {

// Deep copy of a subtree. Locks are not copied, so in the copy no file counts as open.
NodePtr copyOf(const Node& node) {
  NodePtr copy = newNode(node.directory, node.data);
  for (const auto& [key, entry] : node.entries)
    copy->entries.emplace(key, std::pair{entry.first, copyOf(*entry.second)});
  return copy;
}

}  // namespace

std::shared_ptr<MemoryStore> MemoryStore::copy() const {
  auto store = std::make_shared<MemoryStore>();
  store->root_ = copyOf(*root_);
  store->processes_ = processes_;
  return store;
}

MemoryFileSystem::MemoryFileSystem(fs::path currentDir, WaitNotice onWait, Sleeper sleepOneSecond)
    : MemoryFileSystem(std::make_shared<MemoryStore>(), std::move(currentDir), std::move(onWait),
                       std::move(sleepOneSecond)) {}

// Creates the directories of currentDir that the store lacks, so relative paths have a place to
// start. The initializers of process_ and currentParts_ read store_ and currentDir_, which must
// therefore be declared before them in the class.
MemoryFileSystem::MemoryFileSystem(std::shared_ptr<MemoryStore> store, fs::path currentDir, WaitNotice onWait,
                                   Sleeper sleepOneSecond)
    : FileSystem(std::move(onWait), std::move(sleepOneSecond)),
      store_(std::move(store)),
      process_(store_->newProcess()),
      currentDir_(std::move(currentDir)),
      currentParts_(splitComponents(currentDir_.string())) {
  NodePtr dir = store_->root();
  for (const std::string& part : currentParts_) {
    NodePtr next = child(dir, part);
    if (!next) {
      next = newNode(true);
      link(dir, part, next);
    }
    dir = next;
  }
}

// Never throws for a missing name: the result then has a null node, and its parent is set only if
// the directory that would hold the name exists. Callers tell "can be created" from "path not
// found" by that.
MemoryFileSystem::Place MemoryFileSystem::place(std::string_view dosPath, NewNameCase newCase) const {
  std::string_view rest = dosPath;
  // The drive letter is dropped whatever it is, so "C:FILE" is relative to the current directory
  // and "C:\FILE" starts at the root.
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') rest.remove_prefix(2);
  const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  std::vector<std::string> parts = absolute ? std::vector<std::string>{} : currentParts_;
  const std::size_t baseParts = parts.size();
  for (std::string& part : splitComponents(rest)) parts.push_back(std::move(part));

  // Walk with a stack of (name, node), so that ".." goes back up.
  std::vector<std::pair<std::string, NodePtr>> stack;
  NodePtr node = store_->root();
  bool missing = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == "..") {
      // At the root a ".." has no effect, as the stack is already empty.
      if (!stack.empty()) stack.pop_back();
      node = stack.empty() ? store_->root() : stack.back().second;
      continue;
    }
    std::string real;
    NodePtr next = missing ? nullptr : child(node, part, &real);
    if (next) {
      stack.emplace_back(real, next);
    } else {
      missing = true;
      // Parts that don't exist are lower-cased, with two exceptions: those from the current
      // directory keep their spelling, and so does the last part under Keep. For a missing "Sub"
      // followed by "New.Dat", Keep gives sub/New.Dat and otherwise sub/new.dat.
      stack.emplace_back((last && newCase == NewNameCase::Keep) || i < baseParts ? part : toLowerAscii(part), nullptr);
    }
    node = next;
  }
  Place p;
  std::string path;
  for (const auto& entry : stack) {
    path += '/';
    path += entry.first;
  }
  p.path = path.empty() ? fs::path("/") : fs::path(path);
  if (stack.empty()) {
    p.node = store_->root();
    return p;
  }
  p.name = stack.back().first;
  p.node = stack.back().second;
  // For the parts x and y.txt, a missing x has a null node on the stack, so parent stays null and
  // failMissing reports kPathNotFound. If x is a directory, the report is kFileNotFound.
  const NodePtr parent = stack.size() >= 2 ? stack[stack.size() - 2].second : store_->root();
  if (parent && parent->directory) p.parent = parent;
  return p;
}

fs::path MemoryFileSystem::resolve(std::string_view dosPath, NewNameCase newCase) const {
  return place(dosPath, newCase).path;
}

void MemoryFileSystem::failMissing(const Place& p) const {
  fail(p.parent ? kFileNotFound : kPathNotFound, p.path, ENOENT);
}

// Returns nullopt when another process holds a conflicting lock, which tells openWaiting to try
// again. Readers share with readers; a writer shares with nobody.
std::optional<File> MemoryFileSystem::tryOpen(const Place& found, OpenMode mode, bool writeLock) {
  Place p = found;
  if (p.node && p.node->directory) {
    throw DosError(kPathFileAccess, p.path, std::strerror(EISDIR));
  }
  if (!p.node) {
    if (mode == OpenMode::Input || !p.parent) failMissing(p);
    p.node = newNode(false);
    link(p.parent, p.name, p.node);
  }
  const auto& locks = p.node->locks;
  if (auto own = locks.find(process_); own != locks.end()) {
    // A conflict with the process's own open file goes to failSelfConflict instead of counting as
    // something to wait for. Two reading opens by one process are allowed.
    if (own->second.writers > 0 || (writeLock && own->second.readers > 0)) failSelfConflict(p.path);
  }
  for (const auto& [process, held] : locks) {
    if (process != process_ && (held.writers > 0 || (writeLock && held.readers > 0))) return std::nullopt;
  }
  File file(std::make_unique<MemoryFile>(store_, p.node, process_, writeLock), p.path);
  // Truncation comes after the lock checks, so an Output open that has to wait leaves the holder's
  // data untouched.
  if (mode == OpenMode::Output) file.truncate(0);
  return file;
}

File MemoryFileSystem::open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) {
  const bool writeLock = share != Share::DenyNone;
  std::optional<Place> first = place(dosPath, newCase);
  const fs::path shown = first->path;
  // Each retry looks the name up again: the holder may replace or remove it.
  return openWaiting(shown, [&] {
    const Place p = first ? std::move(*first) : place(dosPath, newCase);
    // Moving out of the optional leaves it engaged, so without the reset a retry would use the
    // emptied Place rather than look the name up.
    first.reset();
    return tryOpen(p, mode, writeLock);
  });
}

std::optional<File> MemoryFileSystem::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  const Place p = place(dosPath);
  if (!p.node || p.node->directory) return std::nullopt;
  const bool writeLock = share != Share::DenyNone;
  try {
    return openWaiting(p.path, [&] {
      Place again = place(dosPath);
      // The file may vanish during the wait. tryOpen would create it anew in modes other than
      // Input, so the miss is raised here and becomes nullopt in the handler below.
      if (!again.node) failMissing(again);
      return tryOpen(again, mode, writeLock);
    });
  } catch (const DosError& e) {
    if (e.code() == kFileNotFound || e.code() == kPathNotFound) return std::nullopt;
    throw;
  }
}

bool MemoryFileSystem::exists(std::string_view dosPath) const {
  const Place p = place(dosPath);
  return p.node && !p.node->directory;
}

std::optional<FileIdentity> MemoryFileSystem::identityOf(std::string_view dosPath) const {
  const Place p = place(dosPath);
  if (!p.node || p.node->directory) return std::nullopt;
  return identityOfNode(*p.node);
}

bool MemoryFileSystem::isDirectory(std::string_view dosPath) const {
  const Place p = place(dosPath);
  return p.node && p.node->directory;
}

void MemoryFileSystem::remove(std::string_view dosPath) {
  const Place p = place(dosPath);
  if (!p.node) failMissing(p);
  if (p.node->directory || !p.parent) fail(kPathFileAccess, p.path, EISDIR);
  p.parent->entries.erase(toLowerAscii(p.name));
}

void MemoryFileSystem::removeIfExists(std::string_view dosPath) {
  if (place(dosPath).node) remove(dosPath);
}

void MemoryFileSystem::rename(std::string_view fromDosPath, std::string_view toDosPath) {
  const Place from = place(fromDosPath);
  const Place to = place(toDosPath, NewNameCase::Keep);
  if (!from.node) failMissing(from);
  if (!to.parent) fail(from.parent ? kFileNotFound : kPathNotFound, from.path, ENOENT);
  if (to.node && to.node->directory && !from.node->directory) fail(kPathFileAccess, from.path, EISDIR);
  const NodePtr moved = from.node;
  // The old name must go before the new one is linked. From "a.txt" to "A.TXT" both share one key,
  // and erasing last would delete the renamed entry.
  from.parent->entries.erase(toLowerAscii(from.name));
  link(to.parent, to.name, moved);
}

// A missing source throws even when the target exists. The target lookup ignores case, so a change
// of case alone finds the source itself and returns false.
bool MemoryFileSystem::renameNoReplace(std::string_view fromDosPath, std::string_view toDosPath) {
  const Place from = place(fromDosPath);
  if (!from.node) failMissing(from);
  if (place(toDosPath, NewNameCase::Keep).node) return false;
  rename(fromDosPath, toDosPath);
  return true;
}

// Creates one level only: the parent must exist. A name already present ends the call without a
// change.
void MemoryFileSystem::makeDirectory(std::string_view dosPath) {
  const Place p = place(dosPath);
  if (p.node) return;
  if (!p.parent) fail(kPathNotFound, p.path, ENOENT);
  link(p.parent, p.name, newNode(true));
}

// Lists files only, in their stored spelling. The sort compares bytes, so "Z.TXT" comes before
// "a.txt".
std::vector<std::string> MemoryFileSystem::listDirectory(std::string_view dosPath) const {
  const Place p = place(dosPath);
  if (!p.node || !p.node->directory) fail(kPathNotFound, p.path, ENOENT);
  std::vector<std::string> names;
  for (const auto& [key, entry] : p.node->entries) {
    if (!entry.second->directory) names.push_back(entry.first);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void MemoryFileSystem::syncDirectory(std::string_view dosPath) {
  const Place p = place(dosPath);
  if (!p.node || !p.node->directory) fail(kPathNotFound, p.path, ENOENT);
}

bool MemoryFileSystem::mayBeOpen(std::string_view dosPath) const {
  const NodePtr node = place(dosPath).node;
  return node && !node->locks.empty();
}

std::shared_ptr<MemoryStore::Node> MemoryFileSystem::nodeAt(std::string_view dosPath) const {
  return place(dosPath).node;
}

namespace {
// Paths are relative to top, which is not listed itself: a directory SUB holding A.TXT gives
// "SUB/A.TXT" for files and "SUB" for directories. A missing top or a file gives an empty list.
std::vector<std::string> entriesBelow(const NodePtr& top, bool directories) {
  std::vector<std::string> names;
  if (!top || !top->directory) return names;
  std::function<void(const NodePtr&, const std::string&)> walk = [&](const NodePtr& dir, const std::string& prefix) {
    for (const auto& [key, entry] : dir->entries) {
      if (entry.second->directory == directories) names.push_back(prefix + entry.first);
      if (entry.second->directory) walk(entry.second, prefix + entry.first + "/");
    }
  };
  walk(top, "");
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

std::vector<std::string> MemoryFileSystem::filesBelow(std::string_view dosPath) const {
  return entriesBelow(place(dosPath).node, false);
}

std::vector<std::string> MemoryFileSystem::directoriesBelow(std::string_view dosPath) const {
  return entriesBelow(place(dosPath).node, true);
}

// Erasing the one entry releases everything below it, except nodes held elsewhere. A missing path
// or the root is left alone without an error.
void MemoryFileSystem::removeTree(std::string_view dosPath) {
  const Place p = place(dosPath);
  if (p.node && p.parent) p.parent->entries.erase(toLowerAscii(p.name));
}

void MemoryFileSystem::replaceHeldFile(const File& guard, std::string_view content, Durability) {
  const Place p = place(guard.hostPath().string());
  if (!p.parent) fail(kPathNotFound, p.path, ENOENT);
  // The name gets a fresh node instead of new bytes in the old one, so guard and other open files
  // still see the former content. The new node starts without locks.
  link(p.parent, p.name, newNode(false, std::string(content)));
}

}  // namespace km2
