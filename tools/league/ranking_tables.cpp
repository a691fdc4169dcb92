/*
 * Builds the HTML section for one ranking file. The text is cut into lines, separators and blank
 * lines are dropped, and the first line left becomes the heading. Its colour spans are turned into
 * columns that remember the span and the word they came from; each later line is cut the same way
 * and its cells are picked by those positions. A missing text, one without usable lines and a
 * heading without rows each get a note of their own.
 */
#include "tools/league/ranking_tables.h"

#include <vector>

#include "platform/text_util.h"
#include "tools/league/page_text.h"
#include "tools/rankings/ranking_list.h"

namespace km2 {

namespace {

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // Without a further newline find gives npos, which min turns into the end of the text; start
    // then lies past the end and the loop stops. A final newline adds no empty line.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Words of a heading run apart by two blanks or more are columns of their
// own ("C  F  O"); "TOTAL EXPERIENCE" is one.
std::vector<std::string> headingWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  std::size_t blanks = 0;
  for (const char c : trim(text)) {
    if (c == ' ') {
      ++blanks;
      continue;
    }
    // The gap is judged only when the next character arrives: one blank is put back into the word,
    // two or more end it, so "C  F O" gives "C" and "F O".
    if (blanks >= 2) {
      words.push_back(std::move(word));
      word.clear();
    } else if (blanks == 1) {
      word += ' ';
    }
    blanks = 0;
    word += c;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> blankWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

struct Column {
  int colour;
  std::string heading;
  std::size_t run;   // the colour run of a line it takes its cell from
  std::size_t part;  // which word of the run; parts 1 when it is the whole run
  std::size_t parts;
};

std::vector<Column> columnsOf(const std::vector<ColourSpan>& heading) {
  std::vector<Column> columns;
  for (std::size_t run = 0; run < heading.size(); ++run) {
    const std::vector<std::string> words = headingWords(heading[run].text);
    for (std::size_t part = 0; part < words.size(); ++part) {
      columns.push_back({heading[run].colour, words[part], run, part, words.size()});
    }
  }
  return columns;
}

// Looks at the characters only, so "-" passes as well; an empty text does not, and its cell gets
// no n class.
bool isNumber(std::string_view text) {
  return !text.empty() && text.find_first_not_of("-0123456789") == std::string_view::npos;
}

std::string cell(int colour, const std::string& text) {
  std::string classes = colourClass(colour);
  if (isNumber(text)) classes += " n";
  return "<td class=\"" + classes + "\">" + htmlText(text) + "</td>";
}

std::string rowHtml(const std::vector<Column>& columns, std::size_t runs, const std::string& line) {
  const std::vector<ColourSpan> spans = colourSpans(line);
  // runs counts the heading's colour spans, not its columns: "C  F  O" in one colour is one run
  // with three columns.
  if (spans.size() != runs) {
    // A line out of step with its heading (a name holding a colour code) is
    // shown whole.
    return "<tr><td colspan=\"" + std::to_string(columns.size()) + "\">" + colouredHtml(line) + "</td></tr>";
  }
  std::string html = "<tr>";
  for (const Column& column : columns) {
    const ColourSpan& span = spans[column.run];
    // A run with a single heading word keeps its inner blanks, so a name of two words stays in one
    // cell.
    if (column.parts == 1) {
      html += cell(span.colour, trim(span.text));
      continue;
    }
    const std::vector<std::string> words = blankWords(span.text);
    // Words are matched by place, so a run with too few or too many cannot be shared out: "2 1"
    // under "C  F  O" leaves all three cells empty.
    html += cell(span.colour, words.size() == column.parts ? words[column.part] : "");
  }
  return html + "</tr>";
}

}  // namespace

std::string rankingTableHtml(std::string_view title, std::string_view fileName,
                             const std::optional<std::string>& fileText) {
  std::string html = "<section class=\"ranking\"><h3>" + htmlEscape(title) + " <span class=\"file\">" +
                     htmlEscape(fileName) + "</span></h3>";
  if (!fileText) return html + "<p class=\"note\">Not written yet: INBOUND writes it.</p></section>";
  const std::string separator = separatorLine();
  std::vector<std::string> lines;
  for (std::string& line : linesOf(*fileText)) {
    if (line != separator && !trim(withoutColourCodes(line)).empty()) lines.push_back(std::move(line));
  }
  if (lines.empty()) return html + "<p class=\"note\">Empty.</p></section>";
  const std::vector<ColourSpan> heading = colourSpans(lines.front());
  const std::vector<Column> columns = columnsOf(heading);
  html += "<table><thead><tr>";
  for (const Column& column : columns) {
    html += "<th class=\"" + colourClass(column.colour) + "\">" + htmlText(column.heading) + "</th>";
  }
  html += "</tr></thead><tbody>";
  for (std::size_t i = 1; i < lines.size(); ++i) html += rowHtml(columns, heading.size(), lines[i]);
  if (lines.size() == 1) {
    html += "<tr><td class=\"note\" colspan=\"" + std::to_string(columns.size()) + "\">Nobody ranks yet.</td></tr>";
  }
  return html + "</tbody></table></section>";
}

}  // namespace km2
