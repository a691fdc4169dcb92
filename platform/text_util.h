// Small text helpers for blank-padded code page 437 fields.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace km2 {

inline std::string trimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

inline std::string trimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

inline std::string trim(std::string_view s) { return trimLeft(trimRight(s)); }

// A blank-padded (or cut) text of exactly width characters.
inline std::string padRight(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, std::min(s.size(), width)));
  out.resize(width, ' ');
  return out;
}

// Bytes below 32 (CR, LF, byte 26 ...) replaced, so that a received text can
// neither end nor forge a line of a text file.
inline std::string replaceControlBytes(std::string_view text, char with) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 32) c = with;
  }
  return out;
}

// Every byte below 32 as a blank: names and texts received from other systems
// end up in line-based files.
inline std::string blankControls(std::string_view text) { return replaceControlBytes(text, ' '); }

// Numbers as the game prints them: a sign position ("-" or a blank), then the digits.
inline std::string signedText(long long n) { return (n < 0 ? "" : " ") + std::to_string(n); }

}  // namespace km2
