/*
 * Wraps a file system so that its calls are noted as a list of Op values, which can later be
 * repeated as plain system calls. RecordingFileSystem notes calls that take a path and hands out a
 * RecordingFile for each file it opens; both append to the one ops_ vector of the FileWork, so the
 * list keeps the order across files. The FileWork must therefore outlive the recorder and its
 * files. Replay changes the disk as the run did, so the directory has to be back in its earlier
 * state first.
 */
#include "bench/file_work.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <stdexcept>

namespace km2::bench {

// One recorded call; its kind decides which fields count. Calls on an open file carry the id that
// its Open received, and calls on a path leave file at 0. Writes keep a copy of their bytes, while
// a read needs only offset and length.
struct FileWork::Op {
  enum Kind {
    Open,
    Read,
    Write,
    Append,
    Size,
    Truncate,
    Reserve,
    Sync,
    Close,
    Stat,
    Remove,
    Rename,
    Mkdir,
    List,
    SyncDir,
    Replace
  };
  Op(Kind k, int f = 0, std::string p = {}, std::string p2 = {}, OpenMode m = OpenMode::Input,
     Share s = Share::DenyNone, std::uint64_t off = 0, std::uint64_t len = 0, std::string d = {})
      : kind(k),
        file(f),
        path(std::move(p)),
        path2(std::move(p2)),
        mode(m),
        share(s),
        offset(off),
        length(len),
        data(std::move(d)) {}
  Kind kind;
  int file;
  std::string path;
  std::string path2;
  OpenMode mode;
  Share share;
  std::uint64_t offset;
  std::uint64_t length;
  std::string data;
};

using Op = FileWork::Op;

// What DiskFileSystem does to replace a file: a temporary file, synced, renamed.
void replaceOnDisk(const std::string& path, std::string_view content) {
  // The temporary file lies beside the target, hence on the same file system, so the rename swaps
  // the content in one step. The fsync comes before it so that the new name does not point to
  // unwritten data.
  const std::string temp = path + ".km2tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) throw std::runtime_error("cannot write " + temp);
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  fsync(fd);
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot replace " + path);
}

// Notes each call under the file's id before forwarding it to the wrapped file. The destructor
// records the Close, so the list shows when the run let go of the file, and with it the lock that
// replay holds on its descriptor.
class RecordingFile : public FileImplWrapper {
 public:
  RecordingFile(FileWork& work, File target, int id) : FileImplWrapper(std::move(target)), work_(work), id_(id) {}
  ~RecordingFile() override { work_.ops_.push_back({Op::Close, id_}); }
  std::uint64_t size() const override {
    work_.ops_.push_back({Op::Size, id_});
    return FileImplWrapper::size();
  }
  std::size_t readAt(std::uint64_t offset, Bytes buffer) const override {
    // The length asked for is noted, not the count returned, so a read that stops short at the end
    // of the file is repeated with the same request.
    work_.ops_.push_back({Op::Read, id_, {}, {}, {}, {}, offset, buffer.size()});
    return FileImplWrapper::readAt(offset, buffer);
  }
  void writeAt(std::uint64_t offset, ConstBytes data) override {
    work_.ops_.push_back({Op::Write, id_, {}, {}, {}, {}, offset, data.size(), asString(data)});
    FileImplWrapper::writeAt(offset, data);
  }
  void append(ConstBytes data) override {
    work_.ops_.push_back({Op::Append, id_, {}, {}, {}, {}, 0, data.size(), asString(data)});
    FileImplWrapper::append(data);
  }
  void truncate(std::uint64_t length) override {
    work_.ops_.push_back({Op::Truncate, id_, {}, {}, {}, {}, 0, length});
    FileImplWrapper::truncate(length);
  }
  void reserve(std::uint64_t length) override {
    work_.ops_.push_back({Op::Reserve, id_, {}, {}, {}, {}, 0, length});
    FileImplWrapper::reserve(length);
  }
  void sync() override {
    work_.ops_.push_back({Op::Sync, id_});
    FileImplWrapper::sync();
  }

 private:
  static std::string asString(ConstBytes data) { return {reinterpret_cast<const char*>(data.data()), data.size()}; }
  FileWork& work_;
  int id_;
};

// Records each call, then forwards it.
class RecordingFileSystem : public FileSystemWrapper {
 public:
  RecordingFileSystem(FileWork& work, FileSystem& target) : FileSystemWrapper(target), work_(work) {}

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) override {
    return record(FileSystemWrapper::open(dosPath, mode, share, newCase), mode, share);
  }
  std::optional<File> openIfExists(std::string_view dosPath, OpenMode mode, Share share) override {
    std::optional<File> file = FileSystemWrapper::openIfExists(dosPath, mode, share);
    // A missing file has no handle to follow, so the failed attempt is kept as a lookup of the
    // path. Replaying it as an Open could create the file or fail.
    if (!file) {
      stat(dosPath);
      return std::nullopt;
    }
    return record(std::move(*file), mode, share);
  }
  bool exists(std::string_view dosPath) const override {
    stat(dosPath);
    return FileSystemWrapper::exists(dosPath);
  }
  bool isDirectory(std::string_view dosPath) const override {
    stat(dosPath);
    return FileSystemWrapper::isDirectory(dosPath);
  }
  void remove(std::string_view dosPath) override {
    work_.ops_.push_back({Op::Remove, 0, resolve(dosPath).string()});
    FileSystemWrapper::remove(dosPath);
  }
  void removeIfExists(std::string_view dosPath) override {
    work_.ops_.push_back({Op::Remove, 0, resolve(dosPath).string()});
    FileSystemWrapper::removeIfExists(dosPath);
  }
  void rename(std::string_view from, std::string_view to) override {
    // Both names are resolved before the call is forwarded, while the source is still under its
    // old name.
    work_.ops_.push_back({Op::Rename, 0, resolve(from).string(), resolve(to, NewNameCase::Keep).string()});
    FileSystemWrapper::rename(from, to);
  }
  bool renameNoReplace(std::string_view from, std::string_view to) override {
    work_.ops_.push_back({Op::Rename, 0, resolve(from).string(), resolve(to, NewNameCase::Keep).string()});
    return FileSystemWrapper::renameNoReplace(from, to);
  }
  void makeDirectory(std::string_view dosPath) override {
    work_.ops_.push_back({Op::Mkdir, 0, resolve(dosPath).string()});
    FileSystemWrapper::makeDirectory(dosPath);
  }
  std::vector<std::string> listDirectory(std::string_view dosPath) const override {
    work_.ops_.push_back({Op::List, 0, resolve(dosPath).string()});
    return FileSystemWrapper::listDirectory(dosPath);
  }
  void syncDirectory(std::string_view dosPath) override {
    work_.ops_.push_back({Op::SyncDir, 0, resolve(dosPath).string()});
    FileSystemWrapper::syncDirectory(dosPath);
  }

 protected:
  void replaceHeldFile(const File& guard, std::string_view content, Durability durability) override {
    // The content is copied because the view belongs to the caller, while the replay happens long
    // after this call.
    work_.ops_.push_back({Op::Replace, 0, guard.hostPath().string(), {}, {}, {}, 0, 0, std::string(content)});
    FileSystemWrapper::replaceHeldFile(guard, content, durability);
  }

 private:
  void stat(std::string_view dosPath) const { work_.ops_.push_back({Op::Stat, 0, resolve(dosPath).string()}); }
  // Runs after the open has succeeded, because the host path is taken from the opened file. Ids
  // start at 1 and are not reused: opening the same path twice gives two ids, so overlapping
  // handles stay apart. The path must be copied before file is moved into the wrapper.
  File record(File file, OpenMode mode, Share share) {
    const int id = ++work_.files_;
    const std::filesystem::path path = file.hostPath();
    work_.ops_.push_back({Op::Open, id, path.string(), {}, mode, share});
    return File(std::make_unique<RecordingFile>(work_, std::move(file), id), path);
  }
  FileWork& work_;
};

// Defined here because the header only declares Op, and destroying the vector needs the complete
// type.
FileWork::FileWork() = default;
FileWork::~FileWork() = default;

std::unique_ptr<FileSystem> FileWork::recorder(FileSystem& inner) {
  return std::make_unique<RecordingFileSystem>(*this, inner);
}

std::size_t FileWork::calls() const { return ops_.size(); }

// Follows each Read back to its path through the latest Open with that id. Uniqueness goes by
// path, not by id: if ids 1 and 3 are both a.dat and id 2 is b.dat, reads of 1, 2, 3 give a.dat,
// b.dat. The stored pointers stay valid because ops_ does not change during the loop.
std::vector<std::string> FileWork::filesRead() const {
  std::map<int, const std::string*> openPaths;
  std::set<std::string> seen;
  std::vector<std::string> paths;
  for (const Op& op : ops_) {
    if (op.kind == Op::Open) openPaths[op.file] = &op.path;
    if (op.kind == Op::Read && seen.insert(*openPaths.at(op.file)).second) paths.push_back(*openPaths.at(op.file));
  }
  return paths;
}

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("replay: " + what);
}

// Locks the whole file, since a start and length of zero reach to its end. The lock belongs to the
// open file description, so closing another descriptor of the same file does not drop it, as it
// would with a classic process lock. F_OFD_SETLK does not wait: a conflicting lock fails the
// replay at once.
void lock(int fd, bool write) {
  struct flock fl {};
  fl.l_type = write ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  check(fcntl(fd, F_OFD_SETLK, &fl) == 0, "lock");
}

}  // namespace

void FileWork::replay() const {
  std::map<int, int> fds;
  std::vector<char> buffer;
  for (const Op& op : ops_) {
    switch (op.kind) {
      case Op::Open: {
        // Any share mode other than DenyNone takes a write lock, and the kernel grants that only
        // on a descriptor open for writing. An Input file with such a share is therefore opened
        // O_RDWR.
        const bool writeLock = op.share != Share::DenyNone;
        int flags = (op.mode == OpenMode::Input && !writeLock ? O_RDONLY : O_RDWR) | O_CLOEXEC;
        if (op.mode != OpenMode::Input) flags |= O_CREAT;
        if (op.mode == OpenMode::Append) flags |= O_APPEND;
        const int fd = ::open(op.path.c_str(), flags, 0664);
        check(fd >= 0, "open " + op.path);
        struct stat st {};
        fstat(fd, &st);
        lock(fd, writeLock);
        // Truncating only after the lock is held, rather than with O_TRUNC at the open, leaves the
        // content alone while someone else has the file locked.
        if (op.mode == OpenMode::Output) check(ftruncate(fd, 0) == 0, "truncate");
        fds[op.file] = fd;
        break;
      }
      case Op::Read:
        buffer.resize(op.length);
        check(pread(fds.at(op.file), buffer.data(), op.length, static_cast<off_t>(op.offset)) >= 0, "read");
        break;
      case Op::Write:
        check(pwrite(fds.at(op.file), op.data.data(), op.data.size(), static_cast<off_t>(op.offset)) >= 0, "write");
        break;
      case Op::Append: {
        const int fd = fds.at(op.file);
        // Only files opened in Append mode have O_APPEND. For others the end is looked up and
        // written to by offset, which leaves the file position unmoved.
        if ((fcntl(fd, F_GETFL) & O_APPEND) != 0) {
          check(::write(fd, op.data.data(), op.data.size()) >= 0, "append");
        } else {
          struct stat st {};
          fstat(fd, &st);
          check(pwrite(fd, op.data.data(), op.data.size(), st.st_size) >= 0, "append");
        }
        break;
      }
      case Op::Size: {
        struct stat st {};
        fstat(fds.at(op.file), &st);
        break;
      }
      case Op::Truncate:
        check(ftruncate(fds.at(op.file), static_cast<off_t>(op.length)) == 0, "truncate");
        break;
      case Op::Reserve:
        // posix_fallocate rejects a length of zero, so that case is skipped. It returns its error
        // number directly instead of setting errno.
        check(op.length == 0 || posix_fallocate(fds.at(op.file), 0, static_cast<off_t>(op.length)) == 0, "reserve");
        break;
      case Op::Sync:
        check(fsync(fds.at(op.file)) == 0, "sync");
        break;
      case Op::Close:
        ::close(fds.at(op.file));
        fds.erase(op.file);
        break;
      // The result is ignored because the recorded lookup may itself have been for a name that
      // does not exist.
      case Op::Stat: {
        struct stat st {};
        ::stat(op.path.c_str(), &st);
        break;
      }
      // A recorded removeIfExists may have found nothing, so a failed unlink does not stop the
      // replay.
      case Op::Remove:
        ::unlink(op.path.c_str());
        break;
      case Op::Rename:
        ::rename(op.path.c_str(), op.path2.c_str());
        break;
      case Op::Mkdir:
        ::mkdir(op.path.c_str(), 0775);
        break;
      case Op::List: {
        DIR* dir = ::opendir(op.path.c_str());
        check(dir != nullptr, "list " + op.path);
        while (::readdir(dir) != nullptr) {
        }
        ::closedir(dir);
        break;
      }
      case Op::SyncDir: {
        const int fd = ::open(op.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(fd >= 0 && fsync(fd) == 0, "sync " + op.path);
        ::close(fd);
        break;
      }
      case Op::Replace:
        replaceOnDisk(op.path, op.data);
        break;
    }
  }
}

}  // namespace km2::bench
