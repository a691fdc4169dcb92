#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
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

LockRegistry::Key keyOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {0, 0};
  return {st.st_dev, st.st_ino};
}

[[noreturn]] void failOpen(const fs::path& path, int err) {
  int code = errorCodeFromErrno(err);
  if (err == ENOENT) {
    std::error_code ec;
    code = fs::is_directory(path.parent_path(), ec) ? kFileNotFound : kPathNotFound;
  }
  throw DosError(code, path.string() + ": " + std::strerror(err));
}

[[noreturn]] void failIo(const fs::path& path, const char* what) {
  const int err = errno;
  throw DosError(errorCodeFromErrno(err), path.string() + ": " + what + ": " + std::strerror(err));
}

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

}  // namespace

File::File(int fd, fs::path path, std::shared_ptr<LockRegistry> registry, bool writeLock, bool appendMode)
    : fd_(fd), path_(std::move(path)), registry_(std::move(registry)), writeLock_(writeLock), appendMode_(appendMode) {}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      registry_(std::move(other.registry_)),
      writeLock_(other.writeLock_),
      appendMode_(other.appendMode_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    registry_ = std::move(other.registry_);
    writeLock_ = other.writeLock_;
    appendMode_ = other.appendMode_;
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (fd_ < 0) return;
  if (registry_) registry_->release(keyOf(fd_), writeLock_);
  ::close(fd_);
  fd_ = -1;
}

std::uint64_t File::size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) failIo(path_, "stat");
  return static_cast<std::uint64_t>(st.st_size);
}

std::size_t File::readAt(std::uint64_t offset, Bytes buffer) const {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      failIo(path_, "read");
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void File::writeAt(std::uint64_t offset, ConstBytes data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      failIo(path_, "write");
    }
    done += static_cast<std::size_t>(n);
  }
}

void File::append(ConstBytes data) {
  if (!appendMode_) {
    writeAt(size(), data);
    return;
  }
  // Appenders that share the file (kmtools.log, the game on other nodes) may
  // write between a size() and our write; only the kernel knows the end then.
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failIo(path_, "write");
    }
    done += static_cast<std::size_t>(n);
  }
}

std::string File::readAll() const {
  std::string out(static_cast<std::size_t>(size()), '\0');
  const std::size_t n = readAt(0, {reinterpret_cast<std::uint8_t*>(out.data()), out.size()});
  out.resize(n);
  return out;
}

void File::truncate(std::uint64_t length) {
  if (ftruncate(fd_, static_cast<off_t>(length)) != 0) failIo(path_, "truncate");
}

FileSystem::FileSystem(fs::path currentDir, WaitNotice onWait, Sleeper sleepOneSecond)
    : currentDir_(std::move(currentDir)),
      onWait_(std::move(onWait)),
      sleepOneSecond_(std::move(sleepOneSecond)),
      registry_(std::make_shared<LockRegistry>()) {
  if (!sleepOneSecond_) sleepOneSecond_ = [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
}

fs::path FileSystem::resolve(std::string_view dosPath, NewNameCase newCase) const {
  return resolveDosPath(currentDir_, dosPath, newCase);
}

File FileSystem::openResolved(const fs::path& path, OpenMode mode, Share share, bool mustExist) {
  const bool writeLock = share != Share::DenyNone;
  const bool readOnly = mode == OpenMode::Input && !writeLock;
  int flags = readOnly ? O_RDONLY : O_RDWR;
  if (!mustExist && mode != OpenMode::Input) flags |= O_CREAT;
  if (mode == OpenMode::Append) flags |= O_APPEND;
  flags |= O_CLOEXEC;

  // Each retry opens the path afresh, as a DOS program retries its OPEN: the
  // holder of the lock may have replaced or removed the file meanwhile, and a
  // descriptor kept from the first try would read and write the old one.
  bool told = false;
  for (;;) {
    // A write lock needs a descriptor open for writing, so a file that may not
    // be written cannot be opened in a denying mode: error 75, not a wait.
    const int fd = ::open(path.c_str(), flags, 0664);
    if (fd < 0) failOpen(path, errno);
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      throw DosError(kPathFileAccess, path.string() + ": is a directory");
    }

    const auto key = keyOf(fd);
    const LockResult lock = tryLock(fd, writeLock);
    if (lock == LockResult::Taken) {
      registry_->add(key, writeLock);
      File file(fd, path, registry_, writeLock, mode == OpenMode::Append);
      if (mode == OpenMode::Output) file.truncate(0);
      return file;
    }
    const int err = errno;
    ::close(fd);
    if (lock == LockResult::Failed) {
      throw DosError(errorCodeFromErrno(err), path.string() + ": lock: " + std::strerror(err));
    }
    if (registry_->conflicts(key, writeLock)) {
      throw DosError(kFileLocked, path.string() + ": already open in this program in a conflicting mode");
    }
    if (!told && onWait_) onWait_(path.string());
    told = true;
    sleepOneSecond_();
  }
}

File FileSystem::open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) {
  return openResolved(resolve(dosPath, newCase), mode, share, false);
}

std::optional<File> FileSystem::openIfExists(std::string_view dosPath, OpenMode mode, Share share) {
  const fs::path path = resolve(dosPath);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  try {
    return openResolved(path, mode, share, true);
  } catch (const DosError& e) {
    if (e.code() == kFileNotFound || e.code() == kPathNotFound) return std::nullopt;
    throw;
  }
}

bool FileSystem::exists(std::string_view dosPath) const {
  std::error_code ec;
  return fs::is_regular_file(resolve(dosPath), ec);
}

bool FileSystem::isDirectory(std::string_view dosPath) const {
  std::error_code ec;
  return fs::is_directory(resolve(dosPath), ec);
}

void FileSystem::remove(std::string_view dosPath) {
  const fs::path path = resolve(dosPath);
  if (::unlink(path.c_str()) != 0) failOpen(path, errno);
}

void FileSystem::removeIfExists(std::string_view dosPath) {
  const fs::path path = resolve(dosPath);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) failOpen(path, errno);
}

void FileSystem::rename(std::string_view fromDosPath, std::string_view toDosPath) {
  const fs::path from = resolve(fromDosPath);
  const fs::path to = resolve(toDosPath, NewNameCase::Keep);
  if (::rename(from.c_str(), to.c_str()) != 0) failOpen(from, errno);
}

void FileSystem::makeDirectory(std::string_view dosPath) {
  const fs::path path = resolve(dosPath);
  std::error_code ec;
  if (fs::is_directory(path, ec)) return;
  if (::mkdir(path.c_str(), 0775) != 0 && errno != EEXIST) failOpen(path, errno);
}

std::vector<std::string> FileSystem::listDirectory(std::string_view dosPath) const {
  const fs::path path = resolve(dosPath);
  std::error_code ec;
  std::vector<std::string> names;
  fs::directory_iterator it(path, ec);
  if (ec) throw DosError(kPathNotFound, path.string() + ": " + ec.message());
  for (const auto& entry : it) {
    std::error_code typeEc;
    if (entry.is_regular_file(typeEc)) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FileSystem::readWholeFile(std::string_view dosPath, Share share) {
  return open(dosPath, OpenMode::Input, share).readAll();
}

void FileSystem::replaceFile(std::string_view dosPath, std::string_view content, Share share) {
  const File guard = open(dosPath, OpenMode::Binary, share);
  replaceHeldFile(guard, content);
}

void FileSystem::rewriteFile(std::string_view dosPath, const std::function<std::string(const File& old)>& makeContent,
                             Share share) {
  const File guard = open(dosPath, OpenMode::Binary, share);
  replaceHeldFile(guard, makeContent(guard));
}

void FileSystem::replaceHeldFile(const File& guard, std::string_view content) {
  const fs::path target = guard.hostPath();
  fs::path temp = target;
  temp += ".km2tmp";
  {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0) failOpen(temp, errno);
    File tempFile(fd, temp, nullptr, false);
    tempFile.writeAt(0, asBytes(content));
    if (::fsync(fd) != 0) failIo(temp, "sync");
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    failOpen(target, err);
  }
}

}  // namespace km2
