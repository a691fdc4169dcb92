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

// Every byte below 32 as a blank. Names and texts received from other systems
// end up in line-based files, where a CR, LF or end-of-file byte would forge a
// line or end the file.
inline std::string blankControls(std::string_view text) {
  std::string out(text);
  std::replace_if(
      out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 32; }, ' ');
  return out;
}

// Numbers as the game prints them: a sign position ("-" or a blank), then the digits.
inline std::string signedText(long long n) { return (n < 0 ? "" : " ") + std::to_string(n); }

}  // namespace km2
