// The images of the real-disk sweep on a machine where other programs make
// mount namespaces: one made while an image is mounted keeps a copy of that
// mount, and with it the file system, after the sweep has unmounted it.
#include "tests/reliability/loop_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

#include "tests/reliability/case_dir.h"

namespace km2::reliability {
namespace {

constexpr off_t kSmallImage = 8 << 20;

// A process that holds the mounts of this moment in a namespace of its own
// until it is let go, and may first write a file on the one at directory and
// sync it there.
class NamespaceHolder {
 public:
  explicit NamespaceHolder(const fs::path& directory) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(go_) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go_[1]);
      // As unshare(1) makes it: our unmounts do not reach its copies.
      const bool own = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
      char byte = own ? 1 : 0;
      if (::write(ready[1], &byte, 1) != 1 || !own) ::_exit(1);
      if (::read(go_[0], &byte, 1) != 1) ::_exit(0);
      const fs::path late = directory / "late";
      const int fd = ::open(late.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const bool wrote = fd >= 0 && ::write(fd, "late", 4) == 4 && ::fsync(fd) == 0 && ::syncfs(fd) == 0;
      ::_exit(wrote ? 0 : 2);
    }
    ::close(ready[1]);
    ::close(go_[0]);
    char byte = 0;
    const bool held = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
    if (!held) {
      letGo();
      throw std::runtime_error("no mount namespace of its own");
    }
  }
  ~NamespaceHolder() { letGo(); }
  NamespaceHolder(const NamespaceHolder&) = delete;
  NamespaceHolder& operator=(const NamespaceHolder&) = delete;

  // Whether it wrote and synced its file.
  bool writeAndLetGo() {
    const char byte = 1;
    return ::write(go_[1], &byte, 1) == 1 && letGo();
  }

  // Whether it ended well.
  bool letGo() {
    if (pid_ <= 0) return ended_;
    ::close(go_[1]);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    ended_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return ended_;
  }

 private:
  pid_t pid_ = -1;
  int go_[2] = {-1, -1};
  bool ended_ = false;
};

// An image with its file system mounted on the case's root, and a process
// holding that mount in a namespace of its own.
struct HeldMount {
  ScratchArea scratch;
  CaseDir dir = scratch.newCase();
  fs::path pristine = dir.root.parent_path() / "pristine.img";
  fs::path image = dir.root.parent_path() / "run.img";
  std::optional<MountedImage> mounted;
  std::optional<NamespaceHolder> holder;

  // Why not, when the machine cannot make one.
  std::string make() {
    if (std::string why = whyNoLoopDisks(); !why.empty()) return why;
    makeExt4Image(pristine, kSmallImage);
    copyImage(pristine, image);
    mounted.emplace(image, dir.root);
    try {
      holder.emplace(dir.root);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST(LoopDisk, ACopyOverAnImageStillMountedElsewhereIsNotWrittenByThatMount) {
  HeldMount held;
  if (const std::string why = held.make(); !why.empty()) GTEST_SKIP() << why;
  held.mounted.reset();
  copyImage(held.pristine, held.image);
  ASSERT_TRUE(held.holder->writeAndLetGo()) << "the other namespace could not write on its mount";

  EXPECT_TRUE(readFile(held.image) == readFile(held.pristine)) << held.image << " holds writes of the mount before";
}

TEST(LoopDisk, AnImageUnmountedWhileMountedElsewhereHoldsWhatWasWritten) {
  HeldMount held;
  if (const std::string why = held.make(); !why.empty()) GTEST_SKIP() << why;
  writeFile(held.dir.root / "case.txt", "the case");
  held.mounted.reset();
  const fs::path copy = held.dir.root.parent_path() / "copy.img";
  copyImage(held.image, copy);
  ASSERT_TRUE(held.holder->letGo());

  MountedImage again(copy, held.dir.root);
  EXPECT_EQ(readFile(held.dir.root / "case.txt"), "the case");
}

}  // namespace
}  // namespace km2::reliability
