// A scratch game directory with a fixed clock and a recording console, and
// helpers to put files into it and read them back.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/memory_file_system.h"
#include "platform/platform.h"
#include "platform/random.h"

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

// The error number of the DosError that f throws; 0 when it throws none.
int errorOf(const std::function<void()>& f);

// 12-22-2026 10:30:15
DateTime testDateTime();

// Whether the game directories of this test program live in memory: the test
// command runs the unit tests on the disk, then again with KM2_TEST_FILES=memory.
bool testFilesInMemory();

// A game directory that is also the current directory of the run, with the
// platform services of one run of the tools. It is on the disk, or in memory
// under the same name (see testFilesInMemory); the helpers work on both.
struct TestGame {
  TestGame();

  TempDir dir;
  RecordingConsole console;
  FixedClock clock{testDateTime()};
  Lcg24Random random;

 private:
  MemoryFileSystem* memory_ = nullptr;  // set while files_ is made
  std::unique_ptr<FileSystem> files_;

 public:
  FileSystem& fs;
  Platform platform{fs, console, clock, random};

  bool onDisk() const { return memory_ == nullptr; }
  std::filesystem::path path(std::string_view relative) const { return dir.path() / relative; }
  // Makes the missing directories on the way.
  void write(std::string_view relative, std::string_view bytes) const;
  // "" when there is no such file.
  std::string read(std::string_view relative) const;
  bool exists(std::string_view relative) const;  // a file or a directory
  bool isDirectory(std::string_view relative) const;
  void makeDirectories(std::string_view relative) const;
  // A file, or a directory with all it holds.
  void removeAll(std::string_view relative) const;
  // The names of the files in a directory, sorted.
  std::vector<std::string> files(std::string_view relative) const;
  // Every file and directory below the game directory by its relative path
  // ("ibbs/status.net"), with the file's bytes; a directory holds "<dir>".
  std::map<std::string, std::string> tree() const;
};

}  // namespace km2::testing

// For a test of what only the disk does (another process holding a lock,
// the name cache, file descriptors): skipped when game directories live in memory.
#define KM2_NEEDS_DISK()                     \
  if (::km2::testing::testFilesInMemory()) { \
    GTEST_SKIP() << "needs the disk";        \
  }

// For a sweep of faults, which works on a copy of a game directory in memory
// whatever the test files live on: it runs once, with the memory files.
#define KM2_SWEEPS_IN_MEMORY()                                   \
  if (!::km2::testing::testFilesInMemory()) {                    \
    GTEST_SKIP() << "sweeps once, in the run with memory files"; \
  }
