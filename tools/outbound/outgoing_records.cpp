/*
 * Turns the text of each outgoing game file into records packed the way a packet section carries
 * them, each with its destination and its place in the file. The sorters for text files share one
 * loop: RecordLines::start opens a record, the fields are read in that file's own order, and
 * finish stores where it ended and whether the file ended inside it; notices are binary and are
 * scanned directly. A record that cannot be sent stays in the result with an empty packed text, so
 * the caller can still tell how far the file was read. The sorters touch no files and keep nothing
 * between calls.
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
  // The range is tested on the double, before the cast, because casting a value an int cannot hold
  // is undefined. Rounding comes first: 2.6 names system 3, and 0.4 names none.
  const double value = std::nearbyint(parseLeadingNumber(line));
  return value >= 1 && value <= kMaxSystem ? static_cast<int>(value) : 0;
}

// Text records: where the file ends inside a record, its missing lines read
// as empty texts, and the record is cut, as it is when its last line end is
// still missing (a CR may yet be followed by its LF).
class RecordLines {
 public:
  // Only a view is kept, so the content must outlive this object.
  explicit RecordLines(std::string_view content) : content_(content), in_(content) {}
  bool atEnd() const { return in_.atEnd(); }
  std::string line() {
    if (!in_.atEnd()) return in_.readLine();
    cut_ = true;
    return {};
  }
  double number() { return parseLeadingNumber(line()); }
  TextInput& input() { return in_; }
  void markCut() { cut_ = true; }
  // Clears the cut mark, which belongs to one record only. Call it before reading the first field
  // and pair it with finish.
  OutgoingRecord start() {
    cut_ = false;
    OutgoingRecord record;
    record.begin = in_.position();
    return record;
  }
  void finish(SortedRecords& sorted, OutgoingRecord record) {
    record.end = in_.position();
    // The last byte matters only at the end of the content: a final "3\r\n" is whole, while "3" or
    // "3\r" is cut because more may follow. The test for 0 keeps the index from wrapping below
    // zero.
    record.cut = cut_ || (in_.atEnd() && (record.end == 0 || content_[record.end - 1] != '\n'));
    // Unsendable records are stored as well, since the caller takes the end of the last record as
    // the point it has read up to.
    sorted.push_back(std::move(record));
  }

 private:
  std::string_view content_;
  TextInput in_;
  bool cut_ = false;
};

// With destination 0 the packed text stays empty, which the caller treats as consumed but not
// sent.
void address(OutgoingRecord& record, int destination, std::string packed) {
  record.destination = destination;
  if (destination != 0) record.packed = std::move(packed);
}

std::string twoTexts(std::string_view text1, std::string_view text2) {
  return std::string(text1) + asChar(kFieldSeparator) + std::string(text2) + asChar(kFieldSeparator);
}

// One byte of a record; empty when the value does not fit. One such record
// is dropped: stopping the run would hold back every later record for good.
std::optional<char> recordByte(double value) {
  const double n = std::nearbyint(value);
  // Written as a negated range so that a NaN, which fails every comparison, is refused too.
  // Rounding comes first, so 255.4 still fits as 255.
  if (!(n >= 0 && n <= 255)) return std::nullopt;
  // Goes through int because a signed char cannot hold 200, and converting an out-of-range double
  // straight to it is undefined.
  return static_cast<char>(static_cast<int>(n));
}

std::string doesNotFitOneByte(double value) {
  const double n = std::nearbyint(value);
  std::string text;
  // Beyond this size a cast to long long could overflow, so larger values, infinities and NaN are
  // printed with %g. An ordinary 300 gives "value 300 does not fit one byte".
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
double numberItem(RecordLines& lines) {
  if (!lines.input().onlyBlanksLeft()) return lines.input().readNumber();
  lines.markCut();
  return 0.0;
}
std::string textItem(RecordLines& lines) {
  if (!lines.input().onlyBlanksLeft()) return lines.input().readText();
  lines.markCut();
  return {};
}

}  // namespace

// Joins the packed texts per destination in file order. Records without a destination all land at
// index 0, where they add nothing because their packed text is empty.
RecordsByDestination byDestination(const SortedRecords& sorted) {
  RecordsByDestination records;
  for (const OutgoingRecord& record : sorted) records[static_cast<std::size_t>(record.destination)] += record.packed;
  return records;
}

SortedRecords sortAssassins(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    OutgoingRecord record = in.start();
    const std::string text1 = in.line();
    const int destination = destinationOf(in.line());
    const std::string text2 = in.line();
    const double a = in.number();
    const double b = in.number();
    const std::optional<char> aByte = recordByte(a);
    const std::optional<char> bByte = recordByte(b);
    if (!aByte || !bByte) {
      // Names the first value that does not fit: with 300 and 400 it reports 300, with 5 and 400
      // it reports 400.
      record.dropped = doesNotFitOneByte(aByte ? b : a);
    } else {
      std::string packed = twoTexts(text1, trimRight(text2));
      packed += *aByte;
      packed += *bByte;
      address(record, destination, std::move(packed));
    }
    in.finish(sorted, std::move(record));
  }
  return sorted;
}

SortedRecords sortNotices(std::string_view content) {
  SortedRecords sorted;
  std::size_t pos = 0;
  // Because pos is clamped to the size at the end of each round, this unsigned subtraction cannot
  // wrap.
  while (content.size() - pos >= 3) {
    OutgoingRecord record;
    record.begin = pos;
    // The byte at pos is skipped unchecked and the next one is the destination. In C8 03 "Zed" C8
    // "note" C9 the text starts at index 2, the end mark is at 10, and the next notice starts at
    // 11.
    const auto destination = static_cast<unsigned char>(content[pos + 1]);
    pos += 2;
    const std::size_t found = content.find(asChar(kNoticeEnd), pos);
    const std::size_t end = std::min(found, content.size());
    if (isSystemNumber(destination)) {
      // The end mark is added even if the content stopped before it; the cut flag below tells the
      // caller that the notice was not whole.
      address(record, destination, std::string(content.substr(pos, end - pos)) + asChar(kNoticeEnd));
    }
    pos = std::min(end + 1, content.size());
    record.end = pos;
    record.cut = found == std::string_view::npos;
    sorted.push_back(std::move(record));
  }
  // Fewer than three bytes left: the start of a notice, or nothing.
  if (pos < content.size()) sorted.push_back({pos, content.size(), 0, {}, {}, true});
  return sorted;
}

// Refuses a record, without a drop reason and so without a log line, if the trimmed destination
// has four or more characters or the rounded amount lies outside -5000 to 1999999.
SortedRecords sortGold(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    OutgoingRecord record = in.start();
    const std::string text1 = in.line();
    const std::string text2 = in.line();
    const double amount = std::nearbyint(in.number());
    const std::string destinationLine = in.line();
    // Refunds and awards written by the tools carry " 12 " and the like.
    if (trim(destinationLine).size() < 4 && amount >= -5000 && amount < 2000000) {
      std::string packed = twoTexts(text1, text2);
      appendFixed32(packed, static_cast<std::int32_t>(amount));
      address(record, destinationOf(destinationLine), std::move(packed));
    }
    in.finish(sorted, std::move(record));
  }
  return sorted;
}

SortedRecords sortSpells(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    OutgoingRecord record = in.start();
    const std::string text1 = in.line();
    const std::string text2 = in.line();
    const double spellNumber = in.number();
    const int destination = destinationOf(in.line());
    if (const std::optional<char> spell = recordByte(spellNumber)) {
      // The spell number is one byte after the two texts. Unlike sortGold, this puts no limit on
      // the length of the destination line.
      address(record, destination, twoTexts(text1, text2) + *spell);
    } else {
      record.dropped = doesNotFitOneByte(spellNumber);
    }
    in.finish(sorted, std::move(record));
  }
  return sorted;
}

// The first three fields are lines, the rest are input items, so several numbers may share a line.
// The code decides what follows the two 16-bit numbers: a text for "N", five 32-bit numbers if it
// starts with X, otherwise three.
SortedRecords sortCastleCommands(std::string_view content) {
  SortedRecords sorted;
  RecordLines lines(content);
  while (!lines.atEnd()) {
    OutgoingRecord record = lines.start();
    const int destination = destinationOf(lines.line());
    const std::string text = lines.line();
    // A file that ends before the code gets a blank one, and since line() is not called then, the
    // cut has to be marked by hand.
    const bool noCode = lines.atEnd();
    const std::string code = noCode ? " " : lines.line();
    if (noCode) lines.markCut();
    std::string packed = text + asChar(kFieldSeparator) + code;
    appendFixed16(packed, roundTo16(numberItem(lines)));
    appendFixed16(packed, roundTo16(numberItem(lines)));
    if (code == "N") {
      // Padded to 12 characters because no separator or length follows the text.
      packed += padRight(textItem(lines), 12);
    } else {
      const int count = !code.empty() && code[0] == 'X' ? 5 : 3;
      for (int i = 0; i < count; ++i) appendFixed32(packed, roundTo32(numberItem(lines)));
    }
    address(record, destination, std::move(packed));
    lines.finish(sorted, std::move(record));
  }
  return sorted;
}

SortedRecords sortReturnedDates(std::string_view content) {
  SortedRecords sorted;
  std::array<bool, kMaxSystem + 1> taken{};
  RecordLines in(content);
  while (!in.atEnd()) {
    OutgoingRecord record = in.start();
    const int destination = destinationOf(in.line());
    const std::string dateTime = in.line();
    // Set directly and not through address(), so a repeated date keeps its destination while its
    // packed text stays empty.
    record.destination = destination;
    // Only the first date for a system is packed. This covers one file; the caller applies the
    // same rule again when held dates come before these.
    if (destination != 0 && !taken[static_cast<std::size_t>(destination)]) {
      taken[static_cast<std::size_t>(destination)] = true;
      record.packed = padRight(dateTime, kTimeDataSize);
    }
    in.finish(sorted, std::move(record));
  }
  return sorted;
}

// Same line order as sortGold, but with neither its amount range nor its limit on the destination
// line.
SortedRecords sortBounties(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    OutgoingRecord record = in.start();
    const std::string text1 = in.line();
    const std::string text2 = in.line();
    const std::int32_t amount = roundTo32(in.number());
    const int destination = destinationOf(in.line());
    std::string packed = twoTexts(text1, text2);
    appendFixed32(packed, amount);
    address(record, destination, std::move(packed));
    in.finish(sorted, std::move(record));
  }
  return sorted;
}

SortedRecords sortArmies(std::string_view content) {
  SortedRecords sorted;
  RecordLines in(content);
  while (!in.atEnd()) {
    OutgoingRecord record = in.start();
    const std::string text1 = in.line();
    const std::string text2 = in.line();
    std::string packed = twoTexts(text1, text2);
    // The destination comes after the four numbers, so the record is packed before it is known and
    // address() then decides whether to keep it.
    for (int i = 0; i < 4; ++i) appendFixed32(packed, roundTo32(in.number()));
    address(record, destinationOf(in.line()), std::move(packed));
    in.finish(sorted, std::move(record));
  }
  return sorted;
}

}  // namespace km2
