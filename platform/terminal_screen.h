// The full-screen console on the real terminal: keys from standard input
// (raw and without echo on a terminal, one byte per key press when piped),
// and the grid drawn on standard output with ANSI sequences, or as plain
// lines when the output is not a terminal or the terminal cannot address
// its cursor (TERM=dumb). NO_COLOR takes the colours away, not the screen.
// Text goes out in the locale's character set, and typed characters come
// back from it (platform/terminal_kind.h).
#pragma once

#include <array>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_console.h"
#include "platform/terminal_kind.h"

namespace km2 {

// Raw mode on a terminal for as long as it lives. The terminal's own mode is
// restored on every way out: destruction, exit(), and the signals that end a
// program, a closed pipe and abort() included (the handler restores it, then
// lets the signal take its course); Ctrl-Z gives it back for as long as the
// program is stopped. Colours and the cursor are reset on standard output as
// well, when it takes escape sequences.
class RawTerminal {
 public:
  explicit RawTerminal(int fd, bool outputTakesSequences = true);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// Keys of a terminal or of piped input on a file descriptor.
class TerminalKeys : public KeySource {
 public:
  // outputFd: a pipe that the output goes into; once its reader has gone (| head), the input has ended too.
  TerminalKeys(int fd, bool terminal, TerminalCharset charset = {}, int outputFd = -1);
  std::optional<std::uint8_t> nextByte() override;
  bool enterIsCarriageReturn() const override { return terminal_; }
  // What a terminal has already delivered (a paste, the tail of a burst of keys) is dropped.
  void dropTypeahead() override;
  // Called when the program is continued after a Ctrl-Z, while it waits for a key.
  void onResume(std::function<void()> handler) { onResume_ = std::move(handler); }
  // Called when the terminal changed its size, while the program waits for a key.
  void onResize(std::function<void()> handler) { onResize_ = std::move(handler); }
  // While this says so, keys typed on the terminal are dropped: the sysop cannot see what they would do.
  void holdKeysWhile(std::function<bool()> held) { held_ = std::move(held); }

 private:
  std::optional<std::uint8_t> readByte(int timeoutMs);
  void signalsSeen();
  bool keysHeld() const { return terminal_ && held_ && held_(); }
  void readEscapeSequence();
  int fd_;
  int outputFd_;
  bool terminal_;
  TerminalCharset charset_;
  std::deque<std::uint8_t> queued_;
  bool ended_ = false;
  bool wasHeld_ = false;
  int resumedSeen_ = 0;
  int resizedSeen_ = 0;
  std::function<void()> onResume_;
  std::function<void()> onResize_;
  std::function<bool()> held_;
};

// Draws what changed in the grid since the last present. A terminal smaller
// than the grid gets a message instead, until it is large enough again.
class AnsiDisplay : public Display {
 public:
  explicit AnsiDisplay(std::FILE* out, bool colours = true, TerminalCharset charset = {});
  ~AnsiDisplay() override;
  void present(const ScreenConsole& screen) override;
  // The next present draws every cell: the terminal showed something else meanwhile.
  void redrawAll() { drawn_ = false; }
  // Whether the terminal is now too small for the grid.
  bool tooSmall() const;

 private:
  struct Size {
    int columns, rows;
    bool operator==(const Size&) const = default;
  };
  std::optional<Size> terminalSize() const;
  void showTooSmall(Size size);
  std::FILE* out_;
  bool colours_;
  TerminalCharset charset_;
  std::array<Cell, kScreenColumns * kScreenRows> shown_{};
  bool drawn_ = false;
  std::optional<Size> tooSmallShown_;
  int lastRow_ = 1;
};

// The text stream as plain lines: piped output, or a terminal without cursor addressing.
class PlainDisplay : public Display {
 public:
  // onTerminal: backspaces go out, so that the terminal erases what the line editor removes.
  explicit PlainDisplay(std::FILE* out, bool onTerminal = false, TerminalCharset charset = {})
      : out_(out), onTerminal_(onTerminal), charset_(std::move(charset)) {}
  void present(const ScreenConsole&) override { std::fflush(out_); }
  void text(std::string_view cp437) override;
  void lineEnd() override;
  // A cleared window starts on a line of its own.
  void cleared() override;

 private:
  std::FILE* out_;
  bool onTerminal_;
  TerminalCharset charset_;
  bool atLineStart_ = true;
};

// Standard input and output as one full-screen console.
class TerminalScreen : public FullScreen {
 public:
  TerminalScreen();
  ScreenConsole& console() override { return *console_; }

 private:
  std::unique_ptr<RawTerminal> raw_;
  std::unique_ptr<TerminalKeys> keys_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<ScreenConsole> console_;
};

}  // namespace km2
