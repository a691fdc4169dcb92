#include "tests/support/fault_file_system.h"

#include <exception>
#include <functional>
#include <utility>

namespace km2::testing {

// Every write, append, truncation and sync of an open file is an operation.
class FaultFile : public FileImplWrapper {
 public:
  FaultFile(FaultFileSystem& faults, File target, std::shared_ptr<MemoryStore::Node> node, std::string key)
      : FileImplWrapper(std::move(target)), faults_(faults), node_(std::move(node)), key_(std::move(key)) {}

  void writeAt(std::uint64_t offset, ConstBytes data) override {
    if (faults_.admit({key_})) FileImplWrapper::writeAt(offset, data);
  }
  void append(ConstBytes data) override {
    if (faults_.admit({key_})) FileImplWrapper::append(data);
  }
  void truncate(std::uint64_t length) override {
    if (faults_.admit({key_})) FileImplWrapper::truncate(length);
  }
  void sync() override {
    if (!faults_.admit({key_})) return;
    FileImplWrapper::sync();
    faults_.fileSynced(node_);
  }
  // As syncfs: every file's data and every directory's names.
  void syncFileSystem() override {
    if (!faults_.admit({key_})) return;
    FileImplWrapper::syncFileSystem();
    faults_.rememberAllAsSynced();
  }

 private:
  FaultFileSystem& faults_;
  std::shared_ptr<MemoryStore::Node> node_;
  std::string key_;
};

FaultFileSystem::FaultFileSystem(MemoryFileSystem& target, FaultPlan plan)
    : FileSystemWrapper(target), memory_(target), plan_(std::move(plan)) {
  rememberAllAsSynced();
}

std::string FaultFileSystem::keyOf(std::string_view dosPath, NewNameCase newCase) const {
  return toLowerAscii(memory_.resolve(dosPath, newCase).string());
}

void FaultFileSystem::refuseUnwritable(const std::string& path) const {
  if (plan_.unwritable.contains(path)) {
    throw DosError(plan_.error, path + ": unwritable since an injected fault");
  }
}

bool FaultFileSystem::admit(const std::vector<std::string>& paths) {
  if (dead_) {
    // A destructor of the dead run: what it would write is never written.
    if (std::uncaught_exceptions() > 0) return false;
    throw RunKilled{};
  }
  ++operations_;
  for (const std::string& path : paths) refuseUnwritable(path);
  if (plan_.kind == FaultKind::None || operations_ != plan_.at) return true;
  faulted_ = true;
  switch (plan_.kind) {
    case FaultKind::Fail:
      if (plan_.persistent) plan_.unwritable.insert(paths.begin(), paths.end());
      throw DosError(plan_.error, paths.front() + ": injected fault");
    case FaultKind::PowerCut:
    case FaultKind::PowerCutStrict:
      cutPower(plan_.kind == FaultKind::PowerCutStrict);
      break;
    default:
      break;
  }
  dead_ = true;
  throw RunKilled{};
}

File FaultFileSystem::wrap(File inner) {
  const std::filesystem::path path = inner.hostPath();
  NodePtr node = memory_.nodeAt(path.string());
  return File(std::make_unique<FaultFile>(*this, std::move(inner), std::move(node), toLowerAscii(path.string())), path);
}

File FaultFileSystem::openCounted(std::string_view dosPath, OpenMode mode, Share share,
                                  const std::function<File()>& openInner) {
  const std::string key = keyOf(dosPath, NewNameCase::Lower);
  const NodePtr existing = memory_.nodeAt(dosPath);
  const bool creates = !existing && mode != OpenMode::Input;
  const bool truncates = existing && !existing->directory && mode == OpenMode::Output;
  if (creates || truncates) {
    if (!admit({key})) throw RunKilled{};
  } else if (mode != OpenMode::Input || share != Share::DenyNone) {
    refuseUnwritable(key);
  }
  return wrap(openInner());
}

File FaultFileSystem::open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) {
  return openCounted(dosPath, mode, share, [&] { return FileSystemWrapper::open(dosPath, mode, share, newCase); });
}

File FaultFileSystem::openRunLock(std::string_view dosPath) {
  return openCounted(dosPath, OpenMode::Binary, Share::Exclusive,
                     [&] { return FileSystemWrapper::openRunLock(dosPath); });
}

std::optional<File> FaultFileSystem::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  const NodePtr existing = memory_.nodeAt(dosPath);
  if (existing && !existing->directory) {
    const std::string key = keyOf(dosPath);
    if (mode == OpenMode::Output) {
      if (!admit({key})) throw RunKilled{};
    } else if (mode != OpenMode::Input || share != Share::DenyNone) {
      refuseUnwritable(key);
    }
  }
  std::optional<File> inner = FileSystemWrapper::openIfExists(dosPath, mode, share);
  if (!inner) return std::nullopt;
  return wrap(std::move(*inner));
}

void FaultFileSystem::remove(std::string_view dosPath) {
  if (admit({keyOf(dosPath)})) FileSystemWrapper::remove(dosPath);
}

void FaultFileSystem::removeIfExists(std::string_view dosPath) {
  if (!memory_.nodeAt(dosPath)) return;
  if (admit({keyOf(dosPath)})) FileSystemWrapper::removeIfExists(dosPath);
}

void FaultFileSystem::rename(std::string_view fromDosPath, std::string_view toDosPath) {
  if (admit({keyOf(fromDosPath), keyOf(toDosPath, NewNameCase::Keep)})) {
    FileSystemWrapper::rename(fromDosPath, toDosPath);
  }
}

void FaultFileSystem::makeDirectory(std::string_view dosPath) {
  if (memory_.nodeAt(dosPath)) return;
  if (admit({keyOf(dosPath)})) FileSystemWrapper::makeDirectory(dosPath);
}

void FaultFileSystem::syncDirectory(std::string_view dosPath) {
  if (!admit({keyOf(dosPath)})) return;
  FileSystemWrapper::syncDirectory(dosPath);
  const NodePtr directory = memory_.nodeAt(dosPath);
  syncedEntries_[directory] = directory->entries;
}

void FaultFileSystem::replaceHeldFile(const File& guard, std::string_view content, Durability durability) {
  if (!admit({toLowerAscii(guard.hostPath().string())})) return;
  FileSystemWrapper::replaceHeldFile(guard, content, durability);
  // The temporary file is synced before it is renamed into place, unless
  // the next run makes the file again.
  if (durability == Durability::Synced) {
    syncedData_[memory_.nodeAt(guard.hostPath().string())] = std::string(content);
  }
}

void FaultFileSystem::rememberAllAsSynced() {
  syncedData_.clear();
  syncedEntries_.clear();
  const std::function<void(const NodePtr&)> walk = [&](const NodePtr& directory) {
    syncedEntries_[directory] = directory->entries;
    for (const auto& [key, entry] : directory->entries) {
      if (entry.second->directory) {
        walk(entry.second);
      } else {
        syncedData_[entry.second] = entry.second->data;
      }
    }
  };
  walk(memory_.store()->root());
}

void FaultFileSystem::restore(const NodePtr& directory, bool strict) {
  if (strict) {
    const auto synced = syncedEntries_.find(directory);
    directory->entries = synced == syncedEntries_.end() ? Entries{} : synced->second;
  }
  for (const auto& [key, entry] : directory->entries) {
    const NodePtr& node = entry.second;
    if (node->directory) {
      restore(node, strict);
    } else {
      const auto synced = syncedData_.find(node);
      node->data = synced == syncedData_.end() ? std::string() : synced->second;
    }
  }
}

void FaultFileSystem::cutPower(bool strict) {
  restore(memory_.store()->root(), strict);
  rememberAllAsSynced();
}

}  // namespace km2::testing
