/*
 * Checks single-key reading over a pipe, a bad descriptor, a pseudo-terminal and a scripted
 * string, expecting Escape once the input has run out. For the terminal cases readKey blocks on a
 * second thread while the test thread watches the slave's mode and types on the master. The
 * restored mode is compared after that read has returned, since raw mode lasts just as long as the
 * read.
 */
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

namespace km2 {
namespace {

// Every key read until the end of the input, plus the next reads after it.
std::string readAll(Keyboard& keyboard, std::size_t expected) {
  std::string keys;
  for (std::size_t i = 0; i < expected; ++i) keys.push_back(keyboard.readKey());
  return keys;
}

TEST(KeyboardTest, PipedInputIsOneKeyPerByteAndItsEndReadsAsEscapeForEver) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string bytes = "y\r\n*\xfe";
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // With the write end still open, the sixth read would block instead of seeing the end of the
  // input.
  close(fds[1]);
  TerminalKeyboard keyboard(fds[0]);
  EXPECT_EQ(readAll(keyboard, bytes.size() + 3), bytes + "\x1b\x1b\x1b");
  close(fds[0]);
}

TEST(KeyboardTest, ClosedInputReadsAsEscape) {
  TerminalKeyboard keyboard(-1);
  EXPECT_EQ(keyboard.readKey(), kEscapeKey);
}

// A pseudo-terminal stands in for the sysop's console.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // A failure here leaves slave at -1, which the tests check before they use it.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  termios mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  bool outputPending() const {
    // An echoed key would become readable on the master; 200 ms gives a late echo time to show.
    pollfd p{master, POLLIN, 0};
    return poll(&p, 1, 200) > 0;
  }

  // Types key once the keyboard waits in raw mode and returns what it read;
  // a read that still waits after five seconds is given Enter so the test
  // can end, and reads as 0.
  char typeWhileWaiting(Keyboard& keyboard, char key) {
    auto read = std::async(std::launch::async, [&keyboard] { return keyboard.readKey(); });
    // ICANON going off shows that the reader has entered raw mode; a key typed sooner could be
    // echoed and held back until Enter.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((mode().c_lflag & ICANON) != 0 && std::chrono::steady_clock::now() < deadline) usleep(1000);
    if (write(master, &key, 1) != 1) return 0;
    if (read.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return read.get();
    // The reader must be released, or the future's destructor would wait for it without end.
    if (write(master, "\n", 1) != 1) std::abort();
    read.get();
    return 0;
  }

  int master = -1;
  int slave = -1;
};

TEST(KeyboardTest, TerminalKeyArrivesWithoutEnterUnechoedAndTheModeIsRestored) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const termios before = pty.mode();
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  ASSERT_NE(before.c_lflag & ECHO, 0u);

  TerminalKeyboard keyboard(pty.slave);
  EXPECT_EQ(pty.typeWhileWaiting(keyboard, 'Y'), 'Y');
  EXPECT_FALSE(pty.outputPending()) << "the key was echoed";
  const termios after = pty.mode();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(KeyboardTest, CtrlCAndEnterOnATerminalAreKeys) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  TerminalKeyboard keyboard(pty.slave);
  // Raw mode clears ISIG, so Ctrl-C arrives as byte 3, and ICRNL, so Enter stays '\r'.
  EXPECT_EQ(pty.typeWhileWaiting(keyboard, '\x03'), '\x03');
  EXPECT_EQ(pty.typeWhileWaiting(keyboard, '\r'), '\r');
}

TEST(KeyboardTest, ScriptedKeysThenEscape) {
  ScriptedKeyboard keyboard("ab");
  EXPECT_EQ(keyboard.pending(), 2u);
  EXPECT_EQ(readAll(keyboard, 4), "ab\x1b\x1b");
  // Reads past the end do not advance next_, so the unsigned difference stays 0 instead of
  // wrapping.
  EXPECT_EQ(keyboard.pending(), 0u);
  EXPECT_EQ(endedKeyboard().readKey(), kEscapeKey);
}

}  // namespace
}  // namespace km2
