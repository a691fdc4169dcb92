// Files by DOS-style path, with DOS sharing modes emulated as whole-file
// locks: a shared open takes a read lock, every other sharing mode a write
// lock. A lock held by another process is waited for, one second at a time,
// for as long as it lasts or up to a limit; a conflict with a lock of this
// program is error 70.
//
// FileSystem is the interface the tools work through; DiskFileSystem
// (disk_file_system.h) is the host's, MemoryFileSystem (memory_file_system.h)
// keeps everything in memory with the same names, locks and error numbers.
// FileSystemWrapper forwards every call to another file system, so that a
// decorator (a recorder, a fault injector) overrides only what it changes.
//
// What survives, and what is atomic:
// - Every write is seen at once by every other open of the file, in this
//   process and in others (the game on another node), and survives the
//   death of the process at once.
// - Only a sync promises anything across a power cut. File::sync makes the
//   file's content as it is now survive one, but not its name;
//   syncDirectory makes the names in one directory survive one as they are
//   now: files created, renamed into or out of it, removed, and directories
//   made in it. Whatever was not synced may survive or vanish, each write on
//   its own, file by file and sector by sector: one file's later write may
//   survive while another's earlier one is lost, a sector may be found torn,
//   a file longer than its data (the rest zeros) or shorter than written. A
//   sync of one file may make unsynced writes of others survive (a whole
//   file system synced at once), so no order of unsynced writes can be
//   relied on: what must be kept before something else is written is synced
//   first.
// - A wrapper may hold writes back (the write capture, a buffer) until it is
//   flushed, applied or synced; until then, no other open sees them.
// - replaceFile and rewriteFile write the new content to a temporary file
//   beside the old one, sync it, then rename it over the old name: a reader,
//   a killed run and a power cut find either the whole old content or the
//   whole new content, never a mix; after a power cut, the new one only once
//   the directory is synced. The new file keeps the old one's mode, and
//   its owner and group as far as the host lets this run give them; a name
//   that is a symbolic link stays one, and the file it leads to is replaced.
// - rename is atomic: the target names the old file or the renamed one,
//   never nothing. renameNoReplace is too, and never takes a name that
//   another program gave a file, not even one given a moment before (a
//   tosser's message). Nothing else is: remove and makeDirectory take effect at
//   once, and a write cut short by a power cut may be found in part.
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

// Every file written whole before it takes its name (a whole-file rewrite, a
// packet, a message, a commit list) is first written at its name with this
// suffix; a run deletes those a dead run left.
inline constexpr std::string_view kTemporarySuffix = ".km2tmp";
inline std::string temporaryPath(std::string_view path) { return std::string(path) + std::string(kTemporarySuffix); }

// How long a run of the tools waits for a lock that another program holds,
// unless KM2_LOCK_WAIT says otherwise.
inline constexpr int kDefaultLockWaitSeconds = 3600;

// Which file of its file system a file is (on the disk, its device and
// inode): a file held open for long is told by it from another that took
// its name since, or from none.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class OpenMode {
  Input,   // read an existing file; missing is error 53 (or 76 for its directory)
  Output,  // create or truncate, then write
  Append,  // create when missing, write at the end (writeAt appends too)
  Binary,  // read and write at any offset; created empty when missing
};

enum class Share {
  DenyNone,   // "shared": others may read and write
  DenyWrite,  // others may not write
  DenyRead,   // others may not read
  Exclusive,  // others may neither read nor write
  Default,    // the platform's compatibility mode: exclusive towards others
};

// One open file of an implementation; destroying it closes the file and
// releases its lock.
// A file's bytes mapped into memory to be read; the mapping goes with this
// object. A file that another process cuts short while it is mapped ends
// this process where it reads past the new end, as a kill would.
class MappedBytes {
 public:
  virtual ~MappedBytes() = default;
  virtual ConstBytes bytes() const = 0;
};

class FileImpl {
 public:
  virtual ~FileImpl() = default;
  virtual std::uint64_t size() const = 0;
  virtual std::size_t readAt(std::uint64_t offset, Bytes buffer) const = 0;
  virtual void writeAt(std::uint64_t offset, ConstBytes data) = 0;
  virtual void append(ConstBytes data) = 0;
  virtual void truncate(std::uint64_t length) = 0;
  // Makes the file at least length bytes long with every byte of it stored,
  // so that a full disk fails here and not in a later write; bytes past the
  // old end read as zeros. This one writes the zeros.
  virtual void reserve(std::uint64_t length);
  // Writes at offset at most length bytes of source from sourceOffset (fewer
  // only where the source ends) and returns how many. A file of the host's
  // may copy them within its file system, never through this process; this
  // one reads and writes them in pieces.
  virtual std::uint64_t copyFrom(const FileImpl& source, std::uint64_t sourceOffset, std::uint64_t length,
                                 std::uint64_t offset);
  // The file whose content this one's reads return unchanged, so that a copy
  // may read it past the wrappers in between; a wrapper that may change or
  // watch what is read is its own.
  virtual const FileImpl& readSource() const { return *this; }
  // Writes what a wrapper holds back; files of the systems hold nothing.
  virtual void flush() {}
  // The content as it is now survives a power cut (see the top of this file).
  virtual void sync() = 0;
  // Starts writing the content back without waiting for it, so that the
  // syncs of many files overlap; only sync() promises anything.
  virtual void startSync() {}
  // The same for the bytes from offset on, length of them: the part of a
  // growing file that is written by now.
  virtual void startSyncRange(std::uint64_t /*offset*/, std::uint64_t /*length*/) {}
  // Everything of the file system this file is on (every file's content,
  // every directory's names) survives a power cut as it is now: one call in
  // place of a sync of each of many files. This one syncs the file alone.
  virtual void syncFileSystem() { sync(); }
  // The same number for files of the same file system.
  virtual std::uint64_t fileSystemId() const { return 0; }
  // The file of its file system this is; a stand-in that is none has none.
  virtual std::optional<FileIdentity> identity() const { return std::nullopt; }
  // The whole content mapped to be read, for a large file read through more
  // than once, which then costs no copies; none where this file cannot be
  // mapped, and it is read as any other.
  virtual std::unique_ptr<MappedBytes> mapToRead() const { return nullptr; }
};

class File {
 public:
  File(std::unique_ptr<FileImpl> impl, std::filesystem::path hostPath);
  File(File&&) noexcept = default;
  File& operator=(File&&) noexcept = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() = default;

  std::uint64_t size() const { return impl().size(); }
  // Reads up to buffer.size() bytes at offset; fewer at the end of the file.
  std::size_t readAt(std::uint64_t offset, Bytes buffer) const { return impl().readAt(offset, buffer); }
  void writeAt(std::uint64_t offset, ConstBytes data) { impl().writeAt(offset, data); }
  // On a file opened for appending, each write goes at the end of the file
  // as it is then, so that other appenders' lines are never overwritten; on
  // any other file the data goes at the current size.
  void append(ConstBytes data) { impl().append(data); }
  void append(std::string_view data) { append(asBytes(data)); }
  std::string readAll() const;
  void truncate(std::uint64_t length) { impl().truncate(length); }
  // A full disk is error 61 here, and the file keeps the size it had.
  void reserve(std::uint64_t length) { impl().reserve(length); }
  std::uint64_t copyFrom(const File& source, std::uint64_t sourceOffset, std::uint64_t length, std::uint64_t offset) {
    return impl().copyFrom(source.impl(), sourceOffset, length, offset);
  }
  void flush() { impl().flush(); }
  // What was written survives a power cut; the file's name needs its
  // directory synced (FileSystem::syncDirectory).
  void sync() { impl().sync(); }
  void startSync() { impl().startSync(); }
  void startSyncRange(std::uint64_t offset, std::uint64_t length) { impl().startSyncRange(offset, length); }
  void syncFileSystem() { impl().syncFileSystem(); }
  std::uint64_t fileSystemId() const { return impl().fileSystemId(); }
  std::optional<FileIdentity> identity() const { return impl().identity(); }
  // Past the wrappers whose reads return the file's bytes unchanged.
  std::unique_ptr<MappedBytes> mapToRead() const { return impl().readSource().mapToRead(); }
  void close() { impl_.reset(); }
  bool isOpen() const { return impl_ != nullptr; }
  const std::filesystem::path& hostPath() const { return path_; }
  // The implementation object, for wrappers that add to what a file does.
  FileImpl* implementation() const { return impl_.get(); }
  // Puts a wrapper around the implementation (it receives the old one).
  void wrap(const std::function<std::unique_ptr<FileImpl>(std::unique_ptr<FileImpl>)>& makeWrapper);

 private:
  FileImpl& impl() const;
  std::unique_ptr<FileImpl> impl_;
  std::filesystem::path path_;
};

// Whether a whole-file replacement must survive a power cut.
enum class Durability { Synced, Rebuilt };

class FileSystem {
 public:
  // Called once per open that has to wait for another process's lock.
  using WaitNotice = std::function<void(const std::string& hostPath)>;
  using Sleeper = std::function<void()>;

  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  virtual const std::filesystem::path& currentDir() const = 0;
  virtual std::filesystem::path resolve(std::string_view dosPath, NewNameCase newCase = NewNameCase::Lower) const = 0;

  virtual File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower) = 0;
  // The whole-run lock: an exclusive open that always takes its lock, also
  // where the game files are opened without locks.
  virtual File openRunLock(std::string_view dosPath) { return open(dosPath, OpenMode::Binary, Share::Exclusive); }
  // The optional-file protocol: a missing file is no error, it is absent.
  virtual std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) = 0;

  virtual bool exists(std::string_view dosPath) const = 0;
  // The plain file a path names now, through symbolic links as an open
  // goes; nullopt when it names none.
  virtual std::optional<FileIdentity> identityOf(std::string_view dosPath) const = 0;
  virtual bool isDirectory(std::string_view dosPath) const = 0;
  virtual void remove(std::string_view dosPath) = 0;
  virtual void removeIfExists(std::string_view dosPath) = 0;
  virtual void rename(std::string_view fromDosPath, std::string_view toDosPath) = 0;
  // As rename, where the name toDosPath is free (in any case): false, and
  // nothing changed, where it names anything already.
  virtual bool renameNoReplace(std::string_view fromDosPath, std::string_view toDosPath) = 0;
  virtual void makeDirectory(std::string_view dosPath) = 0;  // no error when it exists
  // Names of the plain files in a directory, sorted by name.
  virtual std::vector<std::string> listDirectory(std::string_view dosPath) const = 0;
  // The names in a directory as they are now survive a power cut.
  virtual void syncDirectory(std::string_view dosPath) = 0;
  // Whether the name itself is a symbolic link (to anything, or to nothing).
  virtual bool isSymbolicLink(std::string_view /*dosPath*/) const { return false; }
  // False only when the file system knows that no open of the file exists
  // now, in this program or another: a file that only this program names
  // (renamed away from the game) can then gain no more writes. True when
  // some open may exist or when the host cannot tell.
  virtual bool mayBeOpen(std::string_view dosPath) const = 0;

  // What an open does while another process holds the lock it needs: whom
  // it tells, once per open, and how many seconds it waits at most before it
  // fails with error 70 (none: for as long as the lock lasts).
  struct LockWaits {
    WaitNotice onWait;
    std::optional<int> limitSeconds;
  };
  virtual LockWaits lockWaits() const { return {onWait_, waitLimit_}; }
  virtual void setLockWaits(LockWaits waits);

  std::string readWholeFile(std::string_view dosPath, Share share = Share::DenyNone);
  // A file that is only read, opened shared for reading alone, so that one
  // the run may not write (a km2.cfg made read-only) is read all the same;
  // a missing one is made empty, as the game's binary open makes it.
  File openToRead(std::string_view dosPath);
  // Replaces a file's whole content through a temporary file renamed into
  // place, holding the given lock on the old file meanwhile, so that a crash
  // never leaves it half written. A file that the next run makes again
  // anyway (Durability::Rebuilt) is not synced. A new file gets its name in
  // newCase.
  void replaceFile(std::string_view dosPath, std::string_view content, Share share = Share::Exclusive,
                   Durability durability = Durability::Synced, NewNameCase newCase = NewNameCase::Lower);
  // As replaceFile, with the new content made from the old file (empty when
  // missing) while its lock is held, so that no other writer comes between.
  void rewriteFile(std::string_view dosPath, const std::function<std::string(const File& old)>& makeContent,
                   Share share = Share::Exclusive);

 protected:
  FileSystem(WaitNotice onWait, Sleeper sleepOneSecond);
  friend class FileSystemWrapper;  // forwards replaceHeldFile

  // Opens through tryOpen until it takes its lock: a lock of another process
  // is waited for one second at a time, told once, up to the limit. tryOpen
  // throws error 70 itself for a conflict with a lock of this program.
  File openWaiting(const std::filesystem::path& shownPath, const std::function<std::optional<File>()>& tryOpen);

  // Writes content beside the file that guard holds and renames it over it.
  virtual void replaceHeldFile(const File& guard, std::string_view content, Durability durability) = 0;

 private:
  WaitNotice onWait_;
  Sleeper sleepOneSecond_;
  std::optional<int> waitLimit_;
};

// Forwards every call to target, replacing a whole file included.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : FileSystem({}, {}), target_(target) {}
  FileSystem& target() const { return target_; }

  const std::filesystem::path& currentDir() const override { return target_.currentDir(); }
  std::filesystem::path resolve(std::string_view dosPath, NewNameCase newCase = NewNameCase::Lower) const override {
    return target_.resolve(dosPath, newCase);
  }
  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase = NewNameCase::Lower) override {
    return target_.open(dosPath, mode, share, newCase);
  }
  File openRunLock(std::string_view dosPath) override { return target_.openRunLock(dosPath); }
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override {
    return target_.openIfExists(dosPath, mode, share);
  }
  bool exists(std::string_view dosPath) const override { return target_.exists(dosPath); }
  std::optional<FileIdentity> identityOf(std::string_view dosPath) const override {
    return target_.identityOf(dosPath);
  }
  bool isDirectory(std::string_view dosPath) const override { return target_.isDirectory(dosPath); }
  void remove(std::string_view dosPath) override { target_.remove(dosPath); }
  void removeIfExists(std::string_view dosPath) override { target_.removeIfExists(dosPath); }
  void rename(std::string_view fromDosPath, std::string_view toDosPath) override {
    target_.rename(fromDosPath, toDosPath);
  }
  bool renameNoReplace(std::string_view fromDosPath, std::string_view toDosPath) override {
    return target_.renameNoReplace(fromDosPath, toDosPath);
  }
  void makeDirectory(std::string_view dosPath) override { target_.makeDirectory(dosPath); }
  std::vector<std::string> listDirectory(std::string_view dosPath) const override {
    return target_.listDirectory(dosPath);
  }
  void syncDirectory(std::string_view dosPath) override { target_.syncDirectory(dosPath); }
  bool isSymbolicLink(std::string_view dosPath) const override { return target_.isSymbolicLink(dosPath); }
  LockWaits lockWaits() const override { return target_.lockWaits(); }
  void setLockWaits(LockWaits waits) override { target_.setLockWaits(std::move(waits)); }
  bool mayBeOpen(std::string_view dosPath) const override { return target_.mayBeOpen(dosPath); }

 protected:
  void replaceHeldFile(const File& guard, std::string_view content, Durability durability) override {
    target_.replaceHeldFile(guard, content, durability);
  }

 private:
  FileSystem& target_;
};

// Forwards every call to an open file of another file system; a copy into
// it goes through its writeAt, and it is the read source of none, so that a
// subclass sees every byte.
class FileImplWrapper : public FileImpl {
 public:
  explicit FileImplWrapper(File target) : target_(std::move(target)) {}
  std::uint64_t size() const override { return target_.size(); }
  std::size_t readAt(std::uint64_t offset, Bytes buffer) const override { return target_.readAt(offset, buffer); }
  void writeAt(std::uint64_t offset, ConstBytes data) override { target_.writeAt(offset, data); }
  void append(ConstBytes data) override { target_.append(data); }
  void truncate(std::uint64_t length) override { target_.truncate(length); }
  void reserve(std::uint64_t length) override { target_.reserve(length); }
  void flush() override { target_.flush(); }
  void sync() override { target_.sync(); }
  void startSync() override { target_.startSync(); }
  void startSyncRange(std::uint64_t offset, std::uint64_t length) override { target_.startSyncRange(offset, length); }
  void syncFileSystem() override { target_.syncFileSystem(); }
  std::uint64_t fileSystemId() const override { return target_.fileSystemId(); }
  std::optional<FileIdentity> identity() const override { return target_.identity(); }

 protected:
  const File& target() const { return target_; }

 private:
  File target_;
};

// Syncs every file: a few one by one, their writing back started all at
// once; many with one sync of each file system they are on, which keeps
// every directory's names too (then it returns true).
bool syncAll(std::vector<File>& files);

// The message of error 70 for an open that conflicts with this program's own.
[[noreturn]] void failSelfConflict(const std::filesystem::path& path);

}  // namespace km2
