#include "platform/terminal_screen.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace km2 {

namespace {

// A signal handler can reach nothing but static storage, so the mode to
// restore lives here, once per process; nothing else of the program does.
struct SavedTerminal {
  termios mode{};
  termios rawMode{};
  int fd = -1;
  volatile sig_atomic_t raw = 0;
  volatile sig_atomic_t resumed = 0;  // times the program came back from a Ctrl-Z
};
SavedTerminal& savedTerminal() {
  static SavedTerminal saved;
  return saved;
}

constexpr char kResetSequence[] = "\x1b[0m\x1b[?25h\r\n";
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreTerminal() {
  SavedTerminal& saved = savedTerminal();
  if (saved.raw == 0) return;
  saved.raw = 0;
  tcsetattr(saved.fd, TCSAFLUSH, &saved.mode);
  if (isatty(STDOUT_FILENO)) {
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, kResetSequence, sizeof kResetSequence - 1);
  }
}

void restoreOnSignal(int sig) {
  restoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void suspendOnSignal(int);

void catchSuspend() {
  struct sigaction action {};
  action.sa_handler = suspendOnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the key read returns, so that the screen is drawn again at once.
  sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl-Z: the shell gets the terminal in its own mode; on "fg" raw mode comes back.
void suspendOnSignal(int) {
  SavedTerminal& saved = savedTerminal();
  const bool wasRaw = saved.raw != 0;
  if (wasRaw) {
    saved.raw = 0;
    tcsetattr(saved.fd, TCSAFLUSH, &saved.mode);
    if (isatty(STDOUT_FILENO)) {
      [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, kResetSequence, sizeof kResetSequence - 1);
    }
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued.
  catchSuspend();
  if (wasRaw && tcsetattr(saved.fd, TCSAFLUSH, &saved.rawMode) == 0) saved.raw = 1;
  saved.resumed = saved.resumed + 1;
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

std::string sgrOf(std::uint8_t attribute) {
  const int fg = attributeForeground(attribute);
  const int bg = attributeBackground(attribute);
  std::string s = "\x1b[0;";
  if (attributeBlinks(attribute)) s += "5;";
  s += std::to_string((fg < 8 ? 30 : 90) + kAnsiBase[fg & 7]) + ";" + std::to_string(40 + kAnsiBase[bg]) + "m";
  return s;
}

// The glyph of a cell: the controls that cp437ToUtf8 keeps as controls have glyphs on the screen too.
std::string_view glyphOf(std::uint8_t c) {
  switch (c) {
    case 0:
      return " ";
    case 8:
      return "\u25D8";
    case 9:
      return "\u25CB";
    case 10:
      return "\u25D9";
    case 13:
      return "\u266A";
    default:
      return cp437ToUtf8(c);
  }
}

}  // namespace

RawTerminal::RawTerminal(int fd) {
  SavedTerminal& saved = savedTerminal();
  if (!isatty(fd) || saved.raw != 0 || tcgetattr(fd, &saved.mode) != 0) return;
  termios raw = saved.mode;
  // Signals stay on: Ctrl-C ends the program as it ended the DOS one, and the
  // handler below gives the terminal back first.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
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
    catchSuspend();
  }
}

RawTerminal::~RawTerminal() {
  if (active_) restoreTerminal();
}

TerminalKeys::TerminalKeys(int fd, bool terminal)
    : fd_(fd), terminal_(terminal), resumedSeen_(savedTerminal().resumed) {}

std::optional<std::uint8_t> TerminalKeys::readByte(int timeoutMs) {
  if (ended_) return std::nullopt;
  if (timeoutMs >= 0) {
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return std::nullopt;
  }
  std::uint8_t byte = 0;
  for (;;) {
    const ssize_t n = read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) {
      if (savedTerminal().resumed != resumedSeen_) {
        resumedSeen_ = savedTerminal().resumed;
        if (onResume_) onResume_();
      }
      continue;
    }
    ended_ = true;
    return std::nullopt;
  }
}

std::optional<std::uint8_t> TerminalKeys::nextByte() {
  if (!queued_.empty()) {
    const std::uint8_t b = queued_.front();
    queued_.pop_front();
    return b;
  }
  // Blocks until a key comes: nothing spins while the sysop thinks.
  const std::optional<std::uint8_t> byte = readByte(-1);
  if (!byte || !terminal_) return byte;
  if (*byte == 27) {
    readEscapeSequence();
  } else if (*byte == 127) {
    queued_.push_back(kKeyBackspace);
  } else if (*byte >= 0x80) {
    readUtf8(*byte);
  } else {
    return byte;
  }
  return nextByte();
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

// A UTF-8 character typed on the terminal is its code page 437 byte, "?" when it has none.
void TerminalKeys::readUtf8(std::uint8_t lead) {
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  std::string utf8(1, static_cast<char>(lead));
  for (int i = 0; i < more; ++i) {
    const std::optional<std::uint8_t> b = readByte(40);
    if (!b) break;
    utf8.push_back(static_cast<char>(*b));
  }
  for (int c = 128; c < 256; ++c) {
    if (cp437ToUtf8(static_cast<unsigned char>(c)) == utf8) {
      queued_.push_back(static_cast<std::uint8_t>(c));
      return;
    }
  }
  queued_.push_back('?');
}

AnsiDisplay::AnsiDisplay(std::FILE* out) : out_(out) {}

AnsiDisplay::~AnsiDisplay() {
  if (!drawn_) return;
  // The cursor goes below the last line written, so the shell's prompt does not overwrite it.
  std::fprintf(out_, "\x1b[0m\x1b[%d;1H", lastRow_);
  std::fflush(out_);
}

void AnsiDisplay::present(const ScreenConsole& screen) {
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
        out += sgrOf(c.attribute);
      }
      out += glyphOf(c.ch);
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
  std::string utf8;
  for (char c : cp437) {
    // Backspaces of the line editor and CRs only make sense on a screen.
    if (c != '\b' && c != '\r') utf8 += cp437ToUtf8(static_cast<unsigned char>(c));
  }
  std::fwrite(utf8.data(), 1, utf8.size(), out_);
  if (!utf8.empty()) atLineStart_ = false;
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
  const bool ansi = isatty(STDOUT_FILENO) != 0 && std::getenv("NO_COLOR") == nullptr;
  if (keysFromTerminal) raw_ = std::make_unique<RawTerminal>(STDIN_FILENO);
  keys_ = std::make_unique<TerminalKeys>(STDIN_FILENO, keysFromTerminal);
  if (ansi) {
    display_ = std::make_unique<AnsiDisplay>(stdout);
  } else {
    display_ = std::make_unique<PlainDisplay>(stdout);
  }
  console_ = std::make_unique<ScreenConsole>(*keys_, display_.get());
  keys_->onResume([this] {
    if (auto* ansi = dynamic_cast<AnsiDisplay*>(display_.get())) ansi->redrawAll();
    console_->present();
  });
}

}  // namespace km2
