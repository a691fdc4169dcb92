/*
 * Keeps a grid of character cells and the windows that write into it, and reads typed lines with
 * their echo. Printed bytes pass from print to putChar, newLine or cursorLeft, which act on the
 * current window's cursor and colours and scroll only its own cells. A line entry echoes through
 * the same print and takes characters back with eraseBack, so the line and the grid change
 * together. The optional display gets a text stream as output happens, and the grid itself through
 * present before a wait for input.
 */
#include "platform/screen_console.h"

#include <algorithm>

namespace km2 {

std::optional<std::uint8_t> MemoryKeys::nextByte() {
  if (pending_.empty()) return std::nullopt;
  const auto c = static_cast<std::uint8_t>(pending_.front());
  pending_.pop_front();
  return c;
}

ScreenConsole::ScreenConsole(KeySource& keys, Display* display) : keys_(keys), display_(display) {
  // The whole screen is the first entry, so its index equals kWholeScreen. Windows are only ever
  // appended, which keeps the ids already handed out valid.
  windows_.push_back(Window{1, 1, kScreenColumns, kScreenRows});
}

ScreenConsole::WindowId ScreenConsole::addWindow(int left, int top, int right, int bottom) {
  // Left and top are clamped first because they are the lower bounds for right and bottom. A
  // window thus has at least one cell: left 90 and right 10 both become 80.
  left = std::clamp(left, 1, kScreenColumns);
  right = std::clamp(right, left, kScreenColumns);
  top = std::clamp(top, 1, kScreenRows);
  bottom = std::clamp(bottom, top, kScreenRows);
  windows_.push_back(Window{left, top, right, bottom});
  return static_cast<WindowId>(windows_.size() - 1);
}

void ScreenConsole::selectWindow(WindowId id) {
  if (id < 0 || static_cast<std::size_t>(id) >= windows_.size()) id = kWholeScreen;
  // The window must be current before setColours, because coloursChanged stores the colours into
  // whichever window is current; otherwise the window being left would take them over.
  current_ = id;
  setColours(window().foreground, window().background);
}

void ScreenConsole::coloursChanged() {
  window().foreground = foreground();
  window().background = background();
}

void ScreenConsole::print(std::string_view cp437) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(cp437[i]);
    if (byte == '\n') {
      // A line feed ends the run of text for the display, while CR and backspace stay inside the
      // run as raw bytes.
      if (display_ != nullptr) display_->text(cp437.substr(runStart, i - runStart));
      runStart = i + 1;
      newLine();
    } else if (byte == '\r') {
      window().column = 1;
    } else if (byte == '\b') {
      cursorLeft(1);
    } else {
      putChar(byte);
    }
  }
  if (display_ != nullptr && runStart < cp437.size()) display_->text(cp437.substr(runStart));
}

void ScreenConsole::putChar(std::uint8_t c) {
  Window& w = window();
  // The wrap is deferred: a full row leaves the cursor at width + 1 until another character comes.
  // In a window 5 wide, "abcde" leaves column 6 and "f" then starts the next row. Filling the
  // bottom row therefore does not scroll yet, and the display gets no lineEnd for a wrap.
  if (w.column > w.width()) {
    w.column = 1;
    lineFeed();
  }
  at(w.left + w.column - 1, w.top + w.row - 1) = Cell{c, makeAttribute(w.foreground, w.background)};
  ++w.column;
}

void ScreenConsole::newLine() {
  // Resetting the column also cancels a pending wrap, so a line feed after a full row moves down
  // one row, not two.
  window().column = 1;
  lineFeed();
  if (display_ != nullptr) display_->lineEnd();
}

void ScreenConsole::lineFeed() {
  Window& w = window();
  if (w.row < w.height()) {
    ++w.row;
  } else {
    scrollWindow();
  }
}

void ScreenConsole::scrollWindow() {
  const Window& w = window();
  // Rows are copied from the top down, so each is read before it is overwritten; the other
  // direction would spread the bottom row over the window.
  for (int row = w.top; row < w.bottom; ++row) {
    for (int column = w.left; column <= w.right; ++column) at(column, row) = at(column, row + 1);
  }
  const Cell blank{' ', makeAttribute(7, w.background)};
  for (int column = w.left; column <= w.right; ++column) at(column, w.bottom) = blank;
}

void ScreenConsole::clearScreen() {
  Window& w = window();
  const Cell blank{' ', makeAttribute(7, w.background)};
  for (int row = w.top; row <= w.bottom; ++row) {
    for (int column = w.left; column <= w.right; ++column) at(column, row) = blank;
  }
  w.column = 1;
  w.row = 1;
  if (display_ != nullptr) display_->cleared();
}

void ScreenConsole::cursorLeft(int columns) {
  Window& w = window();
  // A pending wrap counts as the last column: with width 5, one step left from column 6 gives 4,
  // whereas eraseBack would go to 5. The cursor stops at column 1 and does not climb to the row
  // above.
  w.column = std::max(1, std::min(w.column, w.width()) - columns);
}

void ScreenConsole::moveCursor(int column, int row) {
  Window& w = window();
  w.column = std::clamp(column, 1, w.width());
  w.row = std::clamp(row, 1, w.height());
}

int ScreenConsole::cursorColumn() const { return window().column; }
int ScreenConsole::cursorRow() const { return window().row; }
int ScreenConsole::screenCursorColumn() const {
  const Window& w = window();
  return w.left + std::min(w.column, w.width()) - 1;
}
int ScreenConsole::screenCursorRow() const { return window().top + window().row - 1; }

void ScreenConsole::putText(int column, int row, std::string_view cp437, int foreground, int background) {
  if (row < 1 || row > kScreenRows) return;
  const std::uint8_t attribute = makeAttribute(foreground, background);
  for (char c : cp437) {
    // Cells off the screen are skipped while the column still advances, so "abc" at column -1
    // shows only "c", in column 1.
    if (column >= 1 && column <= kScreenColumns) at(column, row) = Cell{static_cast<std::uint8_t>(c), attribute};
    ++column;
  }
  if (display_ != nullptr) {
    display_->text(cp437);
    display_->lineEnd();
  }
}

int ScreenConsole::readKey() {
  present();
  const std::optional<std::uint8_t> byte = keys_.nextByte();
  if (!byte) throw InputEnded{};
  return *byte;
}

// typedLine gives nullopt only when Escape may give up the entry, so with false there is always a
// value here.
std::string ScreenConsole::readLine(std::size_t maxLength) { return *typedLine(maxLength, false); }

std::optional<std::string> ScreenConsole::readLineOrEscape(std::size_t maxLength) { return typedLine(maxLength, true); }

std::optional<std::string> ScreenConsole::editLine(std::string_view current, std::size_t maxLength) {
  return typedLine(maxLength, true, current);
}

void ScreenConsole::eraseBack() {
  Window& w = window();
  if (w.column > w.width()) {
    // The last cell of the row was just filled; the wrap waits for the next character.
    w.column = w.width();
  } else if (w.column > 1) {
    --w.column;
  } else if (w.row > 1) {
    --w.row;
    w.column = w.width();
  }
  at(w.left + w.column - 1, w.top + w.row - 1) = Cell{' ', makeAttribute(w.foreground, w.background)};
  if (display_ != nullptr) display_->text("\b \b");
}

std::optional<std::string> ScreenConsole::typedLine(std::size_t maxLength, bool escapeGivesUp,
                                                    std::string_view current) {
  std::string line(current.substr(0, std::min(current.size(), maxLength)));
  print(line);
  bool untouched = !line.empty();
  present();
  bool begun = false;
  for (;;) {
    const std::optional<std::uint8_t> byte = keys_.nextByte();
    if (!byte) {
      // Any byte read counts as begun, even a backspace, but the initial text does not: input that
      // ends at once raises InputEnded even when the entry shows a value.
      if (!begun) throw InputEnded{};
      newLine();
      return line;
    }
    begun = true;
    const std::uint8_t c = *byte;
    // Where Enter is not CR, a CR falls through the branches below and is dropped as a control
    // character.
    if (c == '\n' || (c == '\r' && keys_.enterIsCarriageReturn())) break;
    if (c == kKeyEscape && escapeGivesUp) {
      newLine();
      keys_.dropTypeahead();
      return std::nullopt;
    }
    if (c == 0) {
      // An extended key has no place in a typed line.
      keys_.nextByte();
    } else if (c == kKeyBackspace || c == 127) {
      // Once edited, the initial value is no longer replaced: "1500", two backspaces and "9" give
      // "159".
      untouched = false;
      if (!line.empty()) {
        line.pop_back();
        eraseBack();
      }
    } else if (c >= 32) {
      // The first printable character removes the initial value cell by cell before the length
      // check, so a value that fills the field can still be replaced.
      for (; untouched && !line.empty(); line.pop_back()) eraseBack();
      untouched = false;
      if (line.size() < maxLength) {
        line.push_back(static_cast<char>(c));
        print(std::string_view(&line.back(), 1));
      }
    }
    present();
  }
  newLine();
  keys_.dropTypeahead();
  return line;
}

void ScreenConsole::present() {
  if (display_ != nullptr) display_->present(*this);
}

const Cell& ScreenConsole::cell(int column, int row) const {
  // Places off the grid give the nearest edge cell, unlike at(), which does not check its
  // arguments.
  column = std::clamp(column, 1, kScreenColumns);
  row = std::clamp(row, 1, kScreenRows);
  return grid_[static_cast<std::size_t>((row - 1) * kScreenColumns + (column - 1))];
}

std::string ScreenConsole::rowText(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) text.push_back(static_cast<char>(cell(column, row).ch));
  return text;
}

std::string ScreenConsole::rowTrimmed(int row) const {
  std::string text = rowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int ScreenConsole::findRow(std::string_view needle, int fromRow) const {
  // Each row is searched by itself, so text that wraps over two rows is not found. The result 0
  // cannot be mistaken for a row, as rows start at 1.
  for (int row = std::max(fromRow, 1); row <= kScreenRows; ++row) {
    if (rowText(row).find(needle) != std::string::npos) return row;
  }
  return 0;
}

}  // namespace km2
