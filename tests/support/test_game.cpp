/*
 * Gives a test its own game directory, on the disk or in memory, behind one set of helpers.
 * TempDir makes a real directory in both cases, and its path also names the root of the memory
 * files. TestGame picks the file system once, when it is made; after that onDisk decides in most
 * helpers whether they use the host's files directly or the game's FileSystem. The free functions
 * work on the disk alone.
 */
#include "tests/support/test_game.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/errors.h"

namespace km2::testing {

// Exceptions other than DosError pass through to the caller.
int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DosError& e) {
    return e.code();
  }
  return 0;
}
namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp writes the name it chose over the X characters, so it needs a buffer it can change.
  std::string pattern = (fs::temp_directory_path() / "km2test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code is used because an exception leaving a destructor would end
  // the program.
  fs::remove_all(path_, ec);
}

void writeFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The child writes one byte to the pipe once it has the lock, and the parent waits for that byte.
// When the open or the lock fails, the child exits without writing, the read meets the end of the
// pipe, and the result is -1.
pid_t holdLockInChild(const fs::path& path, short lockType, const std::function<void()>& whileHeld) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    // Zero start and length, counted from SEEK_SET, cover the whole file however long it grows.
    struct flock fl {};
    fl.l_type = lockType;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    whileHeld();
    // _exit skips the exit handlers and stream buffers copied from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  // The parent's own write end has to go first, or the read would never see the end of the pipe
  // after a failed child.
  close(ready[1]);
  char c;
  const bool held = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  return held ? pid : -1;
}

DateTime testDateTime() { return DateTime{2026, 12, 22, 10, 30, 15, 0}; }

bool testFilesInMemory() {
  const char* files = std::getenv("KM2_TEST_FILES");
  return files != nullptr && std::string_view(files) == "memory";
}

namespace {
std::unique_ptr<FileSystem> gameFileSystem(const fs::path& dir, MemoryFileSystem*& memory) {
  if (!testFilesInMemory()) return std::make_unique<DiskFileSystem>(dir);
  auto files = std::make_unique<MemoryFileSystem>(dir);
  memory = files.get();
  return files;
}
}  // namespace

// This relies on the order of the members: memory_ gets its null before gameFileSystem sets it,
// and fs is bound after files_ exists. Declared after files_, memory_ would be reset to null.
TestGame::TestGame() : files_(gameFileSystem(dir.path(), memory_)), fs(*files_) {}

// On the disk the helpers name host files exactly, as a sysop's shell would;
// in memory they go through the game's own case-insensitive names.
void TestGame::write(std::string_view relative, std::string_view bytes) const {
  // Before :: the name fs is the std::filesystem alias; before a dot it is the FileSystem member.
  const fs::path target = path(relative);
  if (onDisk()) return writeFile(target, bytes);
  makeDirectories(fs::relative(target.parent_path(), dir.path()).string());
  fs.open(target.string(), OpenMode::Output, Share::DenyNone, NewNameCase::Keep).append(bytes);
}

std::string TestGame::read(std::string_view relative) const {
  if (onDisk()) return readFile(path(relative));
  std::optional<File> file = fs.openIfExists(path(relative).string(), OpenMode::Input, Share::DenyNone);
  return file ? file->readAll() : std::string();
}

bool TestGame::exists(std::string_view relative) const {
  if (onDisk()) return fs::exists(path(relative));
  return fs.exists(path(relative).string()) || fs.isDirectory(path(relative).string());
}

bool TestGame::isDirectory(std::string_view relative) const {
  if (onDisk()) return fs::is_directory(path(relative));
  return fs.isDirectory(path(relative).string());
}

void TestGame::makeDirectories(std::string_view relative) const {
  if (onDisk()) {
    fs::create_directories(path(relative));
    return;
  }
  fs::path at = dir.path();
  for (const fs::path& part : fs::path(relative)) {
    // A file directly in the game directory has the relative parent ".", which needs no directory
    // made.
    if (part.empty() || part == ".") continue;
    at /= part;
    fs.makeDirectory(at.string());
  }
}

void TestGame::removeAll(std::string_view relative) const {
  if (onDisk()) {
    fs::remove_all(path(relative));
  } else {
    memory_->removeTree(path(relative).string());
  }
}

std::vector<std::string> TestGame::files(std::string_view relative) const {
  return fs.listDirectory(path(relative).string());
}

std::map<std::string, std::string> TestGame::tree() const {
  std::map<std::string, std::string> entries;
  if (onDisk()) {
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      // Relative names give the same keys on the disk and in memory, so trees of both kinds can be
      // compared.
      const std::string name = fs::relative(entry.path(), dir.path()).string();
      entries[name] = entry.is_directory() ? "<dir>" : readFile(entry.path());
    }
    return entries;
  }
  const std::string root = dir.path().string();
  for (const std::string& name : memory_->directoriesBelow(root)) entries[name] = "<dir>";
  for (const std::string& name : memory_->filesBelow(root)) entries[name] = read(name);
  return entries;
}

}  // namespace km2::testing
