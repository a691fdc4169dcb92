// Files by DOS-style path, with DOS sharing modes emulated by whole-file
// open-file-description locks. A shared open takes a read lock; every other
// sharing mode takes a write lock. A lock held by another process is waited
// for, one second at a time, for as long as it lasts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coding.h"
#include "platform/dos_path.h"

namespace km2 {

enum class OpenMode {
  Input,   // read an existing file; missing is error 53 (or 76 for its directory)
  Output,  // create or truncate, then write
  Append,  // create when missing, write at the end (O_APPEND: writeAt appends too)
  Binary,  // read and write at any offset; created empty when missing
};

enum class Share {
  DenyNone,   // "shared": others may read and write
  DenyWrite,  // others may not write
  DenyRead,   // others may not read
  Exclusive,  // others may neither read nor write
  Default,    // the platform's compatibility mode: exclusive towards others
};

class LockRegistry;

class File {
 public:
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  std::uint64_t size() const;
  // Reads up to buffer.size() bytes at offset; fewer at the end of the file.
  std::size_t readAt(std::uint64_t offset, Bytes buffer) const;
  void writeAt(std::uint64_t offset, ConstBytes data);
  // On a file opened for appending, the system puts each write at the end of
  // the file as it is then, so that other appenders' lines are never
  // overwritten; on any other file the data goes at the current size.
  void append(ConstBytes data);
  void append(std::string_view data) { append(asBytes(data)); }
  std::string readAll() const;
  void truncate(std::uint64_t length);
  void close();
  const std::filesystem::path& hostPath() const { return path_; }

 private:
  friend class FileSystem;
  File(int fd, std::filesystem::path path, std::shared_ptr<LockRegistry> registry, bool writeLock,
       bool appendMode = false);
  int fd_ = -1;
  std::filesystem::path path_;
  std::shared_ptr<LockRegistry> registry_;
  bool writeLock_ = false;
  bool appendMode_ = false;
};

class FileSystem {
 public:
  // Called once per open that has to wait for another process's lock.
  using WaitNotice = std::function<void(const std::string& hostPath)>;
  using Sleeper = std::function<void()>;

  explicit FileSystem(std::filesystem::path currentDir, WaitNotice onWait = {}, Sleeper sleepOneSecond = {});

  const std::filesystem::path& currentDir() const { return currentDir_; }
  std::filesystem::path resolve(std::string_view dosPath, NewNameCase newCase = NewNameCase::Lower) const;

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower);
  // The optional-file protocol: a missing file is no error, it is absent.
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share);

  bool exists(std::string_view dosPath) const;
  bool isDirectory(std::string_view dosPath) const;
  void remove(std::string_view dosPath);
  void removeIfExists(std::string_view dosPath);
  void rename(std::string_view fromDosPath, std::string_view toDosPath);
  void makeDirectory(std::string_view dosPath);  // no error when it exists
  // Names of the plain files in a directory, sorted by name.
  std::vector<std::string> listDirectory(std::string_view dosPath) const;

  std::string readWholeFile(std::string_view dosPath, Share share = Share::DenyNone);
  // Replaces a file's whole content through a temporary file renamed into
  // place, holding the given lock on the old file meanwhile, so that a crash
  // never leaves it half written.
  void replaceFile(std::string_view dosPath, std::string_view content, Share share = Share::Exclusive);
  // As replaceFile, with the new content made from the old file (empty when
  // missing) while its lock is held, so that no other writer comes between.
  void rewriteFile(std::string_view dosPath, const std::function<std::string(const File& old)>& makeContent,
                   Share share = Share::Exclusive);

 private:
  File openResolved(const std::filesystem::path& path, OpenMode mode, Share share, bool mustExist);
  void replaceHeldFile(const File& guard, std::string_view content);
  std::filesystem::path currentDir_;
  WaitNotice onWait_;
  Sleeper sleepOneSecond_;
  std::shared_ptr<LockRegistry> registry_;
};

}  // namespace km2
