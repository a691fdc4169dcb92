// Reading the game's text files the way its own runtime reads them: lines
// ended by CR LF (a lone CR or LF also ends a line, byte 26 ends the file),
// and input items separated by blanks, commas and line ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace km2 {

class TextInput {
 public:
  explicit TextInput(std::string_view content);

  bool atEnd() const;
  // Bytes read so far, from the start of the content.
  std::size_t position() const { return pos_; }
  // True when nothing but blanks and line ends is left.
  bool onlyBlanksLeft() const;
  // The next line without its line end; error 62 past the end.
  std::string readLine();
  // The next numeric item, rounded to a whole number; text that does not
  // start like a number reads as 0. Error 62 past the end.
  double readNumber();
  // The next text item: leading blanks skipped, up to a comma or line end.
  std::string readText();
  // Moves past the rest of the current line.
  void skipRestOfLine();

 private:
  void skipItemSeparators(bool blanksOnly);
  void endItem();
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Reads a decimal number at the start of a text the way the game's VAL does:
// leading blanks skipped, reading stops at the first character that cannot
// continue a number; no number gives 0.
double parseLeadingNumber(std::string_view text);

// Rounds to the nearest whole number, halves to even, and checks the range of
// a 16-bit or 32-bit field (error 6 when it does not fit).
std::int16_t roundTo16(double value);
std::int32_t roundTo32(double value);

}  // namespace km2
