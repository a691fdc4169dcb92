/*
 * Converts code page 437 text for display, and either drives a terminal or records what was
 * printed. Setting colours stores the pair in Console and then calls coloursChanged(), where
 * TerminalConsole writes an escape sequence if ansi_ is set. Its text goes through charset_ to
 * out_ or errors_; out_ is flushed before an error line and given its colour again after it.
 * RecordingConsole keeps the text unconverted, in segments of one colour pair, and works out its
 * text, lines and colour lookups from those.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cstdlib>

namespace km2 {

namespace {

// Code points of code page 437 bytes 128-255.
constexpr char16_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Code points of the glyphs of bytes 1-31; text from other systems reaches the
// console, so no control byte but tab, backspace, CR and LF may reach the
// terminal as a control (an ESC could rewrite the sysop's screen).
constexpr char16_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x0008, 0x0009, 0x000A,
    0x2642, 0x2640, 0x000D, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Spreads a code point over one to three bytes: 0xE9 becomes C3 A9, and 0x2551 becomes E2 95 91.
// Three are enough for the tables here, whose values are all below 0x10000 and outside the
// surrogate range.
std::string utf8Of(unsigned cp) {
  std::string s;
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return s;
}

struct Utf8Table {
  std::string entries[256];
  Utf8Table() {
    // Byte 0 becomes a blank, so no zero byte reaches the output.
    for (int c = 0; c < 32; ++c) entries[c] = utf8Of(kLowGlyphs[c]);
    for (int c = 32; c < 127; ++c) entries[c] = std::string(1, static_cast<char>(c));
    entries[127] = utf8Of(0x2302);
    for (int c = 128; c < 256; ++c) entries[c] = utf8Of(kHighHalf[c - 128]);
  }
};

const Utf8Table& utf8Table() {
  // Built once, on first use, and kept until the program ends, so the views that cp437ToUtf8
  // returns into it stay valid.
  static const Utf8Table table;
  return table;
}

// Text-mode colour numbers 0-7 in ANSI order.
constexpr int kAnsiBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string_view cp437ToUtf8(unsigned char c) { return utf8Table().entries[c]; }

std::string cp437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) out += cp437ToUtf8(static_cast<unsigned char>(c));
  return out;
}

void Console::setColours(int foreground, int background) {
  foreground_ = foreground;
  background_ = background;
  // Comes after both fields are stored, because colourSequence() reads them back.
  coloursChanged();
}

// Flushing by line depends on out being a terminal, not on ansi, so a terminal shown plain text
// still gets its lines at once.
TerminalConsole::TerminalConsole(std::FILE* out, bool ansi, std::FILE* errors, bool errorsAnsi, TerminalCharset charset)
    : out_(out),
      ansi_(ansi),
      errors_(errors),
      errorsAnsi_(errorsAnsi),
      charset_(std::move(charset)),
      flushLines_(isatty(fileno(out))) {}

TerminalConsole TerminalConsole::standardOutput() {
  // NO_COLOR counts as soon as it is set, even to an empty value.
  const bool sequences = std::getenv("NO_COLOR") == nullptr && terminalAddressesCursor(std::getenv("TERM"));
  return TerminalConsole(stdout, isatty(STDOUT_FILENO) && sequences, stderr, isatty(STDERR_FILENO) && sequences,
                         TerminalCharset::ofEnvironment());
}

void TerminalConsole::print(std::string_view cp437) {
  const std::string shown = charset_.text(cp437);
  std::fwrite(shown.data(), 1, shown.size(), out_);
  if (flushLines_) std::fflush(out_);
}

void TerminalConsole::newLine() {
  // Erasing to the end of the line first keeps the tail of an older, longer line from showing
  // behind the new text.
  std::fputs(ansi_ ? "\x1b[K\n" : "\n", out_);
  if (flushLines_) std::fflush(out_);
}

void TerminalConsole::printErrorLine(std::string_view cp437) {
  if (errors_ == nullptr) {
    printLine(cp437);
    return;
  }
  // What came before the error must show before it where both streams meet.
  std::fflush(out_);
  const std::string shown = charset_.text(cp437);
  // Written here directly because coloursChanged() sends the colour to out_ alone.
  if (errorsAnsi_) std::fputs(colourSequence().c_str(), errors_);
  std::fwrite(shown.data(), 1, shown.size(), errors_);
  // Standard error may be a terminal that standard output is not: it is left
  // in its normal colours, and standard output gets its colour back.
  std::fputs(errorsAnsi_ ? "\x1b[K\x1b[0m\n" : "\n", errors_);
  std::fflush(errors_);
  coloursChanged();
}

void TerminalConsole::clearScreen() {
  // The first sequence clears without moving the cursor; the second puts it in the top left
  // corner.
  if (ansi_) std::fputs("\x1b[2J\x1b[H", out_);
}

void TerminalConsole::cursorLeft(int columns) {
  // Zero must be held back, since terminals take a move by 0 columns as a move by 1.
  if (ansi_ && columns > 0) std::fprintf(out_, "\x1b[%dD", columns);
}

// Colour 12 on 1 gives 90 + 1 and 40 + 4, so "0;91;44"; colour 28 is the same with 16 added and
// puts "5;" after the zero. The leading 0 resets what was set before, without which blinking would
// carry over into the next colour.
std::string TerminalConsole::colourSequence() const {
  const int fg = foreground() & 15;
  const bool blink = (foreground() & 16) != 0;
  const int bg = background() & 7;
  return "\x1b[0;" + std::string(blink ? "5;" : "") + std::to_string((fg < 8 ? 30 : 90) + kAnsiBase[fg & 7]) + ";" +
         std::to_string(40 + kAnsiBase[bg]) + "m";
}

void TerminalConsole::coloursChanged() {
  if (ansi_) std::fputs(colourSequence().c_str(), out_);
}

void RecordingConsole::print(std::string_view cp437) {
  if (cp437.empty()) return;
  // Prints in unchanged colours join the last segment. With empty text turned away above, no
  // segment is empty and neighbours always differ in colour.
  if (!segments_.empty() && segments_.back().foreground == foreground() &&
      segments_.back().background == background()) {
    segments_.back().text += cp437;
  } else {
    segments_.push_back({foreground(), background(), std::string(cp437)});
  }
}

void RecordingConsole::printErrorLine(std::string_view cp437) {
  printLine(cp437);
  errorLines_.emplace_back(cp437);
}

void RecordingConsole::cursorLeft(int columns) {
  // Recorded as backspace characters: text() still holds what the cursor moved back over.
  for (int i = 0; i < columns; ++i) print("\b");
}

std::string RecordingConsole::text() const {
  std::string out;
  for (const auto& s : segments_) out += s.text;
  return out;
}

std::vector<std::string> RecordingConsole::lines() const {
  std::vector<std::string> out;
  std::string current;
  for (char c : text()) {
    if (c == '\n') {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // A last line without its "\n" counts too, while a final "\n" adds no empty line: "a\nb" and
  // "a\nb\n" both give two lines.
  if (!current.empty()) out.push_back(current);
  return out;
}

int RecordingConsole::colourOf(std::string_view needle) const {
  const std::string all = text();
  const auto at = all.find(needle);
  if (at == std::string::npos) return -1;
  std::size_t pos = 0;
  for (const auto& s : segments_) {
    // pos is where this segment starts in the joined text. With segments of 3 and 4 characters, a
    // match at 3 fails 3 < 3 and then passes 3 < 7, so the second one's colour is returned, even
    // if the needle runs on into a third.
    if (at < pos + s.text.size()) return s.foreground;
    pos += s.text.size();
  }
  return -1;
}

}  // namespace km2
