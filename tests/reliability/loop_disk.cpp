#include "tests/reliability/loop_disk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/reliability/tool_runner.h"

extern char** environ;

namespace km2::reliability {

namespace {

constexpr const char* kLoopControl = "/dev/loop-control";

// mkfs.ext4 lies in the system directories, which a user's PATH may lack.
std::string mkfsBinary() {
  std::string path = programInPath("mkfs.ext4");
  for (const char* dir : {"/usr/sbin/", "/sbin/"}) {
    if (path.empty() && ::access((std::string(dir) + "mkfs.ext4").c_str(), X_OK) == 0)
      path = dir + std::string("mkfs.ext4");
  }
  return path;
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

bool knowsExt4() {
  std::ifstream filesystems("/proc/filesystems");
  std::string line;
  while (std::getline(filesystems, line)) {
    if (line.ends_with("\text4")) return true;
  }
  return false;
}

// Its output would only repeat what its exit status says.
int runQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A free loop device with the image behind it, cleared when its last user
// lets go. Another process may take the device between the ask and the
// configure: then another is asked for.
int attachLoopDevice(const fs::path& image) {
  const int control = ::open(kLoopControl, O_RDWR | O_CLOEXEC);
  if (control < 0) fail(kLoopControl);
  const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (backing < 0) {
    ::close(control);
    fail(image.string());
  }
  constexpr int kTries = 100;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    const std::string path = "/dev/loop" + std::to_string(number);
    const int device = number < 0 ? -1 : ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (device < 0) break;
    loop_config config{};
    config.fd = static_cast<__u32>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
      ::close(backing);
      ::close(control);
      return device;
    }
    const int err = errno;
    ::close(device);
    if (err != EBUSY) {
      errno = err;
      break;
    }
  }
  const int err = errno;
  ::close(backing);
  ::close(control);
  errno = err;
  fail("no loop device for " + image.string());
}

std::string devicePath(int device) {
  loop_info64 info{};
  if (::ioctl(device, LOOP_GET_STATUS64, &info) != 0) fail("loop device status");
  return "/dev/loop" + std::to_string(info.lo_number);
}

}  // namespace

std::string whyNoLoopDisks() {
  if (::geteuid() != 0) return "attaching a loop device and mounting need root";
  if (::access(kLoopControl, R_OK | W_OK) != 0) return std::string("no ") + kLoopControl + " on this machine";
  if (mkfsBinary().empty()) return "mkfs.ext4 is not installed (e2fsprogs)";
  if (!knowsExt4()) return "the kernel has no ext4";
  return "";
}

void makeExt4Image(const fs::path& image, off_t bytes) {
  { std::ofstream create(image, std::ios::binary | std::ios::trunc); }
  fs::resize_file(image, static_cast<std::uintmax_t>(bytes));
  const std::vector<std::string> mkfs = {mkfsBinary(),  "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0",
                                         image.string()};
  if (runQuietly(mkfs) != 0) throw std::runtime_error("mkfs.ext4 failed on " + image.string());
}

void copyImage(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(from.string());
  // A mount namespace made on this machine while an image was mounted keeps
  // that file system alive after our unmount; whatever it writes when that
  // namespace goes lands in the file it was mounted from. A new file under the
  // old name leaves those writes to the old one.
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) {
    ::close(in);
    fail("replacing " + to.string());
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    fail(to.string());
  }
  const off_t size = ::lseek(in, 0, SEEK_END);
  bool copied = size >= 0 && ::ftruncate(out, size) == 0;
  for (off_t data = ::lseek(in, 0, SEEK_DATA); copied && data >= 0 && data < size;
       data = ::lseek(in, data, SEEK_DATA)) {
    const off_t hole = ::lseek(in, data, SEEK_HOLE);
    for (off_t at = data; copied && at < hole;) {
      loff_t source = at, target = at;
      const ssize_t n = ::copy_file_range(in, &source, out, &target, static_cast<std::size_t>(hole - at), 0);
      copied = n > 0;
      at += n;
    }
    data = hole;
  }
  const int err = errno;
  ::close(in);
  ::close(out);
  errno = err;
  if (!copied) fail("copying " + from.string());
}

namespace {

bool sameContent(const fs::path& a, const fs::path& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  if (!first || !second) fail("comparing " + a.string() + " with " + b.string());
  std::vector<char> x(1 << 20), y(1 << 20);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount()) return false;
    if (first.gcount() == 0) return true;
    if (!std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) return false;
  }
}

}  // namespace

void copySettledImage(const fs::path& from, const fs::path& to) {
  constexpr int kTries = 20;
  const fs::path check = to.string() + ".check";
  copyImage(from, to);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    copyImage(from, check);
    const bool settled = sameContent(to, check);
    fs::rename(check, to);
    if (settled) return;
  }
  throw std::runtime_error(from.string() + " kept changing while it was copied");
}

MountedImage::MountedImage(const fs::path& image, const fs::path& directory)
    : directory_(directory), device_(attachLoopDevice(image)) {
  if (::mount(devicePath(device_).c_str(), directory.c_str(), "ext4", 0, "commit=600") != 0) {
    const int err = errno;
    ::close(device_);
    errno = err;
    fail("mounting " + image.string() + " on " + directory.string());
  }
}

MountedImage::~MountedImage() {
  // An unmount writes the file system out only when no other mount namespace
  // holds it too; one made on the machine meanwhile would keep in its cache
  // what was written.
  if (const int root = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); root >= 0) {
    ::syncfs(root);
    ::close(root);
  }
  // A file the killed run left open keeps the mount busy until its process
  // is reaped; that takes a moment.
  constexpr int kTries = 200;
  for (int attempt = 0; attempt < kTries && ::umount2(directory_.c_str(), 0) != 0 && errno == EBUSY; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(device_);
}

}  // namespace km2::reliability
