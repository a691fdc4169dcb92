/*
 * Checks that return entries decode and encode at fixed offsets, and that rewriting one slot
 * leaves its neighbour and its own tail alone.
 */
#include "gamefiles/return_entry.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

using Raw = std::array<std::uint8_t, ReturnEntry::kSize>;

// Every byte differs, so a field read at a wrong offset shows.
Raw patterned() {
  Raw raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return raw;
}

TEST(ReturnEntryTest, FieldsAtTheirOffsets) {
  Raw raw = patterned();
  encodeFixed16(raw, 0, -1);
  const std::string date = "03-14-2027", name = "Brom the Bold    ";
  std::copy(date.begin(), date.end(), raw.begin() + 2);
  std::copy(name.begin(), name.end(), raw.begin() + 12);
  encodeFixed16(raw, 29, 30000);
  const ReturnEntry e = decodeReturnEntry(raw);
  EXPECT_EQ(e.system, -1);
  EXPECT_EQ(e.date, date);
  EXPECT_EQ(e.playerName, name);
  EXPECT_EQ(e.attackId, 30000);
  EXPECT_EQ(encodeReturnEntry(e), raw);
  // One byte less than the 43 of an entry must throw.
  EXPECT_THROW(decodeReturnEntry(ConstBytes(raw).first(42)), DosError);
}

TEST(ReturnEntryTest, FreeingRewritesTheSystemAndKeepsTheRestOfTheSlot) {
  testing::TestGame game;
  // Both slots hold a single repeated value, so a write outside the expected places would show.
  std::string slots(2 * 128, '\x5a');
  game.write("retatt.net", slots);
  File file = game.fs.open("retatt.net", OpenMode::Binary, Share::Exclusive);
  ReturnEntry e = decodeReturnEntry(ReturnEntrySlots::recordIn(ReturnEntrySlots(file).readSlots(1, 2), 2));
  e.system = 0;
  e.playerName = "Vala";
  writeReturnEntry(file, 2, e);
  file.close();
  std::string expected = slots;
  // Slot 2 starts at byte 128, with the system in its first two bytes and the name 12 bytes in.
  // Date, attack id and the tail past the entry keep 0x5a.
  expected.replace(128, 2, std::string(2, '\0'));
  expected.replace(128 + 12, 17, "Vala             ");
  EXPECT_EQ(game.read("retatt.net"), expected);
}

}  // namespace
}  // namespace km2
