/*
 * Takes packets and stored messages apart byte by byte. parseBlocks runs one Cursor over the data
 * and gives each block a SectionReader, which moves that same cursor and adds records to that
 * block. Each section code picks a layout, and every reader must leave the cursor exactly behind
 * its section, or the next byte is misread as a code. The first misfit stops the parse and its
 * text becomes the malformed message, while blocks completed before it stay in the result.
 */
#include "tests/reliability/packet_files.h"

#include <cctype>

#include "platform/coding.h"
#include "tools/packets/signature_stream.h"

namespace km2::reliability {

namespace {

constexpr std::uint8_t kFieldEnd = 200, kNoticeEnd = 201, kListEnd = 255;
constexpr std::size_t kHeaderShortest = 15;
// The subject takes bytes 72 to 143 and the attribute word bytes 186 and 187, all inside the 190
// bytes that readStoredMessage demands first.
constexpr std::size_t kSubjectOffset = 72, kSubjectWidth = 72, kAttributeOffset = 186, kMessageHeader = 190;
constexpr std::uint16_t kFileAttached = 0x10;

// Fixed part of the list sections read as two text fields and a fixed part.
std::optional<std::size_t> listFixedPart(std::uint8_t code) {
  switch (code) {
    case 204:
      return 2;
    case 207:
    case 214:
      return 4;
    case 209:
      return 1;
    case 215:
      return 16;
    default:
      return std::nullopt;
  }
}

// Moves forward only, over bytes it does not own, so the data must outlive it. The position never
// passes the end, which keeps the subtraction in skip from wrapping.
class Cursor {
 public:
  explicit Cursor(std::string_view data) : data_(data) {}
  std::size_t position() const { return pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }
  std::optional<std::uint8_t> byte() {
    if (atEnd()) return std::nullopt;
    // Without the cast, bytes above 127 could come out negative where char is signed and would
    // never equal enders such as 200.
    return static_cast<std::uint8_t>(data_[pos_++]);
  }
  bool skip(std::size_t n) {
    // When too few bytes are left, the position stays where it was.
    if (data_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  // The bytes up to enderA or enderB; the ender is consumed and returned.
  std::optional<std::uint8_t> field(std::uint8_t enderA, std::uint8_t enderB) {
    // If neither ender comes, the cursor is left at the end of the data.
    while (const auto b = byte()) {
      if (*b == enderA || *b == enderB) return b;
    }
    return std::nullopt;
  }
  std::string since(std::size_t from) const { return std::string(data_.substr(from, pos_ - from)); }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// Reads the sections of one block. A method that returns false has first put the reason in
// problem, and parseBlocks then gives up on the whole data.
struct SectionReader {
  Cursor& in;
  BlockInPacket& block;
  std::string problem;

  bool fail(const std::string& what) {
    // The position is where reading stopped, not where the faulty record began.
    problem = what + " at byte " + std::to_string(in.position());
    return false;
  }
  // The payload runs from the record's first byte to the cursor, enders included but without the
  // section code. Queued records are compared with exactly these bytes.
  void keep(std::uint8_t code, std::size_t from) { block.records.push_back({code, in.since(from)}); }

  // A run of records, each starting with a byte other than 255.
  template <typename ReadRecord>
  bool list(ReadRecord readRecord) {
    while (true) {
      // Taken before the first byte is consumed, so that the payload includes that byte. A 255
      // here ends the list, which may therefore hold no records at all.
      const std::size_t start = in.position();
      const auto first = in.byte();
      if (!first) return fail("list without its end");
      if (*first == kListEnd) return true;
      if (!readRecord(start)) return false;
    }
  }

  // The first byte of a record belongs to its first field, whatever it is.
  bool twoFieldsAndFixed(std::uint8_t code, std::size_t fixed) {
    return list([&](std::size_t start) {
      // The order of the reads is the layout. For section 204, the bytes A, 200, B, 200 and two
      // more make one payload of six bytes. A 255 inside a field and the end of the data both
      // differ from 200, so both count as cut short.
      if (in.field(kFieldEnd, kListEnd) != kFieldEnd || in.field(kFieldEnd, kListEnd) != kFieldEnd || !in.skip(fixed)) {
        return fail("record of section " + std::to_string(code) + " cut short");
      }
      keep(code, start);
      return true;
    });
  }

  bool notices() {
    return list([&](std::size_t start) {
      if (in.field(kFieldEnd, kListEnd) != kFieldEnd || in.field(kNoticeEnd, kListEnd) != kNoticeEnd) {
        return fail("notice record cut short");
      }
      keep(206, start);
      return true;
    });
  }

  // Name, 200, letter (a flag after "F"; "X": the real letter and two more
  // numbers), x, y and twelve payload bytes.
  bool castleCommands() {
    return list([&](std::size_t start) {
      // Here, unlike in the other lists, a first byte of 200 is an empty name that has already
      // ended. Looking for another ender would run on into the letter and the numbers.
      const bool emptyName = in.since(start) == "\xc8";
      if (!emptyName && in.field(kFieldEnd, kListEnd) != kFieldEnd) return fail("castle command cut short");
      const auto letter = in.byte();
      // A missing letter equals neither F nor X, so ok stays false and nothing more is skipped.
      bool ok = letter.has_value();
      const bool extended = letter == 'X';
      if (letter == 'F') ok = in.skip(10);
      if (extended) ok = in.byte().has_value();
      // After the letter come 16 bytes in a plain command, 10 + 16 = 26 after an F and 1 + 16 + 8
      // = 25 after an X.
      ok = ok && in.skip(16 + (extended ? 8 : 0));
      if (!ok) return fail("castle command cut short");
      keep(211, start);
      return true;
    });
  }

  // Player list (43 data bytes) or castle list (70): a name starting with "#" carries none.
  bool namedEntries(std::size_t dataSize) {
    while (true) {
      const std::size_t start = in.position();
      // A 255 met before any 200 ends the list. The data behind a name is skipped by its size, so
      // 200 or 255 among those bytes does no harm.
      const auto ender = in.field(kFieldEnd, kListEnd);
      if (!ender) return fail("list without its end");
      if (*ender == kListEnd) return true;
      // The length includes the ender, so more than 1 means that the name is not empty. An empty
      // name still carries its data.
      const bool deleted = in.position() - start > 1 && in.since(start)[0] == '#';
      if (!deleted && !in.skip(dataSize)) return fail("list entry cut short");
    }
  }

  // False when the block cannot be read further; ended is set at its end code.
  bool section(std::uint8_t code, bool& ended) {
    if (const auto fixed = listFixedPart(code)) return twoFieldsAndFixed(code, *fixed);
    switch (code) {
      case 206:
        return notices();
      case 211:
        return castleCommands();
      case 202:
        return namedEntries(43);
      case 210:
        return namedEntries(70);
      case 203:
        // Both enders are 255, so a 200 inside the nodelist is passed over.
        return in.field(kListEnd, kListEnd) ? true : fail("nodelist without its end");
      case 205:
        return in.skip(1) ? true : fail("list request cut short");
      case 208:
        return in.skip(11) ? true : fail("config data cut short");
      case 212:
        return in.skip(18) ? true : fail("send date cut short");
      case 213: {
        const std::size_t start = in.position();
        if (!in.skip(18)) return fail("reflected date cut short");
        keep(213, start);
        return true;
      }
      case 255:
        ended = true;
        // When the five bytes are missing, the false result counts and ended is not looked at.
        return in.skip(5) ? true : fail("block end cut short");
      default:
        return fail("unknown section code " + std::to_string(code));
    }
  }
};

// "07" gives 7. Anything but two digits gives 0, which cannot be told from "00".
int twoDigitNumber(std::string_view text) {
  if (text.size() != 2 || !std::isdigit(static_cast<unsigned char>(text[0])) ||
      !std::isdigit(static_cast<unsigned char>(text[1]))) {
    return 0;
  }
  return (text[0] - '0') * 10 + (text[1] - '0');
}

}  // namespace

ParsedBlocks parseBlocks(std::string_view data) {
  ParsedBlocks parsed;
  Cursor in(data);
  while (!in.atEnd()) {
    const std::size_t start = in.position();
    BlockInPacket block;
    // A header is text, then CR, LF and 255. Each test consumes its byte, so their order matters.
    if (!in.field('\r', '\r') || in.byte() != '\n' || in.byte() != kListEnd) {
      parsed.malformed = "block header cut short at byte " + std::to_string(start);
      return parsed;
    }
    // The 3 takes off CR, LF and 255.
    const std::string header = std::string(data.substr(start, in.position() - start - 3));
    // The last four characters are origin and destination: a header ending in "0302" gives 3 and
    // 2. With a shorter header both stay 0 and the block is still read.
    if (header.size() >= kHeaderShortest) {
      block.origin = twoDigitNumber(std::string_view(header).substr(header.size() - 4, 2));
      block.destination = twoDigitNumber(std::string_view(header).substr(header.size() - 2, 2));
    }
    SectionReader reader{in, block, ""};
    bool ended = false;
    while (!ended) {
      const auto code = in.byte();
      if (!code) {
        parsed.malformed = "block from byte " + std::to_string(start) + " without its end";
        return parsed;
      }
      if (!reader.section(*code, ended)) {
        parsed.malformed = reader.problem;
        return parsed;
      }
    }
    block.bytes = in.since(start);
    parsed.blocks.push_back(std::move(block));
  }
  return parsed;
}

bool hasValidSignature(std::string_view fileBytes) {
  if (fileBytes.size() < 2) return false;
  SignatureStream signature;
  signature.feed(asBytes(fileBytes.substr(0, fileBytes.size() - 2)));
  // The casts keep a byte above 127 from turning negative and spoiling the combined value. Bytes
  // 0x12 and 0x34 give 0x1234.
  const auto high = static_cast<unsigned char>(fileBytes[fileBytes.size() - 2]);
  const auto low = static_cast<unsigned char>(fileBytes[fileBytes.size() - 1]);
  return signature.value() == ((high << 8) | low);
}

std::optional<StoredMessageFile> readStoredMessage(const fs::path& path) {
  const std::string bytes = readFile(path);
  if (bytes.size() < kMessageHeader) return std::nullopt;
  StoredMessageFile message;
  const std::string_view subject = std::string_view(bytes).substr(kSubjectOffset, kSubjectWidth);
  // Without a zero byte, find returns npos and the subject is all 72 bytes.
  message.subject = std::string(subject.substr(0, subject.find('\0')));
  message.fileAttached = (decodeFixedU16(asBytes(bytes), kAttributeOffset) & kFileAttached) != 0;
  return message;
}

// This does not look at fileAttached, so that test is the caller's. A subject that is empty, or
// only "^", names no file.
std::optional<fs::path> attachedFile(const StoredMessageFile& message, const CaseDir& dir) {
  std::string name = message.subject;
  if (name.starts_with("^")) name.erase(0, 1);
  if (name.empty()) return std::nullopt;
  // A name that starts with a separator is looked up from the root, any other from the game
  // directory.
  return name.starts_with("/") || name.starts_with("\\") ? findIgnoringCase("/", name)
                                                         : findIgnoringCase(dir.game(), name);
}

bool isPacketName(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.size() >= 2 && std::toupper(static_cast<unsigned char>(name[0])) == 'K' && name[1] == '2';
}

}  // namespace km2::reliability
