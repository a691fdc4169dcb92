/*
 * Turns the game's code page 437 texts into HTML. colouredHtml cuts a text at its colour codes and
 * wraps each piece in a span: colourClass gives the class, and htmlText converts the piece byte by
 * byte and escapes it. The classes get their colours from the rules colourStyles returns, so a
 * page with such spans needs that style sheet too. No state is kept between calls.
 */
#include "tools/league/page_text.h"

#include <array>

#include "platform/console.h"

namespace km2 {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int kColours = 16;
constexpr int kBlink = 16;
constexpr int kCodes = 32;

constexpr std::array<std::string_view, kColours> kPalette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

}  // namespace

std::string htmlEscape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Works on single bytes: those of a multi-byte UTF-8 character are all 0x80 or above and pass
  // through unchanged. They must be compared as unsigned, since a signed char would make them
  // negative and so less than 0x20.
  for (const char c : utf8) {
    // No control reaches the page: a browser would drop it or break a line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += "&#xfffd;";
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string htmlText(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) {
    // The few bytes the console passes as controls are shown as the glyphs
    // the game's screen has for them.
    switch (c) {
      case '\b':
        out += "&#x25d8;";
        break;
      case '\t':
        out += "&#x25cb;";
        break;
      case '\n':
        out += "&#x25d9;";
        break;
      case '\r':
        out += "&#x266a;";
        break;
      default:
        // Converted first, then escaped. The entities above are added directly, because htmlEscape
        // would escape their ampersands.
        out += htmlEscape(cp437ToUtf8(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

std::vector<ColourSpan> colourSpans(std::string_view text, int colour) {
  std::vector<ColourSpan> spans;
  ColourSpan current{colour, {}};
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound leaves a code cut off at the end, such as "~1", as plain text. "ab~12cd" gives
    // "ab" in the starting colour and "cd" in colour 12; i += 2 and the loop's own step together
    // pass the three characters of the code.
    if (text[i] == '~' && i + 2 < text.size() && isDigit(text[i + 1]) && isDigit(text[i + 2])) {
      if (!current.text.empty()) spans.push_back(current);
      current = {(text[i + 1] - '0') * 10 + (text[i + 2] - '0'), {}};
      i += 2;
    } else {
      current.text += text[i];
    }
  }
  if (!current.text.empty()) spans.push_back(current);
  return spans;
}

std::string withoutColourCodes(std::string_view text) {
  std::string out;
  for (const ColourSpan& span : colourSpans(text)) out += span.text;
  return out;
}

std::string colourClass(int colour) {
  // Two digits reach 99, so codes wrap at 32: 50 becomes 18, which is colour 2 blinking, "c2
  // blink".
  const int code = colour % kCodes;
  std::string name = "c" + std::to_string(code % kColours);
  if (code >= kBlink) name += " blink";
  return name;
}

std::string colouredHtml(std::string_view text) {
  std::string html;
  for (const ColourSpan& span : colourSpans(text)) {
    html += "<span class=\"" + colourClass(span.colour) + "\">" + htmlText(span.text) + "</span>";
  }
  return html;
}

std::string colourStyles() {
  std::string css;
  for (int c = 0; c < kColours; ++c) {
    css += ".c" + std::to_string(c) + "{color:" + std::string(kPalette[static_cast<std::size_t>(c)]) + "}";
  }
  css += ".blink{animation:blink 1s steps(1) infinite}@keyframes blink{50%{opacity:0}}";
  return css;
}

}  // namespace km2
