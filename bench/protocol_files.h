// The calls of the protocol-only yardstick, made straight on the host and
// not through the platform code of the tools: an open in a sharing mode (a
// whole-file OFD lock, a read lock for a shared open and a write lock for
// every other mode, as the platform emulates DOS sharing), a read or a write
// at an offset, an append, the size, a close; the one sync of the file
// system that follows a run. There is no other sync and no temporary file;
// every call that fails throws.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km2::bench::protocol {

enum class Sharing { Shared, Locked };

// The game directory, held open so that every path is looked up from it.
class GameDir {
 public:
  explicit GameDir(const std::string& path);
  ~GameDir();
  GameDir(const GameDir&) = delete;
  GameDir& operator=(const GameDir&) = delete;

  int fd() const { return fd_; }
  // Writes back everything of the file system that holds the directory.
  void syncFileSystem() const;
  bool isDirectory(const std::string& name) const;
  // The names in a subdirectory, as a listing of it gives them.
  std::vector<std::string> list(const std::string& subdir) const;
  void remove(const std::string& name) const;
  // False when there is no file `from`.
  bool renameIfExists(const std::string& from, const std::string& to) const;

 private:
  int fd_;
};

class HostFile {
 public:
  // flags as for open(2): O_RDONLY or O_RDWR, O_WRONLY, O_APPEND, O_CREAT, O_TRUNC.
  HostFile(const GameDir& dir, const std::string& name, int flags, Sharing sharing);
  static std::optional<HostFile> openIfExists(const GameDir& dir, const std::string& name, int flags, Sharing sharing);
  ~HostFile();
  HostFile(HostFile&& other) noexcept;
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  HostFile& operator=(HostFile&&) = delete;

  std::uint64_t size() const;
  // Up to length bytes from offset; fewer at the end of the file.
  std::string readAt(std::uint64_t offset, std::size_t length) const;
  std::string readAll() const { return readAt(0, size()); }
  void writeAt(std::uint64_t offset, std::string_view bytes);
  // One write at the end of a file opened with O_APPEND.
  void append(std::string_view bytes);

 private:
  HostFile(int fd, const std::string& name, Sharing sharing);
  int fd_;
  std::string name_;
};

// kmtools.log, open for appending from the start banner to the end line.
class RunLog {
 public:
  RunLog(const GameDir& dir, std::string date, std::string time);
  void banner(const std::string& command);
  void line(std::string_view text);
  void end();

 private:
  HostFile file_;
  std::string date_;
  std::string time_;
};

// What every command does before its own work: the run lock, km2.cfg, the
// log's start banner, the game state, the player names, the nodelist, the
// hold flags and the version list.
struct RunStart {
  RunStart(const GameDir& dir, const std::string& command, int localPlayers);
  HostFile runLock;
  std::string config;  // the 370 bytes of km2.cfg, read before the log opens
  std::string date;    // mm-dd-yyyy
  std::string time;    // hh:mm:ss, taken once: the yardstick costs no clock reads
  RunLog log;
};

}  // namespace km2::bench::protocol
