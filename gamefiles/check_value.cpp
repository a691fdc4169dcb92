/*
 * Turns one of three groups of a player record's fields into a text and runs that text through a
 * shared, constant shift register. The same path serves callers who want only the value and those
 * who store it in the record, so both agree. A field changed after storing leaves the stored value
 * stale until it is computed again.
 */
#include "gamefiles/check_value.h"

#include "platform/errors.h"
#include "platform/shift_register.h"
#include "platform/text_util.h"

namespace km2 {

namespace {

const ShiftRegister15& checkRegister() {
  static const ShiftRegister15 reg(0x3C21, 14, 10);
  return reg;
}

std::string joined(std::initializer_list<long long> values) {
  std::string text;
  for (const long long v : values) text += signedText(v);
  return text;
}

[[noreturn]] void badGroup(int group) { throw DosError(kIllegalFunctionCall, "check group " + std::to_string(group)); }

}  // namespace

std::string checkText(const PlayerRecord& r, int group) {
  switch (group) {
    case 1:
      return joined({r.gold, r.bankGold});
    case 2:
      // The order is part of the value: groupTwoValue stands between the first and second member's
      // experience, so 120, -3, 0, -45, 7 gives " 120-3 0-45 7".
      return joined({r.members[0].experience, r.groupTwoValue, r.members[1].experience, r.members[2].experience,
                     r.members[3].experience});
    case 3:
      return joined({r.guards, r.commanders, r.bowmen, r.catapults});
    default:
      badGroup(group);
  }
}

std::uint16_t checkValueOfText(std::string_view text) { return checkRegister().of(asBytes(text)); }

std::uint16_t checkValue(const PlayerRecord& record, int group) { return checkValueOfText(checkText(record, group)); }

void storeCheckValue(PlayerRecord& record, int group) {
  std::int16_t* const field = group == 1 ? &record.check1 : group == 2 ? &record.check2 : &record.check3;
  *field = static_cast<std::int16_t>(checkValue(record, group));  // a bad group throws before the store
}

}  // namespace km2
