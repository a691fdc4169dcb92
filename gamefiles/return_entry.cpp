/*
 * Converts return entries between their 43 stored bytes and ReturnEntry, and writes one into a
 * numbered slot. Decoding keeps a copy of the entry in raw; encoding starts from that copy and
 * lays the fields over it, so bytes 31 to 42, which no field covers, go back as they were read.
 */
#include "gamefiles/return_entry.h"

#include <algorithm>

#include "platform/errors.h"

namespace km2 {

namespace {
using Off = ReturnEntry::Offset;
}  // namespace

ReturnEntry decodeReturnEntry(ConstBytes bytes) {
  if (bytes.size() < ReturnEntry::kSize) {
    throw DosError(kInternalError, "return entry of " + std::to_string(bytes.size()) + " bytes");
  }
  ReturnEntry e;
  std::copy_n(bytes.begin(), ReturnEntry::kSize, e.raw.begin());
  const ConstBytes b(e.raw);
  e.system = decodeFixed16(b, Off::system);
  e.date = decodeText(b, Off::date, ReturnEntry::kDateWidth);
  e.playerName = decodeText(b, Off::playerName, ReturnEntry::kNameWidth);
  e.attackId = decodeFixed16(b, Off::attackId);
  return e;
}

std::array<std::uint8_t, ReturnEntry::kSize> encodeReturnEntry(const ReturnEntry& e) {
  auto out = e.raw;
  const Bytes b(out);
  encodeFixed16(b, Off::system, e.system);
  encodeText(b, Off::date, ReturnEntry::kDateWidth, e.date);
  encodeText(b, Off::playerName, ReturnEntry::kNameWidth, e.playerName);
  encodeFixed16(b, Off::attackId, e.attackId);
  return out;
}

void writeReturnEntry(File& file, int slot, const ReturnEntry& entry) {
  // Slots count from 1. The check must precede the cast below, which would turn a negative slot
  // into a huge unsigned number.
  if (slot < 1) throw DosError(kIllegalFunctionCall, "return entry slot " + std::to_string(slot));
  ReturnEntrySlots(file).write(static_cast<std::uint64_t>(slot), encodeReturnEntry(entry));
}

}  // namespace km2
