#include "platform/keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace km2 {

namespace {

// One byte from fd; false at the end of the input or on a read error, which
// both leave no further key to wait for.
bool readByte(int fd, char& c) {
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Raw mode for the one read only: a run killed in the middle of a screen never
// leaves the sysop's terminal without echo. Signals are off too, so Ctrl-C
// arrives as a key (and takes the screen's abort path) rather than killing the
// run with the terminal still raw.
class RawMode {
 public:
  explicit RawMode(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
  }
  ~RawMode() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

class EndedKeyboard : public Keyboard {
 public:
  char readKey() override { return kEscapeKey; }
};

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd) {}

TerminalKeyboard TerminalKeyboard::standardInput() { return TerminalKeyboard(STDIN_FILENO); }

char TerminalKeyboard::readKey() {
  if (ended_) return kEscapeKey;
  char c = 0;
  bool got = false;
  if (::isatty(fd_)) {
    const RawMode raw(fd_);
    got = readByte(fd_, c);
  } else {
    got = readByte(fd_, c);
  }
  if (!got) {
    ended_ = true;
    return kEscapeKey;
  }
  return c;
}

char ScriptedKeyboard::readKey() { return next_ < keys_.size() ? keys_[next_++] : kEscapeKey; }

Keyboard& endedKeyboard() {
  // Holds no state: every read answers the same.
  static EndedKeyboard keyboard;
  return keyboard;
}

}  // namespace km2
