/*
 * Turns the content of each outgoing game file into packet records, appended to one string per
 * destination system. The line-based sorters loop until the input ends, read a record's fields in
 * file order and encode them; notices are cut out of raw bytes instead. A destination that names
 * no system makes its record disappear without a message. A value that does not fit one byte costs
 * only its own record and leaves a text in the dropped list.
 */
#include "tools/outbound/outgoing_records.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/coding.h"
#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/packets/packet_format.h"

namespace km2 {

namespace {

// A destination line's system number; 0 when it names no system. A number
// too large for the game's integers only ever means no system.
int destinationOf(std::string_view line) {
  // The range is tested on the rounded double, so the cast only sees values from 1 to kMaxSystem.
  // A parsed 0.4 rounds to 0 and names no system.
  const double value = std::nearbyint(parseLeadingNumber(line));
  return value >= 1 && value <= kMaxSystem ? static_cast<int>(value) : 0;
}

void add(SortedRecords& sorted, int destination, const std::string& record) {
  if (destination != 0) sorted.byDestination[static_cast<std::size_t>(destination)] += record;
}

// Text records: where the file ends inside a record, its missing lines read
// as empty texts.
class RecordLines {
 public:
  explicit RecordLines(std::string_view content) : in_(content) {}
  bool atEnd() const { return in_.atEnd(); }
  // Without the end test a read past the end would throw, which is what requiredLine relies on.
  std::string line() { return in_.atEnd() ? std::string() : in_.readLine(); }
  // Lines that are read without an end-of-file test.
  std::string requiredLine() { return in_.readLine(); }
  double number() { return parseLeadingNumber(line()); }
  // Hands out the same input, so item reads through it and line reads here advance one shared
  // position.
  TextInput& input() { return in_; }

 private:
  TextInput in_;
};

std::string twoTexts(std::string_view text1, std::string_view text2) {
  return std::string(text1) + asChar(kFieldSeparator) + std::string(text2) + asChar(kFieldSeparator);
}

// One byte of a record; empty when the value does not fit. One such record
// is dropped: stopping the run would hold back every later record for good.
std::optional<char> recordByte(double value) {
  const double n = std::nearbyint(value);
  // Written as a negated range so that NaN, which fails every comparison, is refused too. 255.5
  // rounds to 256 and is refused, while 254.5 rounds to 254 and passes.
  if (!(n >= 0 && n <= 255)) return std::nullopt;
  return static_cast<char>(static_cast<int>(n));
}

std::string doesNotFitOneByte(double value) {
  const double n = std::nearbyint(value);
  std::string text;
  // Below 1e15 the value prints as a plain integer and is well within long long; larger
  // magnitudes, infinities and NaN go to %g instead of an undefined cast.
  if (std::fabs(n) < 1e15) {
    text = std::to_string(static_cast<long long>(n));
  } else {
    std::array<char, 32> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%g", n);
    text = buffer.data();
  }
  return "value " + text + " does not fit one byte";
}

// Input items of castcom.net; past the end of the file they read as 0 or
// empty, also when only blanks and line ends are left there.
double numberItem(TextInput& in) { return in.onlyBlanksLeft() ? 0.0 : in.readNumber(); }
std::string textItem(TextInput& in) { return in.onlyBlanksLeft() ? std::string() : in.readText(); }

}  // namespace

// A record is five lines: text, destination, text and two numbers. All five are read before
// anything is judged, so a dropped record leaves the input at the start of the next one. A file
// that ends inside a record throws, and then nothing sorted so far is returned.
SortedRecords sortAssassins(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    const std::string text1 = in.requiredLine();
    const int destination = destinationOf(in.requiredLine());
    const std::string text2 = in.requiredLine();
    const double a = parseLeadingNumber(in.requiredLine());
    const double b = parseLeadingNumber(in.requiredLine());
    const std::optional<char> aByte = recordByte(a);
    const std::optional<char> bByte = recordByte(b);
    if (!aByte || !bByte) {
      // Only one value is named: for 40000 and -7 it is 40000, because b is chosen only when a
      // fits.
      sorted.dropped.push_back(doesNotFitOneByte(aByte ? b : a));
      continue;
    }
    std::string record = twoTexts(text1, trimRight(text2));
    record += *aByte;
    record += *bByte;
    add(sorted, destination, record);
  }
  return sorted;
}

SortedRecords sortNotices(std::string_view content) {
  SortedRecords sorted;
  std::size_t pos = 0;
  // A record is a lead byte that is skipped, a destination byte and a body up to kNoticeEnd. Two
  // leftover bytes have no body and end the loop.
  while (content.size() - pos >= 3) {
    const auto destination = static_cast<unsigned char>(content[pos + 1]);
    pos += 2;
    // find gives npos when the last notice lacks its end byte; the minimum turns that into the
    // content size, and the end byte is still appended below.
    const std::size_t end = std::min(content.find(asChar(kNoticeEnd), pos), content.size());
    if (isSystemNumber(destination)) {
      add(sorted, destination, std::string(content.substr(pos, end - pos)) + asChar(kNoticeEnd));
    }
    // Clamped so that pos never exceeds the size, since the unsigned subtraction in the loop test
    // would otherwise wrap round.
    pos = std::min(end + 1, content.size());
  }
  return sorted;
}

SortedRecords sortGold(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    const std::string text1 = in.line();
    const std::string text2 = in.line();
    // Rounded before the range test, so 1999999.6 becomes 2000000 and is left out. Records skipped
    // by that test get no entry in dropped.
    const double amount = std::nearbyint(in.number());
    // The trimmed length counts, not the value: " 12 " has two characters and passes, while "0005"
    // has four and is skipped.
    const std::string destinationLine = in.line();
    // Refunds and awards written by the tools carry " 12 " and the like.
    if (trim(destinationLine).size() >= 4 || !(amount >= -5000 && amount < 2000000)) continue;
    std::string record = twoTexts(text1, text2);
    appendFixed32(record, static_cast<std::int32_t>(amount));
    add(sorted, destinationOf(destinationLine), record);
  }
  return sorted;
}

SortedRecords sortSpells(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    const std::string text1 = in.line();
    const std::string text2 = in.line();
    const double spellNumber = in.number();
    const int destination = destinationOf(in.line());
    // Judged after the destination line has been read, so that skipping this record leaves the
    // input on the next one.
    const std::optional<char> spell = recordByte(spellNumber);
    if (!spell) {
      sorted.dropped.push_back(doesNotFitOneByte(spellNumber));
      continue;
    }
    add(sorted, destination, twoTexts(text1, text2) + *spell);
  }
  return sorted;
}

// Three lines (destination, text, code) are followed by items that may spread over several lines:
// two 16-bit numbers, then a 12-character text for code N, or else 32-bit numbers.
SortedRecords sortCastleCommands(std::string_view content) {
  SortedRecords sorted;
  RecordLines lines(content);
  TextInput& in = lines.input();
  while (!lines.atEnd()) {
    const int destination = destinationOf(lines.line());
    const std::string text = lines.line();
    // A missing code line becomes one blank, not the empty text line() would give.
    const std::string code = lines.atEnd() ? " " : lines.line();
    std::string record = text + asChar(kFieldSeparator) + code;
    appendFixed16(record, roundTo16(numberItem(in)));
    appendFixed16(record, roundTo16(numberItem(in)));
    if (code == "N") {
      record += padRight(textItem(in), 12);
    } else {
      // X is matched by its first character, so "XK" takes five numbers; N is compared whole, so a
      // longer code starting with N takes three.
      const int count = !code.empty() && code[0] == 'X' ? 5 : 3;
      for (int i = 0; i < count; ++i) appendFixed32(record, roundTo32(numberItem(in)));
    }
    add(sorted, destination, record);
  }
  return sorted;
}

SortedRecords sortReturnedDates(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    const int destination = destinationOf(in.line());
    const std::string dateTime = in.line();
    // A filled slot marks its destination as done, and later records for it are read and ignored.
    // The padding fills the slot even when the first date line is empty.
    if (destination != 0 && sorted.byDestination[static_cast<std::size_t>(destination)].empty()) {
      sorted.byDestination[static_cast<std::size_t>(destination)] = padRight(dateTime, kTimeDataSize);
    }
  }
  return sorted;
}

SortedRecords sortBounties(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    const std::string text1 = in.line();
    const std::string text2 = in.line();
    const std::int32_t amount = roundTo32(in.number());
    const int destination = destinationOf(in.line());
    std::string record = twoTexts(text1, text2);
    appendFixed32(record, amount);
    add(sorted, destination, record);
  }
  return sorted;
}

SortedRecords sortArmies(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    const std::string text1 = in.line();
    const std::string text2 = in.line();
    std::string record = twoTexts(text1, text2);
    for (int i = 0; i < 4; ++i) appendFixed32(record, roundTo32(in.number()));
    // The destination is the last of seven lines, so it can be read only after the four numbers.
    add(sorted, destinationOf(in.line()), record);
  }
  return sorted;
}

}  // namespace km2
