/*
 * Strikes a run on a memory file system with one planned fault: an error, a kill or a power cut at
 * a chosen operation. Writes, truncations, removals and syncs first pass admit, which counts them
 * and raises the fault when the count reaches plan_.at. What gets through is carried out and then
 * noted in unsynced_, from which a power cut works out what the disk loses. Files opened here are
 * wrapped as FaultFile, so they share the same counter, plan and notes.
 */
#include "tests/support/fault_file_system.h"

#include <exception>
#include <functional>
#include <utility>

namespace km2::testing {

// Every write, append, truncation and sync of an open file is an operation.
class FaultFile : public FileImplWrapper {
 public:
  // The key is the lower-case host path, the form in which plan_.unwritable holds its names. The
  // file keeps a reference to the file system, which must outlive it.
  FaultFile(FaultFileSystem& faults, File target, std::shared_ptr<MemoryStore::Node> node, std::string key)
      : FileImplWrapper(std::move(target)), faults_(faults), node_(std::move(node)), key_(std::move(key)) {}

  void writeAt(std::uint64_t offset, ConstBytes data) override {
    // admit gives false only while an exception unwinds a dead run; the write is then dropped
    // without a word, since throwing out of a destructor would end the test program.
    if (!faults_.admit({key_})) return;
    FileImplWrapper::writeAt(offset, data);
    // Noted after the write has returned, so a write that throws leaves no note.
    faults_.unsynced_.written(node_, offset, data.size());
  }
  void append(ConstBytes data) override {
    if (!faults_.admit({key_})) return;
    // Read before the append, as this is where the new data begins: 20 bytes added to a file of
    // 100 are noted as offset 100, length 20.
    const std::uint64_t end = size();
    FileImplWrapper::append(data);
    faults_.unsynced_.written(node_, end, data.size());
  }
  void truncate(std::uint64_t length) override {
    if (!faults_.admit({key_})) return;
    const std::uint64_t oldSize = size();
    FileImplWrapper::truncate(length);
    faults_.unsynced_.resized(node_, oldSize);
  }
  // One operation, as the disk's one call that may find it full.
  void reserve(std::uint64_t length) override {
    if (!faults_.admit({key_})) return;
    const std::uint64_t oldSize = size();
    FileImplWrapper::reserve(length);
    // Only the growth counts as written: from 100 to 160 bytes that is offset 100, length 60, and
    // nothing when the size stays the same.
    faults_.unsynced_.written(node_, oldSize, size() - oldSize);
  }
  void sync() override {
    // A power cut planned for this very sync strikes here, before the data counts as synced, so
    // the sync saves nothing.
    if (!faults_.admit({key_})) return;
    FileImplWrapper::sync();
    faults_.unsynced_.fileSynced(node_);
  }
  // As syncfs: every file's data and every directory's names.
  void syncFileSystem() override {
    if (!faults_.admit({key_})) return;
    FileImplWrapper::syncFileSystem();
    faults_.unsynced_.allSynced(faults_.memory_.store()->root());
  }

 private:
  FaultFileSystem& faults_;
  std::shared_ptr<MemoryStore::Node> node_;
  std::string key_;
};

FaultFileSystem::FaultFileSystem(MemoryFileSystem& target, FaultPlan plan)
    : FileSystemWrapper(target), memory_(target), plan_(std::move(plan)) {
  // What the store holds at the start counts as safely on the disk, so a cut can take away only
  // what came later.
  unsynced_.allSynced(memory_.store()->root());
}

std::string FaultFileSystem::keyOf(std::string_view dosPath, NewNameCase newCase) const {
  // Lower case makes spellings that differ only in case one key, both for the unwritable set and
  // for the comparison in admit.
  return toLowerAscii(memory_.resolve(dosPath, newCase).string());
}

// Remembers where a name lives and what stands there now, possibly nothing. Callers take it before
// the change and hand it to editSince after it.
FaultFileSystem::NamePlace FaultFileSystem::placeOf(std::string_view dosPath, NewNameCase newCase) const {
  const std::filesystem::path path = memory_.resolve(dosPath, newCase);
  NamePlace place{memory_.nodeAt(path.parent_path().string()), toLowerAscii(path.filename().string()), {}};
  place.entry = entryAt(place);
  return place;
}

std::optional<UnsyncedChanges::Entry> FaultFileSystem::entryAt(const NamePlace& place) {
  // The parent directory may not exist; its names then count as absent.
  if (!place.directory) return std::nullopt;
  const auto found = place.directory->entries.find(place.key);
  if (found == place.directory->entries.end()) return std::nullopt;
  return found->second;
}

// Pairs the remembered entry with the one there now: nothing before and a file after is a
// creation, the reverse a removal.
UnsyncedChanges::EntryEdit FaultFileSystem::editSince(const NamePlace& before) {
  return {before.directory, before.key, before.entry, entryAt(before)};
}

void FaultFileSystem::refuseUnwritable(const std::string& path) const {
  if (plan_.unwritable.contains(path)) {
    throw DosError(plan_.error, path + ": unwritable since an injected fault");
  }
}

// Counts one operation and decides its fate: true lets it go ahead, false drops it, and a fault
// leaves by exception. With plan_.at = 3 the first two pass and the third is struck before it has
// any effect. After a plain error the run lives on and the fourth passes, unless its path has
// become unwritable.
bool FaultFileSystem::admit(const std::vector<std::string>& paths) {
  if (dead_) {
    // A destructor of the dead run: what it would write is never written.
    if (std::uncaught_exceptions() > 0) return false;
    // Code that caught the first RunKilled and carried on is stopped again at its next operation.
    throw RunKilled{};
  }
  // Counted before the check for unwritable paths, so a refused operation uses up a number too.
  ++operations_;
  for (const std::string& path : paths) refuseUnwritable(path);
  if (plan_.kind == FaultKind::None || operations_ != plan_.at) return true;
  faulted_ = true;
  switch (plan_.kind) {
    case FaultKind::Fail:
      // All paths of the operation become unwritable, so after a failed rename both names refuse
      // later changes.
      if (plan_.persistent) plan_.unwritable.insert(paths.begin(), paths.end());
      throw DosError(plan_.error, paths.front() + ": injected fault");
    case FaultKind::PowerCut:
    case FaultKind::PowerCutStrict:
      cutPower(plan_.kind == FaultKind::PowerCutStrict);
      break;
    case FaultKind::PowerCutRandom:
      cutPowerAtRandom();
      break;
    // A kill without a power cut leaves the store as it is: what earlier operations did stays,
    // synced or not.
    default:
      break;
  }
  dead_ = true;
  throw RunKilled{};
}

File FaultFileSystem::wrap(File inner) {
  // Read before inner is moved into the wrapper below.
  const std::filesystem::path path = inner.hostPath();
  NodePtr node = memory_.nodeAt(path.string());
  return File(std::make_unique<FaultFile>(*this, std::move(inner), std::move(node), toLowerAscii(path.string())), path);
}

// Opens through openInner, counting the open as an operation only if it creates or empties a file.
// Opening an existing file to write without emptying it takes no number but still fails on an
// unwritable path; a shared open for input is let through even there.
File FaultFileSystem::openCounted(std::string_view dosPath, OpenMode mode, Share share,
                                  const std::function<File()>& openInner) {
  const std::string key = keyOf(dosPath, NewNameCase::Lower);
  const NodePtr existing = memory_.nodeAt(dosPath);
  const bool creates = !existing && mode != OpenMode::Input;
  const bool truncates = existing && !existing->directory && mode == OpenMode::Output;
  if (creates || truncates) {
    // A File has to be returned, so the open cannot be dropped quietly as a write can; it throws
    // instead.
    if (!admit({key})) throw RunKilled{};
  } else if (mode != OpenMode::Input || share != Share::DenyNone) {
    refuseUnwritable(key);
  }
  // The state before the open is taken now, because afterwards the new name and the old size can
  // no longer be told from the store.
  const NamePlace before = creates ? placeOf(dosPath) : NamePlace{};
  const std::uint64_t oldSize = truncates ? existing->data.size() : 0;
  File file = wrap(openInner());
  if (creates) unsynced_.nameChanged({editSince(before)});
  if (truncates) unsynced_.resized(existing, oldSize);
  return file;
}

File FaultFileSystem::open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) {
  return openCounted(dosPath, mode, share, [&] { return FileSystemWrapper::open(dosPath, mode, share, newCase); });
}

File FaultFileSystem::openRunLock(std::string_view dosPath) {
  // Judged as an exclusive binary open: creating the lock file is an operation, opening one
  // already there is not.
  return openCounted(dosPath, OpenMode::Binary, Share::Exclusive,
                     [&] { return FileSystemWrapper::openRunLock(dosPath); });
}

std::optional<File> FaultFileSystem::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  const NodePtr existing = memory_.nodeAt(dosPath);
  const bool truncates = existing && !existing->directory && mode == OpenMode::Output;
  // A missing file is not created here, so looking for it takes no number and meets no fault.
  if (existing && !existing->directory) {
    const std::string key = keyOf(dosPath);
    if (truncates) {
      if (!admit({key})) throw RunKilled{};
    } else if (mode != OpenMode::Input || share != Share::DenyNone) {
      refuseUnwritable(key);
    }
  }
  const std::uint64_t oldSize = truncates ? existing->data.size() : 0;
  std::optional<File> inner = FileSystemWrapper::openIfExists(dosPath, mode, share);
  if (!inner) return std::nullopt;
  if (truncates) unsynced_.resized(existing, oldSize);
  return wrap(std::move(*inner));
}

void FaultFileSystem::remove(std::string_view dosPath) {
  const NamePlace before = placeOf(dosPath);
  if (!admit({keyOf(dosPath)})) return;
  FileSystemWrapper::remove(dosPath);
  unsynced_.nameChanged({editSince(before)});
}

void FaultFileSystem::removeIfExists(std::string_view dosPath) {
  // With nothing to remove there is no operation, so the numbers of those that follow do not
  // shift.
  if (!memory_.nodeAt(dosPath)) return;
  const NamePlace before = placeOf(dosPath);
  if (!admit({keyOf(dosPath)})) return;
  FileSystemWrapper::removeIfExists(dosPath);
  unsynced_.nameChanged({editSince(before)});
}

void FaultFileSystem::rename(std::string_view fromDosPath, std::string_view toDosPath) {
  const NamePlace from = placeOf(fromDosPath);
  const NamePlace to = placeOf(toDosPath, NewNameCase::Keep);
  if (!admit({keyOf(fromDosPath), keyOf(toDosPath, NewNameCase::Keep)})) return;
  FileSystemWrapper::rename(fromDosPath, toDosPath);
  // Both names at once: a rename reaches the disk whole or not at all.
  if (from.directory == to.directory && from.key == to.key) {
    unsynced_.nameChanged({editSince(from)});
  } else {
    unsynced_.nameChanged({editSince(from), editSince(to)});
  }
}

bool FaultFileSystem::renameNoReplace(std::string_view fromDosPath, std::string_view toDosPath) {
  if (!admit({keyOf(fromDosPath), keyOf(toDosPath, NewNameCase::Keep)})) throw RunKilled{};
  return FileSystemWrapper::renameNoReplace(fromDosPath, toDosPath);
}

void FaultFileSystem::makeDirectory(std::string_view dosPath) {
  // A directory already there needs no change and takes no number.
  if (memory_.nodeAt(dosPath)) return;
  const NamePlace before = placeOf(dosPath);
  if (!admit({keyOf(dosPath)})) return;
  FileSystemWrapper::makeDirectory(dosPath);
  unsynced_.nameChanged({editSince(before)});
}

void FaultFileSystem::syncDirectory(std::string_view dosPath) {
  if (!admit({keyOf(dosPath)})) return;
  FileSystemWrapper::syncDirectory(dosPath);
  // Noted only after the call has passed admit, so a cut planned at this sync can still lose the
  // directory's new names.
  unsynced_.directorySynced(memory_.nodeAt(dosPath));
}

// The whole replacement is one operation: a fault strikes before it begins, never between its
// inner steps.
void FaultFileSystem::replaceHeldFile(const File& guard, std::string_view content, Durability durability) {
  const std::string path = guard.hostPath().string();
  const NamePlace before = placeOf(path);
  if (!admit({toLowerAscii(path)})) return;
  FileSystemWrapper::replaceHeldFile(guard, content, durability);
  // The temporary file is synced before it is renamed into place, unless
  // the next run makes the file again; the rename is one name change.
  unsynced_.nameChanged({editSince(before)});
  // Looked up anew by path, since after the rename the name may lead to another node than the one
  // the guard holds.
  unsynced_.madeWhole(memory_.nodeAt(path), durability == Durability::Synced);
}

void FaultFileSystem::cutPower(bool strict) { unsynced_.dropUnsynced(memory_.store()->root(), strict); }

// The seed comes from the plan, so the test that sets the plan also chooses the draw.
void FaultFileSystem::cutPowerAtRandom() { unsynced_.dropAtRandom(memory_.store()->root(), plan_.seed); }

}  // namespace km2::testing
