#include "tools/inbound/section_format.h"

namespace km2 {

namespace {
bool startsWithHash(const std::string& text) { return !text.empty() && text[0] == '#'; }
}  // namespace

void readListRecords(PacketReader& in, std::size_t fixedSize, const std::function<void(const ListRecord&)>& each) {
  std::optional<std::uint8_t> lookAhead;
  for (;;) {
    ListRecord record;
    if (lookAhead) {
      // The list end was already consumed as the look-ahead, so the reader stands just past the
      // list here.
      if (*lookAhead == kListEnd) break;
      // The look-ahead was the first character of this record's name and goes back in front: for
      // "Brom" it holds the B and readField returns "rom".
      record.first.push_back(static_cast<char>(*lookAhead));
    } else if (in.atEnd()) {
      break;
    }
    const PacketReader::Field first = in.readField(kFieldSeparator, kListEnd);
    if (!first.endedBy(kFieldSeparator)) break;
    record.first += first.text;
    PacketReader::Field second = in.readField(kFieldSeparator, kListEnd);
    if (!second.endedBy(kFieldSeparator)) break;
    record.second = std::move(second.text);
    // Read by count and not searched for enders, because binary values may contain 200 or 255; a
    // 32-bit -1 is four bytes of 255.
    record.fixed = in.readBytes(fixedSize);
    if (record.fixed.size() < fixedSize) break;
    // The look-ahead is read before the record is applied.
    lookAhead = in.readByte();
    each(record);
    // The data ended right after a whole record; that record has been handed over, and there is
    // nothing left to start another.
    if (!lookAhead) break;
  }
}

void readNoticeRecords(PacketReader& in, const std::function<void(const NoticeRecord&)>& each) {
  std::optional<std::uint8_t> lookAhead;
  for (;;) {
    NoticeRecord record;
    if (lookAhead) {
      if (*lookAhead == kListEnd) break;
      record.target.push_back(static_cast<char>(*lookAhead));
    } else if (in.atEnd()) {
      break;
    }
    const PacketReader::Field target = in.readField(kFieldSeparator, kListEnd);
    if (!target.endedBy(kFieldSeparator)) break;
    record.target += target.text;
    PacketReader::Field text = in.readField(kNoticeEnd, kListEnd);
    // Without an ender the data ran out inside the text, and the notice is dropped.
    if (!text.ender) break;
    record.scrambledText = std::move(text.text);
    // A text that ran into the list end still counts; the list is over.
    if (!text.endedBy(kNoticeEnd)) {
      each(record);
      break;
    }
    lookAhead = in.readByte();
    each(record);
    if (!lookAhead) break;
  }
}

namespace {

// One entry past the ones kept: its name's first byte tells whether data follow.
bool skipPlayerEntry(PacketReader& in) {
  const std::optional<std::uint8_t> first = in.readByte();
  if (!first || *first == kListEnd) return false;
  if (*first != kFieldSeparator && in.skipField(kFieldSeparator, kListEnd) != kFieldSeparator) return false;
  return *first == '#' || in.skipBytes(kPlayerDataSize) == kPlayerDataSize;
}

// The entries past the ones kept that lie whole in bytes: their length, and
// whether the list ends after them (the list end byte counted).
struct WholeEntries {
  std::size_t length = 0;
  bool listEnded = false;
};
// Names in a list tend to be alike in length, so an entry is first tried as
// one whose name is as long as the last one's. Then the next entry's place
// hangs on that length alone, not on the search of this name, and the
// processor walks on while the search confirms it.
WholeEntries wholePlayerEntries(std::string_view bytes) {
  std::size_t at = 0;
  std::size_t nameLength = 0;  // of the last entry taken the long way
  while (at < bytes.size()) {
    const std::size_t likelyNext = at + nameLength + 1 + kPlayerDataSize;
    if (likelyNext <= bytes.size() && static_cast<std::uint8_t>(bytes[at + nameLength]) == kFieldSeparator &&
        bytes[at] != '#' && firstOfEither(bytes.substr(at, nameLength), kFieldSeparator, kListEnd) == nameLength) {
      at = likelyNext;
      continue;
    }
    const std::size_t ender = at + firstOfEither(bytes.substr(at), kFieldSeparator, kListEnd);
    if (ender == bytes.size()) break;
    if (static_cast<std::uint8_t>(bytes[ender]) == kListEnd) return {ender + 1, true};
    nameLength = ender - at;
    const std::size_t next = ender + 1 + (bytes[at] == '#' ? 0 : kPlayerDataSize);
    if (next > bytes.size()) break;
    at = next;
  }
  return {at, false};
}

// A list of millions of players is walked in the reader's pieces; only an
// entry across two pieces takes the byte-wise way.
void skipPlayerEntries(PacketReader& in) {
  for (;;) {
    const WholeEntries whole = wholePlayerEntries(in.held());
    in.pass(whole.length);
    if (whole.listEnded || !skipPlayerEntry(in)) return;
  }
}

}  // namespace

void readPlayerList(PacketReader& in, std::size_t keep, const std::function<void(const PlayerListEntry&)>& each) {
  for (std::size_t kept = 0; kept < keep; ++kept) {
    PacketReader::Field name = in.readField(kFieldSeparator, kListEnd);
    if (!name.endedBy(kFieldSeparator)) return;
    PlayerListEntry entry{std::move(name.text), {}};
    // A deleted player carries no data; every other name does, however long.
    if (!startsWithHash(entry.name)) {
      entry.data = in.readBytes(kPlayerDataSize);
      if (entry.data.size() < kPlayerDataSize) return;
    }
    each(entry);
  }
  skipPlayerEntries(in);
}

void readCastleList(PacketReader& in, const std::function<void(const CastleListEntry&)>& each) {
  for (;;) {
    PacketReader::Field owner = in.readField(kFieldSeparator, kListEnd);
    if (!owner.endedBy(kFieldSeparator)) break;
    CastleListEntry entry{std::move(owner.text), {}};
    if (!startsWithHash(entry.owner)) {
      entry.body = in.readBytes(kCastleBodySize);
      if (entry.body.size() < kCastleBodySize) break;
    }
    each(entry);
  }
}

namespace {

// Letter, flag, position, payload and extension of an entry; false when the
// data end inside it.
bool readCastleCommandBody(PacketReader& in, CastleCommand& command) {
  // The first byte decides the layout. kFlagLetter is followed by a flag, kExtended by the real
  // letter and, after the payload, by two more 32-bit values; other letters go straight to the
  // position.
  const auto letter = in.readByte();
  if (!letter) return false;
  command.letter = static_cast<char>(*letter);
  if (command.letter == CastleCommand::kFlagLetter) {
    command.flag = in.readBytes(CastleCommand::kFlagWidth);
    if (command.flag.size() < CastleCommand::kFlagWidth) return false;
  } else if (command.letter == CastleCommand::kExtended) {
    const auto real = in.readByte();
    if (!real) return false;
    command.extended = true;
    command.letter = static_cast<char>(*real);
  }
  const std::string position = in.readBytes(4);
  command.payload = in.readBytes(CastleCommand::kPayloadWidth);
  // One test after both reads is enough, since a short position means the data ended and the
  // payload comes back short too.
  if (position.size() < 4 || command.payload.size() < CastleCommand::kPayloadWidth) return false;
  command.x = decodeFixed16(asBytes(position), 0);
  command.y = decodeFixed16(asBytes(position), 2);
  if (!command.extended) return true;
  const std::string extension = in.readBytes(8);
  if (extension.size() < 8) return false;
  command.e1 = decodeFixed32(asBytes(extension), 0);
  command.e2 = decodeFixed32(asBytes(extension), 4);
  return true;
}

}  // namespace

void readCastleCommands(PacketReader& in, const std::function<void(const CastleCommand&)>& each) {
  for (;;) {
    PacketReader::Field name = in.readField(kFieldSeparator, kListEnd);
    if (!name.endedBy(kFieldSeparator)) return;
    CastleCommand command;
    command.player = std::move(name.text);
    if (!readCastleCommandBody(in, command)) return;
    each(command);
  }
}

// Both enders are the same byte, so 200 and 201 count as text here. A cut text gives no result,
// yet the reader has already moved past its list end and the next section is still found.
std::optional<std::string> readUpToListEnd(PacketReader& in) {
  PacketReader::Field field = in.readField(kListEnd, kListEnd);
  if (!field.ender || field.cut) return std::nullopt;
  return std::move(field.text);
}

std::optional<std::string> readConfigData(PacketReader& in) {
  std::string bytes = in.readBytes(kConfigDataSize);
  if (bytes.size() < kConfigDataSize) return std::nullopt;
  // The eleventh byte normally closes the section. When it is something else, the rest up to the
  // next 255 is read and thrown away, and the result stays at kConfigDataSize bytes.
  if (static_cast<std::uint8_t>(bytes.back()) != kListEnd) in.readField(kListEnd, kListEnd);
  return bytes;
}

std::optional<std::string> readTimeData(PacketReader& in) {
  std::string bytes = in.readBytes(kTimeDataSize);
  if (bytes.size() < kTimeDataSize) return std::nullopt;
  return bytes;
}

}  // namespace km2
