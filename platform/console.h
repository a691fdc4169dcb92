// The output side of the text console: the sixteen text-mode colours by
// number (plus 16 for blinking), code page 437 text, clearing and cursor moves.
// TerminalConsole sends the text in the locale's character set, with ANSI
// sequences only to a terminal that takes them (TERM not dumb) with NO_COLOR
// unset; piped output is plain lines. Error lines go to a stream of
// their own (standard error), so that a batch job that throws the console
// away still hears of them. RecordingConsole keeps what was shown, with its
// colours, for tests.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal_kind.h"

namespace km2 {

// The UTF-8 form of one code page 437 byte; of the controls only tab,
// backspace, CR and LF stay controls, the others show as their glyphs.
std::string_view cp437ToUtf8(unsigned char c);
std::string cp437ToUtf8(std::string_view text);

class Console {
 public:
  virtual ~Console() = default;

  void setColour(int foreground) { setColours(foreground, background_); }
  void setColours(int foreground, int background);
  int foreground() const { return foreground_; }
  int background() const { return background_; }

  virtual void print(std::string_view cp437) = 0;
  void printLine(std::string_view cp437 = {}) {
    print(cp437);
    newLine();
  }
  virtual void newLine() = 0;
  // One line, in the current colour, on the error stream instead.
  virtual void printErrorLine(std::string_view cp437) { printLine(cp437); }
  virtual void clearScreen() = 0;
  virtual void cursorLeft(int columns) = 0;
  // Sends what is buffered on its way (at the end of a run, before a wait).
  virtual void flush() {}

 protected:
  virtual void coloursChanged() {}

 private:
  int foreground_ = 7;
  int background_ = 0;
};

class TerminalConsole : public Console {
 public:
  // ansi: colours and cursor moves as escape sequences; otherwise plain text.
  // Error lines go to errors, in colour when errorsAnsi; without an error
  // stream they stay on out.
  TerminalConsole(std::FILE* out, bool ansi, std::FILE* errors = nullptr, bool errorsAnsi = false,
                  TerminalCharset charset = {});
  // A console on standard output with its error lines on standard error, each
  // ANSI when it is a terminal that takes sequences and NO_COLOR is unset.
  static TerminalConsole standardOutput();

  void print(std::string_view cp437) override;
  void newLine() override;
  void printErrorLine(std::string_view cp437) override;
  void clearScreen() override;
  void cursorLeft(int columns) override;
  void flush() override {
    std::fflush(out_);
    if (errors_ != nullptr) std::fflush(errors_);
  }

 protected:
  void coloursChanged() override;

 private:
  std::string colourSequence() const;
  std::FILE* out_;
  bool ansi_;
  std::FILE* errors_;
  bool errorsAnsi_;
  TerminalCharset charset_;
  // A sysop watching a terminal sees each line as it comes; a log file or a
  // pipe gets the lines in large writes.
  bool flushLines_;
};

// Shows nothing: for benchmarks and fuzzing, where the output is not looked at.
class NullConsole : public Console {
 public:
  void print(std::string_view) override {}
  void newLine() override {}
  void clearScreen() override {}
  void cursorLeft(int) override {}
};

class RecordingConsole : public Console {
 public:
  struct Segment {
    int foreground;
    int background;
    std::string text;
  };

  void print(std::string_view cp437) override;
  void newLine() override { print("\n"); }
  // Kept among the other lines, in order, and also on its own.
  void printErrorLine(std::string_view cp437) override;
  void clearScreen() override { ++clears_; }
  void cursorLeft(int columns) override;

  // Everything printed, lines ended by "\n", error lines included.
  std::string text() const;
  std::vector<std::string> lines() const;
  // The lines that went to the error stream.
  const std::vector<std::string>& errorLines() const { return errorLines_; }
  const std::vector<Segment>& segments() const { return segments_; }
  // The foreground colour in force when the first character of needle was printed, or -1.
  int colourOf(std::string_view needle) const;
  int clears() const { return clears_; }

 private:
  std::vector<Segment> segments_;
  std::vector<std::string> errorLines_;
  int clears_ = 0;
};

}  // namespace km2
