// The full-screen console: an 80 x 25 grid of text-mode cells (a code page 437
// character and an attribute byte), a cursor, and rectangular windows that
// keep their own cursor and attribute, as the text-mode adapter and its
// window calls gave the DOS programs. Output goes into the grid; a Display
// draws the grid (the terminal renderer) or ignores it (tests read the grid).
// Keys come from a KeySource: single presses without echo, an extended key
// as a 0 byte followed by its second byte. A FullScreen is one session of it:
// the terminal's own mode comes back when the session ends.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace km2 {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// Bits 0-3 foreground, 4-6 background, 7 blink, as in text-mode video memory.
// A colour number blinks with 16 added (the tools) or 128 added (the editor).
inline std::uint8_t makeAttribute(int foreground, int background) {
  const bool blink = (foreground & (16 | 128)) != 0;
  return static_cast<std::uint8_t>((foreground & 15) | ((background & 7) << 4) | (blink ? 0x80 : 0));
}
inline int attributeForeground(std::uint8_t a) { return a & 15; }
inline int attributeBackground(std::uint8_t a) { return (a >> 4) & 7; }
inline bool attributeBlinks(std::uint8_t a) { return (a & 0x80) != 0; }

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// Raised by a key read once the input has ended: the caller's quit path.
struct InputEnded {};

inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyBackspace = 8;

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next byte of a key press; nullopt once the input has ended.
  virtual std::optional<std::uint8_t> nextByte() = 0;
  // On a terminal Enter is CR; in piped input a line ends at LF and a CR before it is dropped.
  virtual bool enterIsCarriageReturn() const { return true; }
  // Drops the keys already typed but not yet read: what came with the end of an
  // entry (a paste, a burst) must not run as commands. Piped input keeps every byte.
  virtual void dropTypeahead() {}
};

// Keys typed by a test.
class MemoryKeys : public KeySource {
 public:
  MemoryKeys() = default;
  explicit MemoryKeys(std::string_view keys) { type(keys); }
  void type(std::string_view keys) { pending_.insert(pending_.end(), keys.begin(), keys.end()); }
  // An extended key: the 0 byte and its second byte.
  void typeExtended(std::uint8_t code) {
    pending_.push_back('\0');
    pending_.push_back(static_cast<char>(code));
  }
  std::optional<std::uint8_t> nextByte() override;
  std::size_t left() const { return pending_.size(); }

 private:
  std::deque<char> pending_;
};

class ScreenConsole;

class Display {
 public:
  virtual ~Display() = default;
  // The grid as it is now; called before every wait for a key or pause.
  virtual void present(const ScreenConsole& screen) = 0;
  // The text stream, for a display that shows plain lines instead of the grid.
  virtual void text(std::string_view) {}
  virtual void lineEnd() {}
  virtual void cleared() {}
};

class ScreenConsole : public Console {
 public:
  using WindowId = int;
  static constexpr WindowId kWholeScreen = 0;

  explicit ScreenConsole(KeySource& keys, Display* display = nullptr);

  // A window from column left to right and row top to bottom (1-based, inclusive),
  // its cursor at its top left, colour 7 on 0.
  WindowId addWindow(int left, int top, int right, int bottom);
  // Output goes to this window from now on, in its own cursor and colours.
  void selectWindow(WindowId id);
  WindowId currentWindow() const { return current_; }

  // Text at the cursor of the current window; it wraps at the window's right
  // edge and scrolls the window at its bottom. CR, LF and backspace move the cursor.
  void print(std::string_view cp437) override;
  void newLine() override;
  // Clears the current window in its background colour and homes its cursor.
  void clearScreen() override;
  void cursorLeft(int columns) override;

  // Cursor inside the current window, 1-based.
  void moveCursor(int column, int row);
  int cursorColumn() const;
  int cursorRow() const;
  // The cursor on the whole screen, 1-based.
  int screenCursorColumn() const;
  int screenCursorRow() const;

  // Text at a place of the whole screen in the given colours; no window's cursor moves.
  void putText(int column, int row, std::string_view cp437, int foreground, int background);

  // One key press without echo: 0-255; an extended key gives 0, then its second byte.
  int readKey();
  // A typed line, echoed, with backspace (8 or 127); Enter ends it and the line (not echoed
  // as a character). At most maxLength characters are taken; further ones are dropped until
  // Enter. End of input ends a line already begun and raises InputEnded on an empty one.
  // Keys typed beyond the end of the line are dropped.
  std::string readLine(std::size_t maxLength = 255);
  // The same, where Escape gives up the entry: nullopt.
  std::optional<std::string> readLineOrEscape(std::size_t maxLength);
  // An entry that starts out holding current, shown at the cursor: Enter keeps it, the first
  // character typed replaces it, backspace edits it, and Escape gives up the entry (nullopt).
  std::optional<std::string> editLine(std::string_view current, std::size_t maxLength);
  // Drops keys typed ahead: before a question that they must not answer.
  void dropTypeahead() { keys_.dropTypeahead(); }

  // Shows the grid now: before a wait that is not a key read.
  void present();

  const Cell& cell(int column, int row) const;
  // The 80 characters of a screen row.
  std::string rowText(int row) const;
  // A row with trailing blanks removed.
  std::string rowTrimmed(int row) const;
  // The first row (1-based) whose text contains needle, or 0.
  int findRow(std::string_view needle, int fromRow = 1) const;

 protected:
  void coloursChanged() override;

 private:
  struct Window {
    int left, top, right, bottom;
    int column = 1, row = 1;  // cursor, relative
    int foreground = 7, background = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
  };

  Window& window() { return windows_[static_cast<std::size_t>(current_)]; }
  const Window& window() const { return windows_[static_cast<std::size_t>(current_)]; }
  Cell& at(int column, int row) { return grid_[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))]; }
  std::optional<std::string> typedLine(std::size_t maxLength, bool escapeGivesUp, std::string_view current = {});
  // Takes back the character before the cursor, also across the end of a wrapped line.
  void eraseBack();
  void putChar(std::uint8_t c);
  void lineFeed();
  void scrollWindow();

  KeySource& keys_;
  Display* display_;
  std::array<Cell, kScreenColumns * kScreenRows> grid_{};
  std::vector<Window> windows_;
  WindowId current_ = kWholeScreen;
};

// One session of the full-screen console, for as long as it lives.
class FullScreen {
 public:
  virtual ~FullScreen() = default;
  virtual ScreenConsole& console() = 0;
};

// Opens the session of a command that draws full-screen.
using ScreenOpener = std::function<std::unique_ptr<FullScreen>()>;

// A session on a console that outlives it, so that a test reads the grid after the run.
class BorrowedScreen : public FullScreen {
 public:
  explicit BorrowedScreen(ScreenConsole& console) : console_(console) {}
  ScreenConsole& console() override { return console_; }

 private:
  ScreenConsole& console_;
};

// A session whose input has already ended and that is shown nowhere.
class EndedScreen : public FullScreen {
 public:
  ScreenConsole& console() override { return console_; }

 private:
  MemoryKeys keys_;
  ScreenConsole console_{keys_};
};

}  // namespace km2
