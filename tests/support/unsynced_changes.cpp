#include "tests/support/unsynced_changes.h"

#include <algorithm>
#include <functional>
#include <random>
#include <set>

namespace km2::testing {

// The draws of one random cut: the same seed, the same draws.
class UnsyncedChanges::Draws {
 public:
  explicit Draws(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t below(std::uint64_t n) { return engine_() % n; }
  bool coin() { return below(2) == 0; }

 private:
  std::mt19937_64 engine_;
};

namespace {

// The bytes of one sector in data, fewer or none past its end.
std::string sectorOf(const std::string& data, std::uint64_t sector) {
  const std::uint64_t at = sector * kSectorSize;
  return at < data.size() ? data.substr(static_cast<std::size_t>(at), kSectorSize) : std::string();
}

// A version of a sector into an image; bytes past the version's end were
// past the file's end then, and read as zeros.
void place(std::string& image, std::uint64_t sector, const std::string& version) {
  const auto at = static_cast<std::size_t>(sector * kSectorSize);
  for (std::size_t i = 0; i < kSectorSize && at + i < image.size(); ++i) {
    image[at + i] = i < version.size() ? version[i] : '\0';
  }
}

std::vector<UnsyncedChanges::NodePtr> filesBelow(const UnsyncedChanges::NodePtr& root) {
  std::vector<UnsyncedChanges::NodePtr> files;
  const std::function<void(const UnsyncedChanges::NodePtr&)> walk = [&](const UnsyncedChanges::NodePtr& directory) {
    for (const auto& [key, entry] : directory->entries) {
      if (entry.second->directory) {
        walk(entry.second);
      } else {
        files.push_back(entry.second);
      }
    }
  };
  walk(root);
  return files;
}

}  // namespace

void UnsyncedChanges::allSynced(const NodePtr& root) {
  files_.clear();
  changes_.clear();
  directorySyncedAt_.clear();
  syncedEntries_.clear();
  const std::function<void(const NodePtr&)> walk = [&](const NodePtr& directory) {
    syncedEntries_[directory] = directory->entries;
    for (const auto& [key, entry] : directory->entries) {
      if (entry.second->directory) {
        walk(entry.second);
      } else {
        files_[entry.second] = {nextOrder_++, entry.second->data, {entry.second->data.size()}, {}};
      }
    }
  };
  walk(root);
}

UnsyncedChanges::FileHistory& UnsyncedChanges::historyOf(const NodePtr& file) {
  const auto found = files_.find(file);
  if (found != files_.end()) return found->second;
  // Made since everything was last synced, and never synced itself.
  return files_[file] = {nextOrder_++, {}, {0}, {}};
}

void UnsyncedChanges::sectorChanged(FileHistory& history, const std::string& data, std::uint64_t sector) {
  std::vector<std::string>& versions = history.sectors[sector];
  std::string version = sectorOf(data, sector);
  if (versions.empty() || versions.back() != version) versions.push_back(std::move(version));
}

void UnsyncedChanges::written(const NodePtr& file, std::uint64_t offset, std::uint64_t length) {
  FileHistory& history = historyOf(file);
  if (length > 0) {
    for (std::uint64_t sector = offset / kSectorSize; sector <= (offset + length - 1) / kSectorSize; ++sector) {
      sectorChanged(history, file->data, sector);
    }
  }
  if (history.sizes.back() != file->data.size()) history.sizes.push_back(file->data.size());
}

void UnsyncedChanges::resized(const NodePtr& file, std::uint64_t oldSize) {
  // A file cut short keeps its bytes on the disk until a later size takes
  // them in again; one made longer reads zeros there, whatever it held before.
  const std::uint64_t size = file->data.size();
  if (size > oldSize) {
    written(file, oldSize, size - oldSize);
    return;
  }
  FileHistory& history = historyOf(file);
  if (history.sizes.back() != size) history.sizes.push_back(size);
}

void UnsyncedChanges::fileSynced(const NodePtr& file) {
  FileHistory& history = historyOf(file);
  history.synced = file->data;
  history.sizes = {file->data.size()};
  history.sectors.clear();
}

void UnsyncedChanges::madeWhole(const NodePtr& file, bool synced) {
  files_[file] = {nextOrder_++, {}, {0}, {}};
  if (synced) {
    fileSynced(file);
  } else {
    written(file, 0, file->data.size());
  }
}

void UnsyncedChanges::nameChanged(std::vector<EntryEdit> edits) { changes_.push_back({std::move(edits)}); }

void UnsyncedChanges::directorySynced(const NodePtr& directory) {
  directorySyncedAt_[directory] = changes_.size();
  syncedEntries_[directory] = directory->entries;
}

void UnsyncedChanges::restoreSynced(const NodePtr& directory, bool strict) {
  if (strict) {
    const auto synced = syncedEntries_.find(directory);
    directory->entries = synced == syncedEntries_.end() ? decltype(directory->entries){} : synced->second;
  }
  for (const auto& [key, entry] : directory->entries) {
    const NodePtr& node = entry.second;
    if (node->directory) {
      restoreSynced(node, strict);
    } else {
      const auto history = files_.find(node);
      node->data = history == files_.end() ? std::string() : history->second.synced;
    }
  }
}

void UnsyncedChanges::dropUnsynced(const NodePtr& root, bool strict) {
  restoreSynced(root, strict);
  allSynced(root);
}

// From the last change back: a change survives when a directory it touches
// was synced after it, or when a later change of one of its names survives
// (the changes of one name reach the disk in order); else at random.
std::vector<bool> UnsyncedChanges::drawNames(Draws& draws) const {
  std::vector<bool> survives(changes_.size());
  std::set<std::pair<const MemoryStore::Node*, std::string>> pinned;
  for (std::size_t i = changes_.size(); i-- > 0;) {
    bool keep = false;
    for (const EntryEdit& edit : changes_[i].edits) {
      const auto synced = directorySyncedAt_.find(edit.directory);
      keep = keep || pinned.contains({edit.directory.get(), edit.key}) ||
             (synced != directorySyncedAt_.end() && synced->second > i);
    }
    survives[i] = keep || draws.coin();
    if (!survives[i]) continue;
    for (const EntryEdit& edit : changes_[i].edits) pinned.insert({edit.directory.get(), edit.key});
  }
  return survives;
}

// The lost changes of each name are the last ones made to it, so undoing
// them newest first leaves what its last surviving change made.
void UnsyncedChanges::undoLostNames(const std::vector<bool>& survives) {
  for (std::size_t i = changes_.size(); i-- > 0;) {
    if (survives[i]) continue;
    const std::vector<EntryEdit>& edits = changes_[i].edits;
    for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
      if (edit->before) {
        edit->directory->entries[edit->key] = *edit->before;
      } else {
        edit->directory->entries.erase(edit->key);
      }
    }
  }
}

void UnsyncedChanges::drawFiles(const NodePtr& root, Draws& draws) {
  struct Drawn {
    NodePtr file;
    const FileHistory* history;
    std::string image;
  };
  struct Sector {
    std::size_t drawn;
    std::uint64_t sector;
    std::size_t version;  // 0 as synced, then the versions since, oldest first
  };
  std::vector<Drawn> drawn;
  std::vector<Sector> sectors;
  for (const NodePtr& file : filesBelow(root)) {
    const auto found = files_.find(file);
    if (found == files_.end()) {
      file->data.clear();
      continue;
    }
    const FileHistory& history = found->second;
    const std::uint64_t size = history.sizes[draws.below(history.sizes.size())];
    std::string image = history.synced;
    image.resize(static_cast<std::size_t>(size), '\0');
    for (const auto& [sector, versions] : history.sectors) {
      if (sector * kSectorSize >= size) break;
      const std::size_t version = draws.below(versions.size() + 1);
      if (version > 0) place(image, sector, versions[version - 1]);
      sectors.push_back({drawn.size(), sector, version});
    }
    drawn.push_back({file, &history, std::move(image)});
  }
  // One sector may be torn: the write in flight when the power went, its
  // first bytes new and the rest as they were.
  if (!sectors.empty() && draws.coin()) {
    const Sector& torn = sectors[draws.below(sectors.size())];
    Drawn& file = drawn[torn.drawn];
    const std::vector<std::string>& versions = file.history->sectors.at(torn.sector);
    const std::size_t older = std::min(torn.version, versions.size() - 1);
    const std::string before = older == 0 ? sectorOf(file.history->synced, torn.sector) : versions[older - 1];
    const std::string& after = versions[older];
    const auto cut = static_cast<std::size_t>(1 + draws.below(kSectorSize - 1));
    std::string mixed(kSectorSize, '\0');
    for (std::size_t i = 0; i < kSectorSize; ++i) {
      const std::string& from = i < cut ? after : before;
      if (i < from.size()) mixed[i] = from[i];
    }
    place(file.image, torn.sector, mixed);
  }
  for (Drawn& file : drawn) file.file->data = std::move(file.image);
}

void UnsyncedChanges::dropAtRandom(const NodePtr& root, std::uint64_t seed) {
  Draws draws(seed);
  undoLostNames(drawNames(draws));
  drawFiles(root, draws);
  allSynced(root);
}

}  // namespace km2::testing
