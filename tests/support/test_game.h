// A scratch game directory with a fixed clock and a recording console, and
// helpers to put files into it and read them back.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/random.h"
#include "tools/driver/run_context.h"

namespace km2::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string readFile(const std::filesystem::path& path);

// Another process, as the game on another node: it takes a whole-file lock
// (F_RDLCK or F_WRLCK) on path, runs whileHeld, and exits, dropping the lock.
// Returns once the lock is held; wait for the child with waitpid.
pid_t holdLockInChild(const std::filesystem::path& path, short lockType, const std::function<void()>& whileHeld);

// 12-22-2026 10:30:15
DateTime testDateTime();

// A game directory that is also the current directory of the run, with the
// platform services of one run of the tools.
struct TestGame {
  TestGame();

  TempDir dir;
  RecordingConsole console;
  FixedClock clock{testDateTime()};
  Lcg24Random random;
  DiskFileSystem fs;
  Platform platform{fs, console, clock, random};

  std::filesystem::path path(std::string_view relative) const { return dir.path() / relative; }
  void write(std::string_view relative, std::string_view bytes) const { writeFile(path(relative), bytes); }
  std::string read(std::string_view relative) const { return readFile(path(relative)); }
  bool exists(std::string_view relative) const { return std::filesystem::exists(path(relative)); }

  // A run context whose paths all name the game directory (inbound under "in").
  std::unique_ptr<RunContext> context();
};

}  // namespace km2::testing
