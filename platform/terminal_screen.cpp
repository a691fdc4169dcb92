#include "platform/terminal_screen.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace km2 {

namespace {

// A signal handler can reach nothing but static storage, so the mode to
// restore lives here, once per process; nothing else of the program does.
struct SavedTerminal {
  termios mode{};
  termios rawMode{};
  int fd = -1;
  volatile sig_atomic_t raw = 0;
  volatile sig_atomic_t resetOutput = 1;  // standard output takes the reset sequence
  volatile sig_atomic_t resumed = 0;      // times the program came back from a Ctrl-Z
  volatile sig_atomic_t resized = 0;      // times the terminal changed its size
};
SavedTerminal& savedTerminal() {
  static SavedTerminal saved;
  return saved;
}

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h\r\n";
// SIGPIPE: the reader of a pipe on standard output went away (| head, | less);
// SIGABRT: an uncaught exception or a failed check.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT};

// How long a held screen waits before it looks at the terminal's size again,
// should a resize signal have come between two looks.
constexpr int kHeldRecheckMs = 250;
// Bytes that come this close after the end of an entry came with it: a paste.
constexpr int kTypeaheadMs = 10;

// Colours off and the cursor shown, on a terminal that takes escape sequences.
void resetOutput() {
  if (savedTerminal().resetOutput != 0 && isatty(STDOUT_FILENO)) {
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, kResetSequence, sizeof kResetSequence - 1);
  }
}

void restoreTerminal() {
  SavedTerminal& saved = savedTerminal();
  if (saved.raw == 0) return;
  saved.raw = 0;
  tcsetattr(saved.fd, TCSAFLUSH, &saved.mode);
  resetOutput();
}

void restoreOnSignal(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void countResize(int) {
  SavedTerminal& saved = savedTerminal();
  saved.resized = saved.resized + 1;
}

void suspendOnSignal(int);

// A wait for a key is a poll, which every caught signal ends, so that the screen is drawn again at
// once; SA_RESTART carries a write to the terminal on through a resize.
void catchSignal(int sig, void (*handler)(int), bool restart) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = restart ? SA_RESTART : 0;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Ctrl-Z: the shell gets the terminal in its own mode; on "fg" raw mode comes back.
void suspendOnSignal(int) {
  SavedTerminal& saved = savedTerminal();
  const bool wasRaw = saved.raw != 0;
  if (wasRaw) {
    saved.raw = 0;
    tcsetattr(saved.fd, TCSAFLUSH, &saved.mode);
    resetOutput();
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  catchSignal(SIGTSTP, suspendOnSignal, false);
  if (wasRaw && tcsetattr(saved.fd, TCSAFLUSH, &saved.rawMode) == 0) saved.raw = 1;
  saved.resumed = saved.resumed + 1;
}

// The mode to give back. A program started beside another that had the
// terminal raw (| less) would otherwise hand back that program's raw mode
// once the other has ended: it gets the usual line mode instead.
termios modeToRestore(termios mode) {
  if ((mode.c_lflag & ICANON) == 0) {
    mode.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    mode.c_iflag |= ICRNL;
    mode.c_oflag |= OPOST | ONLCR;
  }
  return mode;
}

// Escape sequences of a terminal's function keys as the second byte of the PC extended key.
int extendedCodeOf(const std::string& seq) {
  static constexpr struct {
    const char* seq;
    int code;
  } kKeys[] = {
      {"[A", 72},   {"[B", 80},   {"[C", 77},   {"[D", 75},   {"[H", 71},   {"[F", 79},   {"OA", 72},
      {"OB", 80},   {"OC", 77},   {"OD", 75},   {"OH", 71},   {"OF", 79},   {"[1~", 71},  {"[4~", 79},
      {"[7~", 71},  {"[8~", 79},  {"[2~", 82},  {"[3~", 83},  {"[5~", 73},  {"[6~", 81},  {"OP", 59},
      {"OQ", 60},   {"OR", 61},   {"OS", 62},   {"[11~", 59}, {"[12~", 60}, {"[13~", 61}, {"[14~", 62},
      {"[15~", 63}, {"[17~", 64}, {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68},
  };
  for (const auto& k : kKeys) {
    if (seq == k.seq) return k.code;
  }
  return -1;
}

// Text-mode colour numbers 0-7 in ANSI order.
constexpr int kAnsiBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Without colours a cell on a coloured background (the title bar, the help
// line, the name fields) is shown in reverse, so that it still stands out.
std::string sgrOf(std::uint8_t attribute, bool colours) {
  std::string s = "\x1b[0";
  if (attributeBlinks(attribute)) s += ";5";
  const int fg = attributeForeground(attribute);
  const int bg = attributeBackground(attribute);
  if (colours) {
    s += ";" + std::to_string((fg < 8 ? 30 : 90) + kAnsiBase[fg & 7]) + ";" + std::to_string(40 + kAnsiBase[bg]);
  } else if (bg != 0) {
    s += ";7";
  }
  return s + "m";
}

}  // namespace

RawTerminal::RawTerminal(int fd, bool outputTakesSequences) {
  SavedTerminal& saved = savedTerminal();
  termios mode{};
  if (!isatty(fd) || saved.raw != 0 || tcgetattr(fd, &mode) != 0) return;
  saved.resetOutput = outputTakesSequences ? 1 : 0;
  saved.mode = modeToRestore(mode);
  termios raw = mode;
  // Signals stay on: Ctrl-C ends the program as it ended the DOS one, and the
  // handler below gives the terminal back first.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_lflag |= ISIG;
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON | ISTRIP));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  saved.fd = fd;
  if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) return;
  saved.rawMode = raw;
  saved.raw = 1;
  active_ = true;
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(restoreTerminal);
    for (int sig : kEndingSignals) {
      struct sigaction action {};
      action.sa_handler = restoreOnSignal;
      sigemptyset(&action.sa_mask);
      sigaction(sig, &action, nullptr);
    }
    catchSignal(SIGTSTP, suspendOnSignal, false);
    catchSignal(SIGWINCH, countResize, true);
  }
}

RawTerminal::~RawTerminal() {
  if (active_) restoreTerminal();
}

TerminalKeys::TerminalKeys(int fd, bool terminal, TerminalCharset charset, int outputFd)
    : fd_(fd),
      outputFd_(outputFd),
      terminal_(terminal),
      charset_(std::move(charset)),
      resumedSeen_(savedTerminal().resumed),
      resizedSeen_(savedTerminal().resized) {}

void TerminalKeys::signalsSeen() {
  const SavedTerminal& saved = savedTerminal();
  if (saved.resumed != resumedSeen_) {
    resumedSeen_ = saved.resumed;
    if (onResume_) onResume_();
  }
  if (saved.resized != resizedSeen_) {
    resizedSeen_ = saved.resized;
    if (onResize_) onResize_();
  }
}

// A byte; nullopt at the end of the input, or when none came within timeoutMs (-1: no limit).
std::optional<std::uint8_t> TerminalKeys::readByte(int timeoutMs) {
  while (!ended_) {
    // The output is watched for no event but its end: a pipe whose reader has gone.
    pollfd p[2] = {{fd_, POLLIN, 0}, {outputFd_, 0, 0}};
    const int r = poll(p, outputFd_ >= 0 ? 2 : 1, timeoutMs);
    if (r < 0 && errno == EINTR) {
      signalsSeen();
      continue;
    }
    if (r == 0) return std::nullopt;
    if (r > 0 && (p[1].revents & (POLLERR | POLLHUP)) != 0) break;
    std::uint8_t byte = 0;
    const ssize_t n = r > 0 ? read(fd_, &byte, 1) : -1;
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) {
      signalsSeen();
      continue;
    }
    break;
  }
  ended_ = true;
  return std::nullopt;
}

std::optional<std::uint8_t> TerminalKeys::nextByte() {
  for (;;) {
    if (!queued_.empty()) {
      const std::uint8_t b = queued_.front();
      queued_.pop_front();
      return b;
    }
    // Blocks until a key comes: nothing spins while the sysop thinks.
    const bool held = keysHeld();
    if (wasHeld_ && !held && onResize_) onResize_();
    wasHeld_ = held;
    const std::optional<std::uint8_t> byte = readByte(held ? kHeldRecheckMs : -1);
    if (!byte) {
      if (ended_) return std::nullopt;
      continue;
    }
    if (!terminal_) return byte;
    if (keysHeld()) continue;
    if (*byte == 27) {
      readEscapeSequence();
    } else if (*byte == 127) {
      queued_.push_back(kKeyBackspace);
    } else if (*byte >= 0x80) {
      queued_.push_back(charset_.typed(*byte, [this] { return readByte(40); }));
    } else {
      return byte;
    }
  }
}

void TerminalKeys::dropTypeahead() {
  if (!terminal_) return;
  queued_.clear();
  while (readByte(kTypeaheadMs)) {
  }
}

// A lone Escape is the Escape key; a sequence that follows at once is a function key.
void TerminalKeys::readEscapeSequence() {
  const std::optional<std::uint8_t> second = readByte(40);
  if (!second) {
    queued_.push_back(kKeyEscape);
    return;
  }
  if (*second != '[' && *second != 'O') {
    queued_.push_back(kKeyEscape);
    queued_.push_back(*second);
    return;
  }
  std::string seq(1, static_cast<char>(*second));
  for (int i = 0; i < 8; ++i) {
    const std::optional<std::uint8_t> b = readByte(40);
    if (!b) break;
    seq.push_back(static_cast<char>(*b));
    if (*b >= 0x40 && *b <= 0x7E && seq.size() > 1) break;
  }
  const int code = extendedCodeOf(seq);
  if (code >= 0) {
    queued_.push_back(0);
    queued_.push_back(static_cast<std::uint8_t>(code));
  }
}

AnsiDisplay::AnsiDisplay(std::FILE* out, bool colours, TerminalCharset charset)
    : out_(out), colours_(colours), charset_(std::move(charset)) {}

AnsiDisplay::~AnsiDisplay() {
  if (!drawn_) return;
  // The cursor goes below the last line written, so the shell's prompt does not overwrite it.
  std::fprintf(out_, "\x1b[0m\x1b[%d;1H", lastRow_);
  std::fflush(out_);
}

// The size of the terminal drawn on; nullopt when the output is no terminal that tells it.
std::optional<AnsiDisplay::Size> AnsiDisplay::terminalSize() const {
  const int fd = fileno(out_);
  winsize ws{};
  if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return Size{ws.ws_col, ws.ws_row};
}

bool AnsiDisplay::tooSmall() const {
  const std::optional<Size> size = terminalSize();
  return size && (size->columns < kScreenColumns || size->rows < kScreenRows);
}

void AnsiDisplay::showTooSmall(Size size) {
  if (tooSmallShown_ == size) return;
  tooSmallShown_ = size;
  const std::string message = "\x1b[0m\x1b[H\x1b[2JThis terminal is " + std::to_string(size.columns) + " x " +
                              std::to_string(size.rows) + "; the screen needs " + std::to_string(kScreenColumns) +
                              " x " + std::to_string(kScreenRows) +
                              ".\r\nMake the window larger to go on, or press Ctrl-C to quit.\r\n"
                              "(With TERM=dumb the screens come as plain lines.)\r\n";
  std::fwrite(message.data(), 1, message.size(), out_);
  std::fflush(out_);
}

void AnsiDisplay::present(const ScreenConsole& screen) {
  if (const std::optional<Size> size = terminalSize();
      size && (size->columns < kScreenColumns || size->rows < kScreenRows)) {
    showTooSmall(*size);
    drawn_ = false;
    return;
  }
  tooSmallShown_.reset();
  std::string out;
  if (!drawn_) out += "\x1b[0m\x1b[H\x1b[2J";
  int attribute = -1;
  int nextColumn = -1, nextRow = -1;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& c = screen.cell(column, row);
      Cell& seen = shown_[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))];
      if (drawn_ && c == seen) continue;
      seen = c;
      if (column != nextColumn || row != nextRow)
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
      if (c.attribute != attribute) {
        attribute = c.attribute;
        out += sgrOf(c.attribute, colours_);
      }
      out += charset_.cell(c.ch);
      nextColumn = column + 1;
      nextRow = row;
    }
  }
  drawn_ = true;
  lastRow_ = screen.screenCursorRow();
  out += "\x1b[" + std::to_string(screen.screenCursorRow()) + ";" + std::to_string(screen.screenCursorColumn()) + "H";
  std::fwrite(out.data(), 1, out.size(), out_);
  std::fflush(out_);
}

void PlainDisplay::text(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    // CRs only make sense on a screen; the line editor's backspaces on a terminal.
    if (c == '\r' || (c == '\b' && !onTerminal_)) continue;
    out += charset_.text(std::string_view(&c, 1));
  }
  std::fwrite(out.data(), 1, out.size(), out_);
  if (!out.empty()) atLineStart_ = false;
}

void PlainDisplay::lineEnd() {
  std::fputc('\n', out_);
  atLineStart_ = true;
}

void PlainDisplay::cleared() {
  if (!atLineStart_) lineEnd();
}

TerminalScreen::TerminalScreen() {
  const bool keysFromTerminal = isatty(STDIN_FILENO) != 0;
  const bool outputToTerminal = isatty(STDOUT_FILENO) != 0;
  const bool screen = outputToTerminal && terminalAddressesCursor(std::getenv("TERM"));
  const TerminalCharset charset = TerminalCharset::ofEnvironment();
  if (keysFromTerminal) raw_ = std::make_unique<RawTerminal>(STDIN_FILENO, screen);
  keys_ =
      std::make_unique<TerminalKeys>(STDIN_FILENO, keysFromTerminal, charset, outputToTerminal ? -1 : STDOUT_FILENO);
  AnsiDisplay* ansi = nullptr;
  if (screen) {
    auto display = std::make_unique<AnsiDisplay>(stdout, std::getenv("NO_COLOR") == nullptr, charset);
    ansi = display.get();
    display_ = std::move(display);
  } else {
    display_ = std::make_unique<PlainDisplay>(stdout, outputToTerminal, charset);
  }
  console_ = std::make_unique<ScreenConsole>(*keys_, display_.get());
  const auto redraw = [this, ansi] {
    if (ansi != nullptr) ansi->redrawAll();
    console_->present();
  };
  keys_->onResume(redraw);
  if (ansi != nullptr) {
    keys_->onResize(redraw);
    keys_->holdKeysWhile([ansi] { return ansi->tooSmall(); });
  }
}

}  // namespace km2
