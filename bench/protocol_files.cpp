/*
 * Wraps the host's file calls thinly, so that a yardstick run costs little beyond the calls it
 * names. GameDir holds a directory descriptor from which the other names are looked up; a HostFile
 * opened from it takes its lock before any other use and gives up descriptor and lock together
 * when destroyed. RunLog keeps one such file open for appending, and RunStart joins these pieces
 * into the opening steps of a command.
 */
#include "bench/protocol_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace km2::bench::protocol {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("yardstick: " + what); }

// An OFD lock belongs to one open of the file, so two opens can conflict even inside one process.
// F_OFD_SETLK does not wait: a conflict throws at once. A read lock needs a descriptor open for
// reading, a write lock one open for writing.
void lock(int fd, Sharing sharing, const std::string& name) {
  struct flock whole {};
  whole.l_type = sharing == Sharing::Shared ? F_RDLCK : F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &whole) != 0) fail("lock " + name);
}

std::string clockText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

GameDir::GameDir(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) fail("open " + path);
}

GameDir::~GameDir() { ::close(fd_); }

void GameDir::syncFileSystem() const {
  if (syncfs(fd_) != 0) fail("sync the file system");
}

bool GameDir::isDirectory(const std::string& name) const {
  struct stat st {};
  return fstatat(fd_, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> GameDir::list(const std::string& subdir) const {
  const int fd = openat(fd_, subdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // fdopendir takes the descriptor over, so closedir below closes it too.
  DIR* listing = fd < 0 ? nullptr : fdopendir(fd);
  if (listing == nullptr) fail("list " + subdir);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

void GameDir::remove(const std::string& name) const {
  if (unlinkat(fd_, name.c_str(), 0) != 0) fail("delete " + name);
}

bool GameDir::renameIfExists(const std::string& from, const std::string& to) const {
  if (renameat(fd_, from.c_str(), fd_, to.c_str()) == 0) return true;
  if (errno != ENOENT) fail("rename " + from);
  return false;
}

HostFile::HostFile(int fd, const std::string& name, Sharing sharing) : fd_(fd), name_(name) {
  lock(fd_, sharing, name_);
}

// A failed open passes -1 on to the lock, which then fails and throws.
HostFile::HostFile(const GameDir& dir, const std::string& name, int flags, Sharing sharing)
    : HostFile(openat(dir.fd(), name.c_str(), flags | O_CLOEXEC, 0664), name, sharing) {}

std::optional<HostFile> HostFile::openIfExists(const GameDir& dir, const std::string& name, int flags,
                                               Sharing sharing) {
  const int fd = openat(dir.fd(), name.c_str(), flags | O_CLOEXEC);
  // Only a missing file gives an empty result; other failed opens throw from the lock. No mode is
  // passed to openat, so flags must not contain O_CREAT.
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  return HostFile(fd, name, sharing);
}

// The -1 keeps the moved-from object's destructor from closing the descriptor under its new owner.
HostFile::HostFile(HostFile&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) { other.fd_ = -1; }

HostFile::~HostFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t HostFile::size() const {
  struct stat st {};
  if (fstat(fd_, &st) != 0) fail("size of " + name_);
  return static_cast<std::uint64_t>(st.st_size);
}

std::string HostFile::readAt(std::uint64_t offset, std::size_t length) const {
  std::string bytes(length, '\0');
  const ssize_t got = pread(fd_, bytes.data(), length, static_cast<off_t>(offset));
  if (got < 0) fail("read " + name_);
  // A read across the end of the file is cut to what was there; one that starts at or past the end
  // gives an empty string.
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

void HostFile::writeAt(std::uint64_t offset, std::string_view bytes) {
  if (pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes.size())) {
    fail("write " + name_);
  }
}

void HostFile::append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("append to " + name_);
}

// O_RDWR although the log is only appended to: the read lock of a shared open needs read access.
RunLog::RunLog(const GameDir& dir, std::string date, std::string time)
    : file_(dir, "kmtools.log", O_RDWR | O_APPEND | O_CREAT, Sharing::Shared),
      date_(std::move(date)),
      time_(std::move(time)) {}

void RunLog::banner(const std::string& command) {
  file_.append("\r\n" + date_ + " " + time_ + "* KMTOOLS " + command + " fired up *\r\n");
}

void RunLog::line(std::string_view text) { file_.append(time_ + " " + std::string(text) + "\r\n"); }

void RunLog::end() { file_.append(date_ + " " + time_ + " Program terminated normally\r\n"); }

namespace {

std::string readConfig(const GameDir& dir) {
  return HostFile(dir, "km2.cfg", O_RDWR | O_CREAT, Sharing::Shared).readAt(0, 370);
}

}  // namespace

// Members are initialised in their declared order: the run lock comes first, so a second run fails
// before it reads anything, and the log comes last because it takes the date and time.
RunStart::RunStart(const GameDir& dir, const std::string& command, int localPlayers)
    : runLock(dir, "km2tools.lck", O_RDWR | O_CREAT, Sharing::Locked),
      config(readConfig(dir)),
      date(clockText("%m-%d-%Y")),
      time(clockText("%H:%M:%S")),
      log(dir, date, time) {
  log.banner(command);
  HostFile(dir, "gamedata.kmr", O_RDONLY, Sharing::Shared).readAll();
  // Three players give 2 * 1000 + 17 = 2,017 bytes, which end with the third name. Without players
  // the length would be negative and turn into a huge size.
  if (localPlayers > 0) {
    // The 17-byte names at byte 200 of the 1000-byte slots 1 to the player
    // count, in one read.
    HostFile(dir, "players.kmr", O_RDONLY, Sharing::Shared).readAt(200, (localPlayers - 1) * 1000 + 17);
  }
  if (!dir.isDirectory("outbound")) fail("no outbound directory");
  for (const char* optional : {"km2nodes.kmr", "hold.kmr"}) {
    if (std::optional<HostFile> file = HostFile::openIfExists(dir, optional, O_RDONLY, Sharing::Shared)) {
      file->readAll();
    }
  }
  HostFile(dir, "versions.net", O_RDWR | O_CREAT, Sharing::Shared).readAll();
}

}  // namespace km2::bench::protocol
