/*
 * Cuts a text into lines, numbers and text items by moving one position forward through a view of
 * it; the content is not copied and must outlive the reader. Each read also consumes the separator
 * behind its item, so the next one starts at fresh input. Number parsing and range-checked
 * rounding are free functions that need no reader.
 */
#include "platform/text_input.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/errors.h"

namespace km2 {

namespace {
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
}  // namespace

TextInput::TextInput(std::string_view content) : data_(content) {
  // Cutting the view at the first byte 26 lets every later bounds check treat it as the end.
  const auto eof = data_.find('\x1a');
  if (eof != std::string_view::npos) data_ = data_.substr(0, eof);
}

bool TextInput::atEnd() const { return pos_ >= data_.size(); }

bool TextInput::onlyBlanksLeft() const {
  for (std::size_t i = pos_; i < data_.size(); ++i) {
    const char c = data_[i];
    if (c != ' ' && c != '\t' && !isLineEnd(c)) return false;
  }
  return true;
}

std::string TextInput::readLine() {
  // An empty line is a valid result; only the end of the data throws.
  if (atEnd()) throw DosError(kInputPastEnd, "Input past end of file");
  const std::size_t start = pos_;
  while (pos_ < data_.size() && !isLineEnd(data_[pos_])) ++pos_;
  std::string line(data_.substr(start, pos_ - start));
  skipRestOfLine();
  return line;
}

void TextInput::skipRestOfLine() {
  while (pos_ < data_.size() && !isLineEnd(data_[pos_])) ++pos_;
  // CR LF counts as one line end, but LF CR as two, with an empty line between them.
  if (pos_ < data_.size() && data_[pos_] == '\r') ++pos_;
  if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
}

void TextInput::skipItemSeparators(bool blanksOnly) {
  while (pos_ < data_.size()) {
    const char c = data_[pos_];
    if (c == ' ' || c == '\t' || (!blanksOnly && isLineEnd(c))) {
      ++pos_;
    } else {
      break;
    }
  }
}

// After an item: blanks, then at most one comma or one line end.
void TextInput::endItem() {
  // Line ends are not skipped here, so after "-3" and two line ends the second is left for the
  // next read.
  skipItemSeparators(true);
  if (pos_ < data_.size() && data_[pos_] == ',') {
    ++pos_;
  } else if (pos_ < data_.size() && isLineEnd(data_[pos_])) {
    skipRestOfLine();
  }
}

// Passes over empty lines to find its item, unlike readText. The value is returned unrounded, so
// 7.5 stays 7.5, and a comma in place of a number gives 0.
double TextInput::readNumber() {
  skipItemSeparators(false);
  if (atEnd()) throw DosError(kInputPastEnd, "Input past end of file");
  const std::size_t start = pos_;
  while (pos_ < data_.size() && data_[pos_] != ',' && data_[pos_] != ' ' && !isLineEnd(data_[pos_])) ++pos_;
  const double value = parseLeadingNumber(data_.substr(start, pos_ - start));
  endItem();
  return value;
}

std::string TextInput::readText() {
  skipItemSeparators(true);
  if (atEnd()) throw DosError(kInputPastEnd, "Input past end of file");
  const std::size_t start = pos_;
  while (pos_ < data_.size() && data_[pos_] != ',' && !isLineEnd(data_[pos_])) ++pos_;
  // Blanks inside the item are kept, spaces at its end are removed.
  std::string text(data_.substr(start, pos_ - start));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (pos_ < data_.size() && data_[pos_] == ',') {
    ++pos_;
  } else {
    skipRestOfLine();
  }
  return text;
}

namespace {

// The whole numbers that a double holds exactly, which every record field
// is: strtod would give the same value for many times the cost.
std::optional<double> wholeNumber(std::string_view text, std::size_t i) {
  constexpr std::uint64_t kExactBelow = std::uint64_t{1} << 53;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  const std::size_t first = i;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Checked after every digit, so the value is below 2^53 before the next multiplication by ten
    // and cannot overflow 64 bits.
    if (value >= kExactBelow) return std::nullopt;
  }
  if (i == first || (i < text.size() && text[i] == '.')) return std::nullopt;
  const auto magnitude = static_cast<double>(value);
  // Negating the double rather than the integer keeps the sign of "-0".
  return negative ? -magnitude : magnitude;
}

}  // namespace

double parseLeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (const std::optional<double> whole = wholeNumber(text, i)) return *whole;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number.push_back(text[i++]);
  bool digits = false;
  bool point = false;
  // Only a sign, digits and one point are passed on, so strtod never sees an exponent: "12e3" is
  // 12.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      number.push_back(c);
    } else if (c == '.' && !point) {
      point = true;
      number.push_back(c);
    } else {
      break;
    }
  }
  if (!digits) return 0.0;
  return std::strtod(number.c_str(), nullptr);
}

std::int16_t roundTo16(double value) {
  const double r = std::nearbyint(value);
  // Written as a negation so that NaN, which fails every comparison, throws too. The check follows
  // the rounding: 32767.4 fits, 32767.5 does not.
  if (!(r >= -32768.0 && r <= 32767.0)) throw DosError(kOverflow, "Overflow");
  return static_cast<std::int16_t>(r);
}

std::int32_t roundTo32(double value) {
  const double r = std::nearbyint(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throw DosError(kOverflow, "Overflow");
  return static_cast<std::int32_t>(r);
}

}  // namespace km2
