// Texts of the game on a web page: code page 437 as UTF-8, HTML-escaped,
// and the game's colour codes ("~" and two digits) as colours.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace km2 {

// UTF-8 with &, <, >, " and ' escaped, and any control character as U+FFFD.
std::string htmlEscape(std::string_view utf8);
// A code page 437 text as HTML text, every byte shown as its glyph.
std::string htmlText(std::string_view cp437);

struct ColourSpan {
  int colour = 7;    // as coded: 0 to 15, plus 16 for blinking
  std::string text;  // code page 437, without the codes
};

// The text cut at its colour codes; text before the first code has the
// colour given. Spans without text are dropped.
std::vector<ColourSpan> colourSpans(std::string_view text, int colour = 7);
// The text without its colour codes.
std::string withoutColourCodes(std::string_view text);

// The CSS class of a colour code: "c14", "c12 blink" for 28.
std::string colourClass(int colour);
// The spans as HTML, each in a span of its colour.
std::string colouredHtml(std::string_view text);

// The style sheet of the sixteen text-mode colours and blinking.
std::string colourStyles();

}  // namespace km2
