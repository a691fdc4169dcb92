// The host's file system. Finding a file costs one open when its path is
// written as it stands on disk: only a miss walks the directories ignoring
// case, and each directory resolved is remembered for the run (directories
// are not renamed while the tools run). Files come and go: the names of the
// directories looked into are kept as the kernel reports their changes.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace km2 {

class LockRegistry;
class NameCache;

// How the sharing modes of the game files are kept. Beside a game that takes
// the same open-file-description locks, each open locks its file. A game run
// under a DOS emulator or over a network share keeps its sharing modes where
// these locks do not see them, and an emulator may even take our locks for
// mandatory ones and fail the game's own reads: then the game files are
// opened without locks, and only the one-run-at-a-time lock is taken.
enum class GameFileLocks { ShareModes, RunLockOnly };

// KM2_FILE_LOCKS=run-only in the environment asks for RunLockOnly.
GameFileLocks gameFileLocksFromEnvironment();

// KM2_LOCK_WAIT in the environment: the seconds an open of the tools waits
// at most for a lock another program holds; kDefaultLockWaitSeconds when it
// is unset or not a whole number of seconds.
int lockWaitFromEnvironment();

class DiskFileSystem : public FileSystem {
 public:
  explicit DiskFileSystem(std::filesystem::path currentDir, WaitNotice onWait = {}, Sleeper sleepOneSecond = {},
                          GameFileLocks locks = GameFileLocks::ShareModes);
  ~DiskFileSystem() override;

  const std::filesystem::path& currentDir() const override { return currentDir_; }
  std::filesystem::path resolve(std::string_view dosPath, NewNameCase newCase = NewNameCase::Lower) const override;

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower) override;
  File openRunLock(std::string_view dosPath) override;
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override;

  bool exists(std::string_view dosPath) const override;
  std::optional<FileIdentity> identityOf(std::string_view dosPath) const override;
  bool isDirectory(std::string_view dosPath) const override;
  void remove(std::string_view dosPath) override;
  void removeIfExists(std::string_view dosPath) override;
  void rename(std::string_view fromDosPath, std::string_view toDosPath) override;
  bool renameNoReplace(std::string_view fromDosPath, std::string_view toDosPath) override;
  void makeDirectory(std::string_view dosPath) override;
  std::vector<std::string> listDirectory(std::string_view dosPath) const override;
  void syncDirectory(std::string_view dosPath) override;
  bool isSymbolicLink(std::string_view dosPath) const override;
  // Asks for a write lease, which the kernel grants only to the one open of
  // a file; a file of another user, or on a file system without leases,
  // may be open.
  bool mayBeOpen(std::string_view dosPath) const override;

 protected:
  void replaceHeldFile(const File& guard, std::string_view content, Durability durability) override;

 private:
  struct Parsed;
  Parsed parse(std::string_view dosPath) const;
  // The path to try first: the spelling the name last resolved to or was
  // made in, else the resolved directory when it is known, else the path as
  // written. Only a guess: a try that finds nothing there resolves afresh.
  std::filesystem::path firstGuess(const Parsed& p) const;
  void rememberSpelling(const Parsed& p, const std::filesystem::path& path) const;
  // absent, when given, is set when the directory was found and holds the
  // last name in no case; tried, when given, is a path just found missing.
  std::filesystem::path resolveParsed(const Parsed& p, NewNameCase newCase, bool* absent = nullptr,
                                      const std::filesystem::path* tried = nullptr) const;
  std::optional<std::filesystem::path> resolvedDirectory(const Parsed& p) const;
  // A call on the path first guessed and, only when that names nothing, once
  // more on the path found ignoring case: the path of the last try, and the
  // errno of its failure (0 when it succeeded).
  struct Attempt {
    std::filesystem::path path;
    int error;
    bool done() const { return error == 0; }
  };
  Attempt attempt(const Parsed& p, NewNameCase newCase,
                  const std::function<bool(const std::filesystem::path&)>& call) const;
  // regularOnly: anything but a plain file is missing (error 53).
  std::optional<File> tryOpen(const std::filesystem::path& path, int flags, OpenMode mode, bool writeLock, bool lock,
                              bool runLock, int firstFd, bool regularOnly);
  File openPath(const std::filesystem::path& path, OpenMode mode, Share share, bool create, int firstFd = -1,
                bool alwaysLock = false, bool regularOnly = false);
  File openResolving(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase, bool alwaysLock);

  std::filesystem::path currentDir_;
  std::filesystem::path root_ = "/";
  GameFileLocks locks_;
  std::shared_ptr<LockRegistry> registry_;
  // Writes made through any open file of this file system, so that a size
  // seen at an open is known to be stale once another open wrote.
  std::shared_ptr<std::uint64_t> writes_ = std::make_shared<std::uint64_t>(0);
  // Directory as written (base, NUL, components) -> directory on disk.
  mutable std::map<std::string, std::filesystem::path> directories_;
  // Path as written (its directory's key, NUL, last name) -> the spelling on
  // disk it resolved to or was made in, where the two differ.
  mutable std::map<std::string, std::filesystem::path> spellings_;
  std::unique_ptr<NameCache> names_;
};

}  // namespace km2
