// A file system in memory: directories, files with case-insensitive names,
// the sharing-mode locks and the error numbers of the disk. Several
// MemoryFileSystem objects on one MemoryStore are several processes: a lock
// that one holds makes the others wait, as the game on another node would.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace km2 {

class MemoryStore {
 public:
  struct Held {
    int readers = 0;
    int writers = 0;
  };
  struct Node {
    bool directory = false;
    std::string data;
    // Lower-case name -> (name as created, node).
    std::map<std::string, std::pair<std::string, std::shared_ptr<Node>>> entries;
    std::map<int, Held> locks;  // by process
  };

  MemoryStore();
  // Another store with the same directories and files, and no open files.
  std::shared_ptr<MemoryStore> copy() const;
  const std::shared_ptr<Node>& root() const { return root_; }
  int newProcess() { return ++processes_; }

 private:
  std::shared_ptr<Node> root_;
  int processes_ = 0;
};

class MemoryFileSystem : public FileSystem {
 public:
  // A process of its own on a new store; currentDir and its parents are made.
  explicit MemoryFileSystem(std::filesystem::path currentDir, WaitNotice onWait = {}, Sleeper sleepOneSecond = {});
  // Another process on an existing store.
  MemoryFileSystem(std::shared_ptr<MemoryStore> store, std::filesystem::path currentDir, WaitNotice onWait = {},
                   Sleeper sleepOneSecond = {});

  const std::shared_ptr<MemoryStore>& store() const { return store_; }

  const std::filesystem::path& currentDir() const override { return currentDir_; }
  std::filesystem::path resolve(std::string_view dosPath, NewNameCase newCase = NewNameCase::Lower) const override;

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower) override;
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
  // Nothing survives here but the process: syncing only checks the directory.
  void syncDirectory(std::string_view dosPath) override;
  // Every open of a file here holds a lock of its process.
  bool mayBeOpen(std::string_view dosPath) const override;

  // The file or directory a path names, null when there is none: for a
  // decorator that follows a file through renames (the fault injector).
  std::shared_ptr<MemoryStore::Node> nodeAt(std::string_view dosPath) const;

  // Every plain file below a directory, by its path relative to it ("ibbs/x.net").
  std::vector<std::string> filesBelow(std::string_view dosPath) const;
  // The same for the directories ("ibbs", "maps/old").
  std::vector<std::string> directoriesBelow(std::string_view dosPath) const;
  // A file, or a directory with everything in it, as the sysop deletes it;
  // nothing when it is missing.
  void removeTree(std::string_view dosPath);

 protected:
  void replaceHeldFile(const File& guard, std::string_view content, Durability durability) override;

 private:
  using NodePtr = std::shared_ptr<MemoryStore::Node>;
  struct Place {
    NodePtr parent;    // the directory that holds (or would hold) the entry; null when missing
    std::string name;  // the entry's name in it
    NodePtr node;      // null when there is no entry
    std::filesystem::path path;
  };
  Place locate(const std::filesystem::path& hostPath) const;
  Place place(std::string_view dosPath, NewNameCase newCase = NewNameCase::Lower) const;
  [[noreturn]] void failMissing(const Place& p) const;
  std::optional<File> tryOpen(const Place& p, OpenMode mode, bool writeLock);

  std::shared_ptr<MemoryStore> store_;
  int process_;
  std::filesystem::path currentDir_;
  std::vector<std::string> currentParts_;  // currentDir_ split, for relative paths
};

}  // namespace km2
