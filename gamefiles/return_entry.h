// ibbs\retatt.net: attacks this system has resolved whose outcome the
// attacker's system has still to acknowledge, one entry per 128-byte slot.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/coding.h"
#include "platform/file_system.h"
#include "platform/slot_file.h"

namespace km2 {

struct ReturnEntry {
  static constexpr std::size_t kSize = 43;
  static constexpr std::size_t kSlotSize = 128;
  static constexpr std::size_t kDateWidth = 10;
  static constexpr std::size_t kNameWidth = 17;

  struct Offset {
    static constexpr std::size_t system = 0;
    static constexpr std::size_t date = 2;
    static constexpr std::size_t playerName = 12;
    static constexpr std::size_t attackId = 29;
  };

  // The attacker's system 1..99; a negative value ends the list, any other is a free slot.
  std::int16_t system = 0;
  std::string date = std::string(kDateWidth, '\0');  // mm-dd-yyyy, the day the attack was resolved
  std::string playerName = std::string(kNameWidth, '\0');
  std::int16_t attackId = 0;  // low 16 bits of the attacker's game's number

  // The entry as read; encoding writes the fields over it.
  std::array<std::uint8_t, kSize> raw{};
};

// Each field ends at or before the next one begins.
static_assert(ReturnEntry::Offset::system + sizeof(ReturnEntry::system) <= ReturnEntry::Offset::date);
static_assert(ReturnEntry::Offset::date + ReturnEntry::kDateWidth <= ReturnEntry::Offset::playerName);
static_assert(ReturnEntry::Offset::playerName + ReturnEntry::kNameWidth <= ReturnEntry::Offset::attackId);
static_assert(ReturnEntry::Offset::attackId + sizeof(ReturnEntry::attackId) <= ReturnEntry::kSize);

using ReturnEntrySlots = SlotFile<ReturnEntry::kSize, ReturnEntry::kSlotSize>;

ReturnEntry decodeReturnEntry(ConstBytes bytes);  // bytes.size() >= kSize
std::array<std::uint8_t, ReturnEntry::kSize> encodeReturnEntry(const ReturnEntry& entry);

void writeReturnEntry(File& file, int slot, const ReturnEntry& entry);

}  // namespace km2
