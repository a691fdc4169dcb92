#include "platform/disk_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "platform/errors.h"

namespace km2 {
namespace fs = std::filesystem;

// The locks that this program holds itself. OFD locks conflict between two
// opens of one process as well; a conflict with ourselves would be waited for
// forever, so it is reported as a fault of the program instead.
class LockRegistry {
 public:
  struct Held {
    int readers = 0;
    int writers = 0;
  };
  using Key = std::pair<dev_t, ino_t>;

  void add(const Key& key, bool write) { (write ? held_[key].writers : held_[key].readers)++; }
  void release(const Key& key, bool write) {
    auto it = held_.find(key);
    if (it == held_.end()) return;
    (write ? it->second.writers : it->second.readers)--;
    if (it->second.readers <= 0 && it->second.writers <= 0) held_.erase(it);
  }
  bool conflicts(const Key& key, bool write) const {
    auto it = held_.find(key);
    if (it == held_.end()) return false;
    return it->second.writers > 0 || (write && it->second.readers > 0);
  }

 private:
  std::map<Key, Held> held_;
};

namespace {

bool isMissing(int err) { return err == ENOENT || err == ENOTDIR; }

[[noreturn]] void failOpen(const fs::path& path, int err) {
  int code = errorCodeFromErrno(err);
  if (err == ENOENT) {
    struct stat st {};
    code = ::stat(path.parent_path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kFileNotFound : kPathNotFound;
  }
  throw DosError(code, path, std::strerror(err));
}

[[noreturn]] void failIo(const fs::path& path) {
  const int err = errno;
  throw DosError(errorCodeFromErrno(err), path, std::strerror(err));
}

// A directory that cannot be read (an I/O error, not a missing directory)
// must not pass for one without the name: the name would resolve elsewhere.
void failUnlessMissing(const fs::path& path, int err) {
  if (!isMissing(err)) throw DosError(errorCodeFromErrno(err), path, std::strerror(err));
}

bool statOf(const fs::path& path, struct stat& st) {
  if (::stat(path.c_str(), &st) == 0) return true;
  failUnlessMissing(path, errno);
  return false;
}

// The entry of dir whose name is name as written or as it would be created;
// tried, if given, is a path that was just found missing.
bool findEntryAsSpelt(const fs::path& dir, const std::string& name, fs::path& found, const fs::path* tried = nullptr) {
  const std::string lower = toLowerAscii(name);
  struct stat st {};
  for (const std::string* spelling : {&name, &lower}) {
    if (spelling == &lower && lower == name) break;
    fs::path path = dir / *spelling;
    if ((tried == nullptr || path.native() != tried->native()) && statOf(path, st)) {
      found = std::move(path);
      return true;
    }
  }
  return false;
}

// The entry of dir whose name equals name ignoring case, by a listing;
// listed counts the names read. Of names that differ only in case the least
// is taken, as the name cache takes it, not the first the listing shows.
bool findEntryInListing(const fs::path& dir, const std::string& name, fs::path& found, std::size_t& listed) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) {
    failUnlessMissing(dir, errno);
    return false;
  }
  std::optional<std::string> least;
  while (const dirent* entry = ::readdir(listing)) {
    ++listed;
    if (equalsIgnoreCase(entry->d_name, name) && (!least || *least > entry->d_name)) least = entry->d_name;
  }
  ::closedir(listing);
  if (least) found = dir / *least;
  return least.has_value();
}

// The existing entry of dir whose name equals name ignoring case, if any:
// the name as written, then as it would be created, then a listing.
bool findEntryListing(const fs::path& dir, const std::string& name, fs::path& found) {
  std::size_t listed = 0;
  return findEntryAsSpelt(dir, name, found) || findEntryInListing(dir, name, found, listed);
}

// Only here does the kernel tell us of every change, whoever makes it; a
// network file system would not report the changes other machines make.
bool reportsEveryChange(long type) {
  switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The names of the directories this run lists often, kept up to date by
// inotify: a name that is missing in every case (every new file) would
// otherwise cost a listing of its directory, and the outbound and maps
// directories hold hundreds of files. A watch costs more than a few listings
// (its set-up, and the removal and close at the end), so a directory is
// watched only once its listings have cost about as much as its watch would.
// The watch is set before the listing, and changes are applied in order, so
// that whatever the order of a change and the listing, the set ends as the
// directory is. Without inotify, or on a file system whose other writers it
// cannot see, every miss lists again.
class NameCache {
 public:
  NameCache() = default;
  NameCache(const NameCache&) = delete;
  NameCache& operator=(const NameCache&) = delete;
  ~NameCache() { stop(); }

  // tried, if given, is a path that was just found missing.
  bool find(const fs::path& dir, const std::string& name, fs::path& found, const fs::path* tried) {
    const Names* names = watchedNames(dir);
    if (names == nullptr) {
      if (findEntryAsSpelt(dir, name, found, tried)) return true;
      std::size_t& listed = listed_[dir.native()];
      if (listed >= (notify_ >= 0 ? kNamesListedBeforeAnotherWatch : kNamesListedBeforeWatch)) names = watch(dir);
      if (names == nullptr) {
        listed += kListingOverheadInNames;
        return findEntryInListing(dir, name, found, listed);
      }
    }
    const std::string lower = toLowerAscii(name);
    const auto it = names->find(lower);
    if (it == names->end()) return false;
    const std::set<std::string>& spellings = it->second;
    found = dir / (spellings.contains(name) ? name : spellings.contains(lower) ? lower : *spellings.begin());
    return true;
  }

  // Whether dir is watched already and holds no name equal to name ignoring
  // case. A directory not watched yet is not listed for this. A name the
  // cache holds needs no look at the changes: the caller opens it as any
  // name not known missing, and a name removed meanwhile is found so there.
  bool knowsMissing(const fs::path& dir, const std::string& name) {
    if (notify_ < 0) return false;
    const std::string lower = toLowerAscii(name);
    const auto missingHere = [&] {
      const auto it = dirs_.find(dir.native());
      return it != dirs_.end() && !it->second.names.contains(lower);
    };
    if (!missingHere()) return false;
    takeChanges();
    return missingHere();
  }

 private:
  // Lower-case name -> the names on disk that are spelt so ignoring case.
  using Names = std::map<std::string, std::set<std::string>>;
  struct Watched {
    int watch = -1;
    Names names;
  };

  // The names of dir with every change made so far, if it is watched.
  const Names* watchedNames(const fs::path& dir) {
    if (notify_ < 0 || !dirs_.contains(dir.native())) return nullptr;
    takeChanges();
    if (notify_ < 0) return nullptr;
    const auto it = dirs_.find(dir.native());
    return it != dirs_.end() ? &it->second.names : nullptr;
  }

  const Names* watch(const fs::path& dir) {
    if (notify_ == kNotStarted) {
      notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (notify_ < 0) notify_ = kUnavailable;
    }
    if (notify_ < 0 || unwatchable_.contains(dir.native())) return nullptr;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      failUnlessMissing(dir, errno);
      return nullptr;
    }
    struct statfs sfs {};
    const int watch = fstatfs(fd, &sfs) == 0 && reportsEveryChange(static_cast<long>(sfs.f_type))
                          ? inotify_add_watch(notify_, dir.c_str(), kEvents)
                          : -1;
    DIR* listing = watch >= 0 ? fdopendir(fd) : nullptr;
    if (listing == nullptr) {
      ::close(fd);
      if (watch >= 0) forget(watch);
      unwatchable_.insert(dir.native());
      return nullptr;
    }
    Watched& w = dirs_[dir.native()];
    w.watch = watch;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") w.names[toLowerAscii(name)].emplace(name);
    }
    const int err = errno;
    ::closedir(listing);
    if (err != 0) {
      dirs_.erase(dir.native());
      forget(watch);
      failUnlessMissing(dir, err);
      return nullptr;
    }
    paths_[watch].push_back(dir.native());
    return &w.names;
  }

  void takeChanges() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(notify_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      // A read with room left for one more event took every event queued:
      // one more read would only say that none has come since.
      const bool tookAll = static_cast<std::size_t>(n) <= sizeof buffer - (sizeof(inotify_event) + NAME_MAX + 1);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          // Changes were lost: start again from fresh listings.
          stop();
          notify_ = kNotStarted;
          return;
        }
        apply(*event);
      }
      if (tookAll) return;
    }
  }

  void apply(const inotify_event& event) {
    const auto paths = paths_.find(event.wd);
    if (paths == paths_.end()) return;
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
      forget(event.wd);
      return;
    }
    if (event.len == 0) return;
    const std::string name(event.name);
    const std::string lower = toLowerAscii(name);
    for (const std::string& path : paths->second) {
      Names& names = dirs_[path].names;
      if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
        names[lower].insert(name);
      } else if (const auto it = names.find(lower); it != names.end()) {
        it->second.erase(name);
        if (it->second.empty()) names.erase(it);
      }
    }
  }

  // The directory went away or was moved: its path is looked into afresh.
  void forget(int watch) {
    if (const auto it = paths_.find(watch); it != paths_.end()) {
      for (const std::string& path : it->second) dirs_.erase(path);
      paths_.erase(it);
    }
    inotify_rm_watch(notify_, watch);
  }

  void stop() {
    // A close that finds watches left waits for the kernel to let them go,
    // up to 15 ms; removed first, they cost some 20 us each and the close
    // 0.1 ms.
    for (const auto& [watch, paths] : paths_) inotify_rm_watch(notify_, watch);
    if (notify_ >= 0) ::close(notify_);
    notify_ = kUnavailable;
    dirs_.clear();
    paths_.clear();
    unwatchable_.clear();
  }

  static constexpr int kNotStarted = -2;
  static constexpr int kUnavailable = -1;
  static constexpr std::uint32_t kEvents =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  // A listing costs some 5 us and 0.17 us a name; the first watch some
  // 0.2 ms with the start and close of inotify, each further one 30 us.
  static constexpr std::size_t kListingOverheadInNames = 30;
  static constexpr std::size_t kNamesListedBeforeWatch = 1000;
  static constexpr std::size_t kNamesListedBeforeAnotherWatch = 150;
  int notify_ = kNotStarted;
  std::map<std::string, std::size_t> listed_;  // directory path -> names its listings read
  std::map<std::string, Watched> dirs_;
  std::map<int, std::vector<std::string>> paths_;  // watch -> directory paths it stands for
  std::set<std::string> unwatchable_;
};

namespace {

enum class LockResult { Taken, Conflict, Failed };

LockResult tryLock(int fd, bool write) {
  struct flock fl {};
  fl.l_type = write ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EACCES) ? LockResult::Conflict : LockResult::Failed;
  }
  return LockResult::Taken;
}

// Why a lock could not be taken, and, where the file system takes none at
// all (a network share without its lock service), what to do about it.
std::string lockFailure(int err, bool runLock) {
  const std::string cause = std::strerror(err);
  if (err != ENOLCK && err != EOPNOTSUPP && err != ENOSYS && err != EINVAL) return cause;
  if (runLock) {
    return cause +
           " - this file system takes no locks, not even the one that keeps two runs apart: put the game "
           "directory on one that does (on NFS, with its lock service running)";
  }
  return cause +
         " - this file system takes no locks: where the game takes none there either, set "
         "KM2_FILE_LOCKS=run-only (see km2tools(1))";
}

// Whether path still leads to the file held: a name that cannot be looked
// at for another cause than a missing file is taken to.
bool stillNamedBy(const fs::path& path, const struct stat& held) {
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return !isMissing(errno);
  return now.st_dev == held.st_dev && now.st_ino == held.st_ino;
}

void writeAll(int fd, const fs::path& path, std::uint64_t offset, ConstBytes data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      failIo(path);
    }
    done += static_cast<std::size_t>(n);
  }
}

class DiskMapping : public MappedBytes {
 public:
  DiskMapping(void* at, std::size_t length) : at_(at), length_(length) {}
  DiskMapping(const DiskMapping&) = delete;
  DiskMapping& operator=(const DiskMapping&) = delete;
  ~DiskMapping() override { ::munmap(at_, length_); }
  ConstBytes bytes() const override { return {static_cast<const std::uint8_t*>(at_), length_}; }

 private:
  void* at_;
  std::size_t length_;
};

class DiskFile : public FileImpl {
 public:
  // sizeAtOpen is the size that the open saw once it held its lock;
  // keepsSize says that no one else may change the file meanwhile.
  DiskFile(int fd, fs::path path, std::shared_ptr<LockRegistry> registry, LockRegistry::Key key, bool writeLock,
           bool appendMode, std::uint64_t sizeAtOpen, bool keepsSize, std::shared_ptr<std::uint64_t> writes)
      : fd_(fd),
        path_(std::move(path)),
        registry_(std::move(registry)),
        key_(key),
        writeLock_(writeLock),
        appendMode_(appendMode),
        keepsSize_(keepsSize),
        knownSize_(sizeAtOpen),
        writes_(std::move(writes)),
        writesAtOpen_(*writes_) {}
  // registry is empty for a file opened without a lock.
  ~DiskFile() override {
    if (registry_) registry_->release(key_, writeLock_);
    ::close(fd_);
  }

  std::uint64_t size() const override {
    if (knownSize_ && (keepsSize_ || *writes_ == writesAtOpen_)) {
      const std::uint64_t size = *knownSize_;
      if (!keepsSize_) knownSize_.reset();
      return size;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0) failIo(path_);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (keepsSize_) knownSize_ = size;
    return size;
  }

  // Every page mapped at once, so that reading them takes no fault each.
  std::unique_ptr<MappedBytes> mapToRead() const override {
    const std::uint64_t length = size();
    if (length == 0 || length > SIZE_MAX) return nullptr;
    void* at = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, 0);
    if (at == MAP_FAILED) return nullptr;
    return std::make_unique<DiskMapping>(at, static_cast<std::size_t>(length));
  }

  std::size_t readAt(std::uint64_t offset, Bytes buffer) const override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        failIo(path_);
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  void writeAt(std::uint64_t offset, ConstBytes data) override {
    const std::optional<std::uint64_t> before = forgetSize();
    writeAll(fd_, path_, offset, data);
    if (keepsSize_ && before) knownSize_ = data.empty() ? *before : std::max(*before, offset + data.size());
  }

  void append(ConstBytes data) override {
    if (!appendMode_) {
      writeAt(size(), data);
      return;
    }
    const std::optional<std::uint64_t> before = forgetSize();
    // Appenders that share the file (kmtools.log, the game on other nodes)
    // may write between a size() and our write; only the kernel knows the end.
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        failIo(path_);
      }
      done += static_cast<std::size_t>(n);
    }
    if (keepsSize_ && before) knownSize_ = *before + data.size();
  }

  std::uint64_t copyFrom(const FileImpl& source, std::uint64_t sourceOffset, std::uint64_t length,
                         std::uint64_t offset) override {
    const auto* host = dynamic_cast<const DiskFile*>(&source.readSource());
    if (!host || appendMode_) return FileImpl::copyFrom(source, sourceOffset, length, offset);
    const std::optional<std::uint64_t> before = forgetSize();
    constexpr std::uint64_t kMostAtOnce = 1u << 30;
    std::uint64_t done = 0;
    while (done < length) {
      auto from = static_cast<off_t>(sourceOffset + done);
      auto to = static_cast<off_t>(offset + done);
      const auto want = static_cast<std::size_t>(std::min(length - done, kMostAtOnce));
      const ssize_t n = ::copy_file_range(host->fd_, &from, fd_, &to, want, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Across file systems on older kernels, or where the file system
        // cannot: the rest goes through this process.
        if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL) {
          return done + FileImpl::copyFrom(source, sourceOffset + done, length - done, offset + done);
        }
        failIo(path_);
      }
      if (n == 0) break;
      done += static_cast<std::uint64_t>(n);
    }
    if (keepsSize_ && before) knownSize_ = done == 0 ? *before : std::max(*before, offset + done);
    return done;
  }

  void truncate(std::uint64_t length) override {
    forgetSize();
    if (ftruncate(fd_, static_cast<off_t>(length)) != 0) failIo(path_);
    if (keepsSize_) knownSize_ = length;
  }

  void reserve(std::uint64_t length) override {
    if (length == 0) return;
    const std::uint64_t before = size();
    forgetSize();
    int err = 0;
    while ((err = posix_fallocate(fd_, 0, static_cast<off_t>(length))) == EINTR) {
    }
    if (err == 0) {
      if (keepsSize_) knownSize_ = std::max(before, length);
      return;
    }
    // A file system that cannot allocate ahead gets the zeros written.
    if (err == EOPNOTSUPP || err == EINVAL) {
      try {
        FileImpl::reserve(length);
        return;
      } catch (const DosError&) {
        cutBackTo(before);
        throw;
      }
    }
    cutBackTo(before);
    throw DosError(errorCodeFromErrno(err), path_, std::strerror(err));
  }

  void sync() override {
    if (::fsync(fd_) != 0) failIo(path_);
  }

  // A failure here shows again in the sync that follows.
  void startSync() override { ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }
  void startSyncRange(std::uint64_t offset, std::uint64_t length) override {
    ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
  }
  void syncFileSystem() override {
    if (::syncfs(fd_) != 0) failIo(path_);
  }
  // A file never leaves the file system it was opened on.
  std::uint64_t fileSystemId() const override { return static_cast<std::uint64_t>(key_.first); }
  std::optional<FileIdentity> identity() const override {
    return FileIdentity{static_cast<std::uint64_t>(key_.first), static_cast<std::uint64_t>(key_.second)};
  }

 private:
  // A change begins: returns the size known before it. Until it has
  // succeeded only the file tells its size, and no other open trusts the
  // size its open saw.
  std::optional<std::uint64_t> forgetSize() {
    ++*writes_;
    return std::exchange(knownSize_, std::nullopt);
  }

  // What a failed reservation allocated before the disk was full is given
  // back, so that the file is no longer than it was and is made again.
  void cutBackTo(std::uint64_t length) {
    if (size() > length && ftruncate(fd_, static_cast<off_t>(length)) != 0) failIo(path_);
  }

  int fd_;
  fs::path path_;
  std::shared_ptr<LockRegistry> registry_;
  LockRegistry::Key key_;
  bool writeLock_;
  bool appendMode_;
  // Under a write lock, where every open takes its lock, the file changes
  // only through this open, which keeps its size. Any other open answers its
  // first size() with the size its open saw, unless an open of this file
  // system wrote since: a caller opens a file and asks its size as one step.
  bool keepsSize_;
  mutable std::optional<std::uint64_t> knownSize_;
  std::shared_ptr<std::uint64_t> writes_;
  std::uint64_t writesAtOpen_;
};

int flagsFor(OpenMode mode, Share share) {
  const bool readOnly = mode == OpenMode::Input && share == Share::DenyNone;
  int flags = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  if (mode == OpenMode::Append) flags |= O_APPEND;
  return flags;
}

bool isDotName(const std::string& part) { return part == "." || part == ".."; }

}  // namespace

struct DiskFileSystem::Parsed {
  const fs::path* base;           // the root or the current directory, not copied for each path
  std::vector<std::string> dirs;  // the directory components as written
  std::string last;               // empty: the path names base itself
  std::string key;                // base and dirs, for the directory memory
};

int lockWaitFromEnvironment() {
  const char* setting = std::getenv("KM2_LOCK_WAIT");
  if (setting == nullptr) return kDefaultLockWaitSeconds;
  char* end = nullptr;
  errno = 0;
  const long seconds = std::strtol(setting, &end, 10);
  if (end == setting || *end != '\0' || errno != 0 || seconds < 0 || seconds > INT_MAX) {
    return kDefaultLockWaitSeconds;
  }
  return static_cast<int>(seconds);
}

GameFileLocks gameFileLocksFromEnvironment() {
  const char* setting = std::getenv("KM2_FILE_LOCKS");
  return setting != nullptr && std::string_view(setting) == "run-only" ? GameFileLocks::RunLockOnly
                                                                       : GameFileLocks::ShareModes;
}

DiskFileSystem::DiskFileSystem(fs::path currentDir, WaitNotice onWait, Sleeper sleepOneSecond, GameFileLocks locks)
    : FileSystem(std::move(onWait), std::move(sleepOneSecond)),
      currentDir_(std::move(currentDir)),
      locks_(locks),
      registry_(std::make_shared<LockRegistry>()),
      names_(std::make_unique<NameCache>()) {}

DiskFileSystem::~DiskFileSystem() = default;

DiskFileSystem::Parsed DiskFileSystem::parse(std::string_view dosPath) const {
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') rest.remove_prefix(2);
  const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  Parsed p;
  p.base = absolute ? &root_ : &currentDir_;
  p.dirs = splitComponents(rest);
  if (!p.dirs.empty()) {
    p.last = std::move(p.dirs.back());
    p.dirs.pop_back();
  }
  // Only a path with directories has a key: none is remembered without.
  if (!p.dirs.empty()) {
    p.key = p.base->native();
    for (const std::string& d : p.dirs) {
      p.key += '\0';
      p.key += d;
    }
  }
  return p;
}

std::optional<fs::path> DiskFileSystem::resolvedDirectory(const Parsed& p) const {
  if (p.dirs.empty()) return *p.base;
  if (auto it = directories_.find(p.key); it != directories_.end()) return it->second;
  fs::path dir = *p.base;
  for (const std::string& part : p.dirs) {
    fs::path found;
    if (isDotName(part)) {
      dir /= part;
    } else if (findEntryListing(dir, part, found)) {
      dir = found;
    } else {
      return std::nullopt;
    }
  }
  struct stat st {};
  if (!statOf(dir, st) || !S_ISDIR(st.st_mode)) return std::nullopt;
  directories_.emplace(p.key, dir);
  return dir;
}

fs::path DiskFileSystem::resolveParsed(const Parsed& p, NewNameCase newCase, bool* absent,
                                       const fs::path* tried) const {
  if (p.last.empty()) return *p.base;
  auto newName = [newCase](const std::string& name, bool last) {
    return last && newCase == NewNameCase::Keep ? name : toLowerAscii(name);
  };
  if (std::optional<fs::path> dir = resolvedDirectory(p)) {
    fs::path found;
    if (isDotName(p.last)) return *dir / p.last;
    if (names_->find(*dir, p.last, found, tried)) {
      rememberSpelling(p, found);
      return found;
    }
    if (absent != nullptr) *absent = true;
    return *dir / newName(p.last, true);
  }
  // Below the first missing component every name is a new one.
  fs::path path = *p.base;
  bool missing = false;
  for (std::size_t i = 0; i <= p.dirs.size(); ++i) {
    const std::string& part = i < p.dirs.size() ? p.dirs[i] : p.last;
    const bool last = i == p.dirs.size();
    fs::path found;
    if (isDotName(part)) {
      path /= part;
    } else if (!missing && findEntryListing(path, part, found)) {
      path = found;
    } else {
      missing = true;
      path /= newName(part, last);
    }
  }
  return path;
}

void DiskFileSystem::rememberSpelling(const Parsed& p, const fs::path& path) const {
  if (p.key.empty()) return;
  std::string key = p.key + '\0' + p.last;
  if (path.filename() == p.last) {
    spellings_.erase(key);
  } else {
    spellings_.insert_or_assign(std::move(key), path);
  }
}

fs::path DiskFileSystem::firstGuess(const Parsed& p) const {
  if (p.last.empty()) return *p.base;
  if (p.dirs.empty()) return *p.base / p.last;
  if (auto it = spellings_.find(p.key + '\0' + p.last); it != spellings_.end()) return it->second;
  if (auto it = directories_.find(p.key); it != directories_.end()) return it->second / p.last;
  fs::path path = *p.base;
  for (const std::string& d : p.dirs) path /= d;
  return path / p.last;
}

fs::path DiskFileSystem::resolve(std::string_view dosPath, NewNameCase newCase) const {
  return resolveParsed(parse(dosPath), newCase);
}

std::optional<File> DiskFileSystem::tryOpen(const fs::path& path, int flags, OpenMode mode, bool writeLock, bool lock,
                                            bool runLock, int firstFd, bool regularOnly) {
  // A write lock needs a descriptor open for writing, so a file that may not
  // be written cannot be opened in a denying mode: error 75, not a wait.
  int fd = firstFd >= 0 ? firstFd : ::open(path.c_str(), flags, 0664);
  LockResult taken = LockResult::Taken;
  int err = 0;
  struct stat st {};
  bool known = false;
  for (;;) {
    if (fd < 0) failOpen(path, errno);
    taken = lock ? tryLock(fd, writeLock) : LockResult::Taken;
    err = errno;
    // After the lock, so that the size seen is the one the lock holds.
    known = fstat(fd, &st) == 0;
    // Between the open and the lock another program may have renamed a new
    // file over the name (a whole-file rewrite): the lock would guard a file
    // no one else opens any more.
    if (taken != LockResult::Taken || !lock || !known || stillNamedBy(path, st)) break;
    ::close(fd);
    fd = ::open(path.c_str(), flags, 0664);
  }
  if (regularOnly && !(known && S_ISREG(st.st_mode))) {
    ::close(fd);
    throw DosError(kFileNotFound, path, "not a plain file");
  }
  if (known && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw DosError(kPathFileAccess, path, std::strerror(EISDIR));
  }
  const LockRegistry::Key key{st.st_dev, st.st_ino};
  if (taken == LockResult::Taken) {
    if (lock) registry_->add(key, writeLock);
    const bool alone = lock && writeLock && locks_ == GameFileLocks::ShareModes;
    File file(std::make_unique<DiskFile>(fd, path, lock ? registry_ : nullptr, key, writeLock, mode == OpenMode::Append,
                                         static_cast<std::uint64_t>(st.st_size), alone, writes_),
              path);
    // Truncating a new file would cost a flush of its data at its close
    // (ext4 takes a truncation to zero for the replace-by-truncate pattern).
    if (mode == OpenMode::Output && st.st_size > 0) file.truncate(0);
    return file;
  }
  ::close(fd);
  if (taken == LockResult::Failed) throw DosError(errorCodeFromErrno(err), path, lockFailure(err, runLock));
  if (registry_->conflicts(key, writeLock)) failSelfConflict(path);
  return std::nullopt;
}

File DiskFileSystem::openPath(const fs::path& path, OpenMode mode, Share share, bool create, int firstFd,
                              bool alwaysLock, bool regularOnly) {
  const bool writeLock = share != Share::DenyNone;
  const bool lock = alwaysLock || locks_ == GameFileLocks::ShareModes;
  const int flags = flagsFor(mode, share) | (create ? O_CREAT : 0);
  // Each retry opens the path afresh, as a DOS program retries its OPEN: the
  // holder of the lock may have replaced or removed the file meanwhile, and a
  // descriptor kept from the first try would read and write the old one.
  return openWaiting(path, [&] {
    return tryOpen(path, flags, mode, writeLock, lock, alwaysLock, std::exchange(firstFd, -1), regularOnly);
  });
}

File DiskFileSystem::openResolving(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase,
                                   bool alwaysLock) {
  const Parsed p = parse(dosPath);
  // A new file in a directory whose names are known is made at once: a
  // first open of the name could only fail.
  if (mode != OpenMode::Input && !p.last.empty() && !isDotName(p.last)) {
    const auto known = directories_.find(p.key);
    const std::optional<fs::path> dir =
        p.dirs.empty() ? std::optional<fs::path>(*p.base)
                       : (known != directories_.end() ? std::optional<fs::path>(known->second) : std::nullopt);
    if (dir && names_->knowsMissing(*dir, p.last)) {
      const fs::path path = *dir / (newCase == NewNameCase::Keep ? p.last : toLowerAscii(p.last));
      rememberSpelling(p, path);
      return openPath(path, mode, share, true, -1, alwaysLock);
    }
  }
  const fs::path guess = firstGuess(p);
  const int fd = ::open(guess.c_str(), flagsFor(mode, share), 0664);
  if (fd >= 0) return openPath(guess, mode, share, mode != OpenMode::Input, fd, alwaysLock);
  if (!isMissing(errno)) failOpen(guess, errno);
  return openPath(resolveParsed(p, newCase, nullptr, &guess), mode, share, mode != OpenMode::Input, -1, alwaysLock);
}

File DiskFileSystem::open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) {
  return openResolving(dosPath, mode, share, newCase, false);
}

File DiskFileSystem::openRunLock(std::string_view dosPath) {
  return openResolving(dosPath, OpenMode::Binary, Share::Exclusive, NewNameCase::Lower, true);
}

std::optional<File> DiskFileSystem::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  const Parsed p = parse(dosPath);
  fs::path path = firstGuess(p);
  int fd = ::open(path.c_str(), flagsFor(mode, share));
  if (fd < 0) {
    const bool missing = isMissing(errno);
    if (!missing && errno != EISDIR) failOpen(path, errno);
    const fs::path resolved = resolveParsed(p, NewNameCase::Lower, nullptr, missing ? &path : nullptr);
    // The same name again is as missing, or as much no plain file, as it was.
    if (resolved == path) return std::nullopt;
    path = resolved;
    struct stat st {};
    if (!statOf(path, st) || !S_ISREG(st.st_mode)) return std::nullopt;
  }
  try {
    return openPath(path, mode, share, false, fd, false, true);
  } catch (const DosError& e) {
    if (e.code() == kFileNotFound || e.code() == kPathNotFound) return std::nullopt;
    throw;
  }
}

DiskFileSystem::Attempt DiskFileSystem::attempt(const Parsed& p, NewNameCase newCase,
                                                const std::function<bool(const fs::path&)>& call) const {
  const fs::path guess = firstGuess(p);
  if (call(guess)) return {guess, 0};
  if (!isMissing(errno)) return {guess, errno};
  const int missing = errno;
  bool absent = false;
  const fs::path path = resolveParsed(p, newCase, &absent, &guess);
  if (path == guess) return {guess, missing};  // tried already
  // Its directory was just looked into and holds it in no case: the call
  // could only fail.
  if (absent) return {path, ENOENT};
  if (call(path)) return {path, 0};
  return {path, errno};
}

bool DiskFileSystem::exists(std::string_view dosPath) const {
  struct stat st {};
  return attempt(parse(dosPath), NewNameCase::Lower, [&](const fs::path& path) { return statOf(path, st); }).done() &&
         S_ISREG(st.st_mode);
}

std::optional<FileIdentity> DiskFileSystem::identityOf(std::string_view dosPath) const {
  struct stat st {};
  if (!attempt(parse(dosPath), NewNameCase::Lower, [&](const fs::path& path) { return statOf(path, st); }).done() ||
      !S_ISREG(st.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool DiskFileSystem::isDirectory(std::string_view dosPath) const {
  struct stat st {};
  return attempt(parse(dosPath), NewNameCase::Lower, [&](const fs::path& path) { return statOf(path, st); }).done() &&
         S_ISDIR(st.st_mode);
}

namespace {
bool unlinked(const fs::path& path) { return ::unlink(path.c_str()) == 0; }
}  // namespace

void DiskFileSystem::remove(std::string_view dosPath) {
  const Attempt a = attempt(parse(dosPath), NewNameCase::Lower, unlinked);
  if (!a.done()) failOpen(a.path, a.error);
}

void DiskFileSystem::removeIfExists(std::string_view dosPath) {
  const Attempt a = attempt(parse(dosPath), NewNameCase::Lower, unlinked);
  if (!a.done() && a.error != ENOENT) failOpen(a.path, a.error);
}

void DiskFileSystem::rename(std::string_view fromDosPath, std::string_view toDosPath) {
  const fs::path to = resolve(toDosPath, NewNameCase::Keep);
  const Attempt a = attempt(parse(fromDosPath), NewNameCase::Lower,
                            [&](const fs::path& path) { return ::rename(path.c_str(), to.c_str()) == 0; });
  if (!a.done()) failOpen(a.path, a.error);
}

namespace {
// renameat2's own where the file system has it; where it has not, a second
// name, which a name that is taken refuses, and the removal of the first.
bool renamedWithoutReplacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}
}  // namespace

bool DiskFileSystem::renameNoReplace(std::string_view fromDosPath, std::string_view toDosPath) {
  const fs::path to = resolve(toDosPath, NewNameCase::Keep);
  const Attempt a = attempt(parse(fromDosPath), NewNameCase::Lower,
                            [&](const fs::path& path) { return renamedWithoutReplacing(path, to); });
  if (a.done()) return true;
  if (a.error == EEXIST) return false;
  failOpen(a.path, a.error);
}

void DiskFileSystem::makeDirectory(std::string_view dosPath) {
  if (isDirectory(dosPath)) return;
  const fs::path path = resolve(dosPath);
  if (::mkdir(path.c_str(), 0775) != 0 && errno != EEXIST) failOpen(path, errno);
}

std::vector<std::string> DiskFileSystem::listDirectory(std::string_view dosPath) const {
  const fs::path path = resolve(dosPath);
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) throw DosError(kPathNotFound, path, std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::stat((path / entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

bool DiskFileSystem::isSymbolicLink(std::string_view dosPath) const {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(resolve(dosPath), error));
}

void DiskFileSystem::syncDirectory(std::string_view dosPath) {
  const fs::path path = resolve(dosPath);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    throw DosError(isMissing(err) ? kPathNotFound : errorCodeFromErrno(err), path, std::strerror(err));
  }
  const int synced = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  errno = err;
  if (synced != 0) failIo(path);
}

bool DiskFileSystem::mayBeOpen(std::string_view dosPath) const {
  const fs::path path = resolve(dosPath);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return false;
  // Another program's lease (a file server's) would make the open wait.
  if (fd < 0 && errno == EWOULDBLOCK) return true;
  if (fd < 0) failOpen(path, errno);
  const bool alone = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (alone) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  return !alone;
}

namespace {

// EINVAL: an owner or group that this run's user namespace does not map.
bool cannotGiveAway(int err) { return err == EPERM || err == EINVAL; }

// The new file is what the BBS set up the old one to be. A run by another
// user cannot give a file away: it keeps the group where it may, and the
// mode always, so that whoever could write the file before still can.
// A new file that has them already, as one made by the owner has, is left.
void keepOwnerAndMode(int fd, const fs::path& path, const struct stat& old) {
  struct stat now {};
  if (fstat(fd, &now) != 0) failIo(path);
  if (now.st_uid == old.st_uid && now.st_gid == old.st_gid && (now.st_mode & 07777) == (old.st_mode & 07777)) return;
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (!cannotGiveAway(errno)) failIo(path);
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && !cannotGiveAway(errno)) failIo(path);
  }
  // After the owner: a change of owner clears the set-id bits.
  if (fchmod(fd, old.st_mode & 07777) != 0) failIo(path);
}

// The file a path leads to through any symbolic links, and its status: a
// link into a bulletin directory stays, and the file there is replaced. A
// link among the directories needs no resolving: the rename goes through it.
fs::path linkedFile(const fs::path& path, struct stat& st) {
  if (::lstat(path.c_str(), &st) != 0) failIo(path);
  if (!S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) failIo(path);
  fs::path file(resolved);
  std::free(resolved);
  if (::stat(file.c_str(), &st) != 0) failIo(file);
  return file;
}

}  // namespace

void DiskFileSystem::replaceHeldFile(const File& guard, std::string_view content, Durability durability) {
  // The guard's open made the file when it was missing, so a new file keeps
  // what an open gives it.
  struct stat old {};
  const fs::path target = linkedFile(guard.hostPath(), old);
  const fs::path temp = temporaryPath(target.native());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
  if (fd < 0) failOpen(temp, errno);
  try {
    writeAll(fd, temp, 0, asBytes(content));
    keepOwnerAndMode(fd, temp, old);
    if (durability == Durability::Synced && ::fsync(fd) != 0) failIo(temp);
  } catch (...) {
    ::close(fd);
    // It may stand outside the game directories, where no later run looks.
    ::unlink(temp.c_str());
    throw;
  }
  ::close(fd);
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    failOpen(target, err);
  }
}

}  // namespace km2
