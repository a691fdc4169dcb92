// A file system that fails, stops or cuts the power at one chosen operation,
// for sweeps over every point of a run, in the way of LevelDB's fault
// injection environment and SQLite's crash tests. It sits on a memory file
// system and counts every operation that can change a file or a directory:
// an open that creates or truncates a file, a write, an append, a
// truncation, a reserve, a sync of a file or of a directory, a rename, a
// removal, a directory made, a whole-file replacement. Reads, lookups,
// listings and opens of existing files count for nothing.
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
// - PowerCutRandom: stops the run as Kill does, then draws from the plan's
//   seed what the disk kept of what was not synced, as a disk that wrote back
//   some of its cache in any order may leave it. What was synced survives: a
//   file's content as at its last sync (File::sync, a replacement made
//   durable, a sync of the whole file system), and every name change made in
//   a directory before its last syncDirectory. Of the rest:
//   - a file's size is one of the sizes it had since its last sync, drawn
//     apart from its data: it may be found longer, with zeros where its new
//     bytes never reached the disk, or cut back to an earlier size;
//   - each 512-byte sector written since holds one of the contents it had
//     at or since that sync, drawn sector by sector, in any mix within a
//     file and across files;
//   - at most one sector of the image is torn: its first bytes from one of
//     its contents, the rest from the one before;
//   - each name change (a file created, renamed, removed or replaced whole,
//     a directory made) survives or is lost by itself, but a rename is one
//     change, so the file has its old name or its new one, never both or
//     neither; the changes of one name survive in the order they were made
//     (a later one only with every earlier one); and a change survives when
//     any directory it touches was synced after it. A name and the content
//     it leads to are drawn apart: a file renamed or replaced with unsynced
//     content may be found under its new name with old, partial or no
//     content; a file whose name is lost is gone however synced its content;
//     a directory whose name is lost takes everything in it along.
//   The same seed after the same operations gives the same image. This is
//   the durability contract of platform/file_system.h taken at its word:
//   weaker than ext4, which commits name changes in order and writes the
//   content of a file renamed over another before the rename.
// At the start everything counts as synced. Every cut but the random one
// leaves each write whole or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/memory_file_system.h"
#include "tests/support/unsynced_changes.h"

namespace km2::testing {

// Thrown at a kill or a power cut. Not a std::exception, so that no error
// trap of the programs catches it: the run just stops.
struct RunKilled {};

enum class FaultKind { None, Fail, Kill, PowerCut, PowerCutStrict, PowerCutRandom };

struct FaultPlan {
  FaultKind kind = FaultKind::None;
  int at = 0;  // the operation, from 1
  int error = kDiskFull;
  bool persistent = false;
  std::uint64_t seed = 0;  // of the draws of a random power cut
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
  // The same for a random power cut, drawn from the plan's seed.
  void cutPowerAtRandom();

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower) override;
  File openRunLock(std::string_view dosPath) override;
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override;
  void remove(std::string_view dosPath) override;
  void removeIfExists(std::string_view dosPath) override;
  void rename(std::string_view fromDosPath, std::string_view toDosPath) override;
  bool renameNoReplace(std::string_view fromDosPath, std::string_view toDosPath) override;
  void makeDirectory(std::string_view dosPath) override;
  void syncDirectory(std::string_view dosPath) override;

 protected:
  void replaceHeldFile(const File& guard, std::string_view content, Durability durability) override;

 private:
  friend class FaultFile;
  using NodePtr = std::shared_ptr<MemoryStore::Node>;
  // A name as the memory file system holds it: its directory, its key there
  // and what it names (nothing when there is no such name).
  struct NamePlace {
    NodePtr directory;
    std::string key;
    std::optional<UnsyncedChanges::Entry> entry;
  };

  // Counts an operation on the files named: false when it must not be made
  // (the run is dead and unwinding); throws at the fault.
  bool admit(const std::vector<std::string>& paths);
  void refuseUnwritable(const std::string& path) const;
  std::string keyOf(std::string_view dosPath, NewNameCase newCase = NewNameCase::Lower) const;
  File openCounted(std::string_view dosPath, OpenMode mode, Share share, const std::function<File()>& openInner);
  NamePlace placeOf(std::string_view dosPath, NewNameCase newCase = NewNameCase::Lower) const;
  static std::optional<UnsyncedChanges::Entry> entryAt(const NamePlace& place);
  // The change of a name from what it named before to what it names now.
  static UnsyncedChanges::EntryEdit editSince(const NamePlace& before);
  File wrap(File inner);

  MemoryFileSystem& memory_;
  FaultPlan plan_;
  int operations_ = 0;
  bool faulted_ = false;
  bool dead_ = false;
  UnsyncedChanges unsynced_;
};

}  // namespace km2::testing
