#include "platform/terminal_kind.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace km2 {
namespace {

TEST(TerminalCharsetTest, TheLocaleNamesIt) {
  struct Case {
    const char *lcAll, *lcCtype, *lang;
    std::string charset;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "UTF-8"},
      {nullptr, nullptr, "C", "UTF-8"},
      {"", "", "POSIX", "UTF-8"},
      {nullptr, nullptr, "en_GB.UTF-8", "UTF-8"},
      {nullptr, "de_DE.utf8@euro", "C", "UTF-8"},
      {nullptr, nullptr, "de_DE.ISO-8859-1", "ISO-8859-1"},
      {nullptr, nullptr, "xx_YY", "ISO-8859-1"},  // glibc's default set of a bare locale name
      {nullptr, nullptr, "en_US.IBM437", "IBM437"},
      {"en_US.CP437", nullptr, "en_US.UTF-8", "CP437"},  // LC_ALL first
      {"", "fr_FR.ISO-8859-15@euro", "en_US.UTF-8", "ISO-8859-15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalCharset::ofLocale(c.lcAll, c.lcCtype, c.lang).name(), c.charset)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " " << (c.lang ? c.lang : "-");
  }
}

// The bytes a terminal of the set is sent for code page 437 text, "?" only for what the set lacks.
TEST(TerminalCharsetTest, CodePage437GoesOutInTheTerminalsSet) {
  struct Case {
    const char* charset;
    std::string cp437;
    std::string cells;
  };
  const Case cases[] = {
      {"ISO-8859-1", "Jos\x82 M\x81ller", "Jos\xe9 M\xfcller"},
      {"ISO-8859-1", "\xe9\x01\x7f\xff\xfe", "???\xa0?"},  // Θ, ☺, ⌂, a no-break space, ■
      {"ISO-8859-15", "\x9b\x9c", "\xa2\xa3"},             // ¢ £
      {"KOI8-R", "\xc4\xe0", "\x80?"},                     // ─ α
      {"IBM437", "\x82\xe9\x01", "\x82\xe9?"},
      {"UTF-8", "\x82\xe9\x01", "\u00e9\u0398\u263a"},
      {"NO-SUCH-SET", "Ab\x82", "Ab?"},
  };
  for (const Case& c : cases) {
    const TerminalCharset charset(c.charset);
    std::string cells;
    for (char b : c.cp437) cells += charset.cell(static_cast<std::uint8_t>(b));
    EXPECT_EQ(cells, c.cells) << c.charset;
    EXPECT_EQ(charset.text(c.cp437), c.cells) << c.charset;
  }
  // A line stream keeps the controls that end or lay out a line; a cell shows a glyph.
  EXPECT_EQ(TerminalCharset("ISO-8859-1").text("a\tb\r\n"), "a\tb\r\n");
  EXPECT_EQ(TerminalCharset("ISO-8859-1").cell('\t'), "?");
}

std::uint8_t typedIn(const TerminalCharset& charset, const std::string& bytes) {
  std::deque<std::uint8_t> rest(bytes.begin() + 1, bytes.end());
  return charset.typed(static_cast<std::uint8_t>(bytes[0]), [&rest]() -> std::optional<std::uint8_t> {
    if (rest.empty()) return std::nullopt;
    const std::uint8_t b = rest.front();
    rest.pop_front();
    return b;
  });
}

TEST(TerminalCharsetTest, TypedCharactersComeBackAsCodePage437) {
  struct Case {
    const char* charset;
    std::string typed;
    std::uint8_t cp437;
  };
  const Case cases[] = {
      {"ISO-8859-1", "\xe9", 0x82}, {"ISO-8859-1", "\xdc", 0x9a},   {"ISO-8859-1", "\xc0", '?'},
      {"KOI8-R", "\x80", 0xc4},     {"UTF-8", "\xc3\xa9", 0x82},    {"UTF-8", "\xe2\x96\xa0", 0xfe},
      {"UTF-8", "\xc3", '?'},       {"UTF-8", "\xe2\x82\xac", '?'},  // a cut character; €
      {"NO-SUCH-SET", "\xe9", '?'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typedIn(TerminalCharset(c.charset), c.typed), c.cp437) << c.charset << " " << c.typed;
  }
  // Every character that goes out to Latin-1 comes back as the byte it was.
  const TerminalCharset latin1("ISO-8859-1");
  for (int c = 128; c < 256; ++c) {
    const std::string shown(latin1.cell(static_cast<std::uint8_t>(c)));
    if (shown != "?") {
      EXPECT_EQ(typedIn(latin1, shown), c) << c;
    }
  }
}

TEST(TerminalCharsetTest, OnlyADumbOrUnnamedTerminalHasNoCursorAddressing) {
  EXPECT_FALSE(terminalAddressesCursor(nullptr));
  EXPECT_FALSE(terminalAddressesCursor(""));
  EXPECT_FALSE(terminalAddressesCursor("dumb"));
  EXPECT_TRUE(terminalAddressesCursor("xterm-256color"));
  EXPECT_TRUE(terminalAddressesCursor("vt100"));
  EXPECT_TRUE(terminalAddressesCursor("screen"));
}

}  // namespace
}  // namespace km2
