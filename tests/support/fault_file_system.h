// A file system that fails, stops or cuts the power at one chosen operation,
// for sweeps over every point of a run, in the way of LevelDB's fault
// injection environment and SQLite's crash tests. It sits on a memory file
// system and counts every operation that can change a file or a directory:
// an open that creates or truncates a file, a write, an append, a
// truncation, a sync of a file or of a directory, a rename, a removal, a
// directory made, a whole-file replacement. Reads, lookups, listings and
// opens of existing files count for nothing.
//
// What the fault at operation N (from 1) does, and the files it leaves:
// - Fail: operation N fails with the chosen error number and changes
//   nothing. Once, or persistently: then every later operation that writes
//   the file (or directory) it named fails too, and so does every open of it
//   in a writing or denying mode, as when the sysop's file became read-only;
//   until mended, in this run and in the runs given the same unwritable names.
// - Kill: operation N is not made and the run stops (RunKilled is thrown);
//   everything before it stays, as after kill -9.
// - PowerCut: stops the run as Kill does, then every file's content goes back
//   to what it was at its last sync (empty for a file never synced since it
//   was made); every name stays as the run left it. The image ext4 leaves
//   within its writeback delay: renames, removals and synced data survive,
//   unsynced data does not.
// - PowerCutStrict: as PowerCut, and every directory's names go back to what
//   they were at its last syncDirectory too: a file created in a directory
//   not synced since is gone, a renamed one is back under its old name, a
//   removed one is back, a directory made whose parent was not synced is gone
//   with all it holds. The worst image a POSIX file system may leave.
// At the start everything counts as synced. A single write is never torn.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/memory_file_system.h"

namespace km2::testing {

// Thrown at a kill or a power cut. Not a std::exception, so that no error
// trap of the programs catches it: the run just stops.
struct RunKilled {};

enum class FaultKind { None, Fail, Kill, PowerCut, PowerCutStrict };

struct FaultPlan {
  FaultKind kind = FaultKind::None;
  int at = 0;  // the operation, from 1
  int error = kDiskFull;
  bool persistent = false;
  // Files and directories (host paths, lower case) that a persistent fault of
  // an earlier run left unwritable: every write to them fails from the start.
  std::set<std::string> unwritable;
};

class FaultFileSystem : public FileSystemWrapper {
 public:
  explicit FaultFileSystem(MemoryFileSystem& target, FaultPlan plan = {});

  // The operations counted so far.
  int operations() const { return operations_; }
  // Whether the fault was met (the run failed, stopped or lost its power there).
  bool faulted() const { return faulted_; }
  const std::set<std::string>& unwritable() const { return plan_.unwritable; }
  // Drops every write that was not synced, and with strict every name, as
  // the power cut at the fault does; for a cut after a run that ended.
  void cutPower(bool strict);

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower) override;
  File openRunLock(std::string_view dosPath) override;
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override;
  void remove(std::string_view dosPath) override;
  void removeIfExists(std::string_view dosPath) override;
  void rename(std::string_view fromDosPath, std::string_view toDosPath) override;
  void makeDirectory(std::string_view dosPath) override;
  void syncDirectory(std::string_view dosPath) override;

 protected:
  void replaceHeldFile(const File& guard, std::string_view content, Durability durability) override;

 private:
  friend class FaultFile;
  using NodePtr = std::shared_ptr<MemoryStore::Node>;
  using Entries = decltype(MemoryStore::Node::entries);

  // Counts an operation on the files named: false when it must not be made
  // (the run is dead and unwinding); throws at the fault.
  bool admit(const std::vector<std::string>& paths);
  void refuseUnwritable(const std::string& path) const;
  std::string keyOf(std::string_view dosPath, NewNameCase newCase = NewNameCase::Lower) const;
  File openCounted(std::string_view dosPath, OpenMode mode, Share share, const std::function<File()>& openInner);
  File wrap(File inner);
  void fileSynced(const NodePtr& node) { syncedData_[node] = node->data; }
  void rememberAllAsSynced();
  void restore(const NodePtr& directory, bool strict);

  MemoryFileSystem& memory_;
  FaultPlan plan_;
  int operations_ = 0;
  bool faulted_ = false;
  bool dead_ = false;
  std::map<NodePtr, std::string> syncedData_;
  std::map<NodePtr, Entries> syncedEntries_;
};

}  // namespace km2::testing
