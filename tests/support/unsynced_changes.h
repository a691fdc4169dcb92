// What a memory file system changed since its last syncs, kept so that a
// power cut can take back what was not synced: the content of each file at
// its last sync with every later version of each 512-byte sector and every
// size the file took since, and the name changes (create, rename, remove,
// directory made, whole file replaced) in the order they were made, with the
// point of each directory's last sync. The fault file system reports every
// change to it; the cuts are described in fault_file_system.h.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory_file_system.h"

namespace km2::testing {

inline constexpr std::size_t kSectorSize = 512;

class UnsyncedChanges {
 public:
  using NodePtr = std::shared_ptr<MemoryStore::Node>;
  using Entry = std::pair<std::string, NodePtr>;  // name as created, node

  // One name in a directory before and after a change; nullopt for none.
  struct EntryEdit {
    NodePtr directory;
    std::string key;  // lower case
    std::optional<Entry> before;
    std::optional<Entry> after;
  };

  // Everything below root as it is now counts as synced: the start, and a
  // sync of the whole file system.
  void allSynced(const NodePtr& root);

  // After bytes [offset, offset + length) of file were written.
  void written(const NodePtr& file, std::uint64_t offset, std::uint64_t length);
  // After file's size was set from oldSize (a truncation or an extension).
  void resized(const NodePtr& file, std::uint64_t oldSize);
  void fileSynced(const NodePtr& file);
  // A file made whole under its name by a replacement, its content synced
  // before the rename or not.
  void madeWhole(const NodePtr& file, bool synced);

  // One name change; a rename is one change of two names.
  void nameChanged(std::vector<EntryEdit> edits);
  void directorySynced(const NodePtr& directory);

  // Every file back to its last sync; with strict, every directory's names too.
  void dropUnsynced(const NodePtr& root, bool strict);
  // The image a disk may leave, drawn from seed.
  void dropAtRandom(const NodePtr& root, std::uint64_t seed);

 private:
  struct FileHistory {
    std::uint64_t order = 0;                                    // draws are made in a fixed order
    std::string synced;                                         // survives for sure
    std::vector<std::uint64_t> sizes;                           // since the sync, the synced one first
    std::map<std::uint64_t, std::vector<std::string>> sectors;  // versions since the sync, oldest first
  };
  struct NameChange {
    std::vector<EntryEdit> edits;
  };
  class Draws;

  FileHistory& historyOf(const NodePtr& file);
  void sectorChanged(FileHistory& history, const std::string& data, std::uint64_t sector);
  void restoreSynced(const NodePtr& directory, bool strict);
  std::vector<bool> drawNames(Draws& draws) const;
  void undoLostNames(const std::vector<bool>& survives);
  void drawFiles(const NodePtr& root, Draws& draws);

  std::uint64_t nextOrder_ = 0;
  std::map<NodePtr, FileHistory> files_;
  std::vector<NameChange> changes_;
  std::map<NodePtr, std::size_t> directorySyncedAt_;  // the changes before its last sync
  std::map<NodePtr, decltype(MemoryStore::Node::entries)> syncedEntries_;
};

}  // namespace km2::testing
