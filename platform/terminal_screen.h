// The full-screen console on the real terminal: keys from standard input
// (raw and without echo on a terminal, one byte per key press when piped),
// and the grid drawn on standard output with ANSI sequences in UTF-8, or as
// plain lines when the output is not a terminal or NO_COLOR is set.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/screen_console.h"

namespace km2 {

// Raw mode on a terminal for as long as it lives. The terminal's own mode is
// restored on every way out: destruction, exit(), and the signals that end a
// program (the handler restores it, then lets the signal take its course);
// Ctrl-Z gives it back for as long as the program is stopped.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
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
  TerminalKeys(int fd, bool terminal);
  std::optional<std::uint8_t> nextByte() override;
  bool enterIsCarriageReturn() const override { return terminal_; }
  // Called when the program is continued after a Ctrl-Z, while it waits for a key.
  void onResume(std::function<void()> handler) { onResume_ = std::move(handler); }

 private:
  std::optional<std::uint8_t> readByte(int timeoutMs);
  void readEscapeSequence();
  void readUtf8(std::uint8_t lead);
  int fd_;
  bool terminal_;
  std::deque<std::uint8_t> queued_;
  bool ended_ = false;
  int resumedSeen_ = 0;
  std::function<void()> onResume_;
};

// Draws what changed in the grid since the last present.
class AnsiDisplay : public Display {
 public:
  explicit AnsiDisplay(std::FILE* out);
  ~AnsiDisplay() override;
  void present(const ScreenConsole& screen) override;
  // The next present draws every cell: the terminal showed something else meanwhile.
  void redrawAll() { drawn_ = false; }

 private:
  std::FILE* out_;
  std::array<Cell, kScreenColumns * kScreenRows> shown_{};
  bool drawn_ = false;
  int lastRow_ = 1;
};

// The text stream as plain lines: piped output.
class PlainDisplay : public Display {
 public:
  explicit PlainDisplay(std::FILE* out) : out_(out) {}
  void present(const ScreenConsole&) override { std::fflush(out_); }
  void text(std::string_view cp437) override;
  void lineEnd() override;
  // A cleared window starts on a line of its own.
  void cleared() override;

 private:
  std::FILE* out_;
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
