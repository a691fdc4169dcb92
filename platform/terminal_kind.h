// What the sysop's terminal takes: its character set, into which code page
// 437 is translated on the way out and from which typed characters are
// translated back, and whether it can place its cursor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace km2 {

class TerminalCharset {
 public:
  // UTF-8.
  TerminalCharset();
  // A set as iconv names it ("ISO-8859-1", "KOI8-R"); one that iconv does not
  // know shows ASCII alone, the rest as "?".
  explicit TerminalCharset(std::string_view codeset);
  // The set of the locale that the first of LC_ALL, LC_CTYPE and LANG that is
  // set selects: as its name says ("de_DE.ISO-8859-1"); for a bare name
  // ("de_DE") as the installed locale defines it, else ISO-8859-1, as glibc's
  // locales of that form have. The C locale names none for the terminal: UTF-8 then.
  static TerminalCharset ofLocale(const char* lcAll, const char* lcCtype, const char* lang);
  static TerminalCharset ofEnvironment();

  const std::string& name() const { return name_; }
  bool isUtf8() const { return utf8_; }
  // A cell of the screen grid: every byte as its glyph, "?" for one the set lacks.
  std::string_view cell(std::uint8_t cp437) const { return cells_[cp437]; }
  // Text of a line stream: tab, backspace, CR and LF stay controls.
  std::string text(std::string_view cp437) const;
  // The code page 437 byte of a character typed in this set whose first byte
  // (not ASCII) is lead; next gives the bytes after it (nullopt: none came).
  // "?" for a character that code page 437 lacks.
  std::uint8_t typed(std::uint8_t lead, const std::function<std::optional<std::uint8_t>()>& next) const;

 private:
  std::string name_;
  bool utf8_ = true;
  std::array<std::string, 256> cells_;
  std::array<std::string, 256> texts_;
};

// Whether a terminal of this TERM type can place its cursor and take colours: not "dumb", nor unset.
bool terminalAddressesCursor(const char* term);

}  // namespace km2
