/*
 * Checks the merge at byte level: a current and an edited record are encoded, and each byte of the
 * merged one must come from the edited record inside the spans a case lists and from the current
 * one elsewhere. A field copied under the wrong flag, or not at all, therefore shows up as a byte
 * offset.
 */
#include "plyredit/edited_fields.h"

#include <gtest/gtest.h>

#include <vector>

namespace km2 {
namespace {

struct Span {
  std::size_t offset, width;
};

using Off = PlayerRecord::Offset;
// A position spans 4 bytes from its x offset, which covers both 2-byte coordinates.
constexpr Span kOwnerName{Off::ownerName, 30}, kMapPosition{Off::mapX, 4}, kFrigatePosition{Off::frigateX, 4},
    kAltPosition{Off::altX, 4}, kLocationStatus{Off::locationStatus, 2}, kTurnsLeft{Off::turnsLeft, 2},
    kMinutesLeft{Off::minutesLeft, 2}, kKeys{Off::keys, 2};

TEST(EditedFieldsTest, EachFieldTakesItsOwnBytesAndLeavesTheRestAsTheRecordIsNow) {
  // The record as it is now: every byte a pattern, gold and army with their check values as INBOUND left them.
  std::array<std::uint8_t, PlayerRecord::kSize> pattern{};
  // Gives values from 1 to 251, starting again at 1 for byte 251, so no byte of the pattern is
  // zero.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i % 251 + 1);
  const PlayerRecord current = decodePlayer(pattern);

  PlayerRecord edited = PlayerRecord::blank();
  edited.ownerName = "Sysop's Owner";
  // No flag stands for this name, so its bytes must stay those of the current record in every
  // case.
  edited.characterName = "Other";
  edited.mapX = 21, edited.mapY = 22, edited.frigateX = 23, edited.frigateY = 24, edited.altX = 25, edited.altY = 26;
  edited.locationStatus = 2, edited.turnsLeft = 9999, edited.minutesLeft = 199, edited.keys = 10;

  struct Case {
    EditedFields fields;
    std::vector<Span> taken;
  };
  const Case cases[] = {
      {{}, {}},
      {{.ownerName = true}, {kOwnerName}},
      {{.mapPosition = true}, {kMapPosition}},
      {{.frigatePosition = true}, {kFrigatePosition}},
      {{.altPosition = true}, {kAltPosition}},
      {{.locationStatus = true}, {kLocationStatus}},
      {{.turnsLeft = true}, {kTurnsLeft}},
      {{.minutesLeft = true}, {kMinutesLeft}},
      {{.keys = true}, {kKeys}},
      {{.frigatePosition = true, .locationStatus = true, .keys = true}, {kFrigatePosition, kLocationStatus, kKeys}},
  };
  const auto now = encodePlayer(current), sysop = encodePlayer(edited);
  for (const Case& c : cases) {
    const auto merged = encodePlayer(withEditedFields(current, edited, c.fields));
    for (std::size_t i = 0; i < merged.size(); ++i) {
      bool taken = false;
      // Spans are half open: a width of 4 at offset s takes bytes s to s + 3.
      for (const Span& s : c.taken) taken = taken || (i >= s.offset && i < s.offset + s.width);
      EXPECT_EQ(merged[i], taken ? sysop[i] : now[i]) << "byte " << i << " of a case of " << c.taken.size();
    }
    EXPECT_EQ(c.fields.any(), !c.taken.empty());
  }
}

}  // namespace
}  // namespace km2
