#include "tests/support/test_game.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace km2::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "km2test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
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

pid_t holdLockInChild(const fs::path& path, short lockType, const std::function<void()>& whileHeld) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = lockType;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    whileHeld();
    _exit(0);
  }
  close(ready[1]);
  char c;
  const bool held = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  return held ? pid : -1;
}

DateTime testDateTime() { return DateTime{2026, 12, 22, 10, 30, 15, 0}; }

TestGame::TestGame() : fs(dir.path()) {}

std::unique_ptr<RunContext> TestGame::context() {
  auto ctx = std::make_unique<RunContext>(platform);
  const std::string root = dir.path().string() + "\\";
  ctx->gamePath = root;
  ctx->inboundPath = root + "in\\";
  ctx->outboundMailPath = root + "mail\\";
  fs::create_directories(dir.path() / "in");
  fs::create_directories(dir.path() / "mail");
  return ctx;
}

}  // namespace km2::testing
