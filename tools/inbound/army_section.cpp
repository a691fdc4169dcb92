// Section 215: troops sent to players of this system.
#include "gamefiles/check_value.h"
#include "gamefiles/player_names.h"
#include "platform/coding.h"
#include "platform/text_util.h"
#include "tools/core/program_end.h"
#include "tools/inbound/player_update.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"
#include "tools/notices/notices.h"

namespace km2 {

namespace {

// The member order is the order of the counts in the record, because decodeArmy fills the struct
// by position.
struct ReceivedArmy {
  std::int32_t guards = 0;
  std::int32_t commanders = 0;
  std::int32_t bowmen = 0;
  std::int32_t catapults = 0;
};

// Four 32-bit counts lie back to back at offsets 0, 4, 8 and 12. Moving a member of ReceivedArmy
// without moving its offset here would credit the wrong troops.
ReceivedArmy decodeArmy(std::string_view fixed) {
  const ConstBytes b = asBytes(fixed);
  return {decodeFixed32(b, 0), decodeFixed32(b, 4), decodeFixed32(b, 8), decodeFixed32(b, 12)};
}

// Counts are added as received, negative ones too; the section has no limit.
void addArmy(PlayerRecord& record, const ReceivedArmy& army) {
  record.guards = saturatingAdd(record.guards, army.guards);
  record.commanders = saturatingAdd(record.commanders, army.commanders);
  record.bowmen = saturatingAdd(record.bowmen, army.bowmen);
  record.catapults = saturatingAdd(record.catapults, army.catapults);
  storeCheckValue(record, 3);
}

// Runs as one step per record. The player's record is changed before the notice is posted, and a
// name that does not lead to a player of this system ends the step with neither.
void applyArmy(RunContext& ctx, const ListRecord& arrival) {
  const int player = findPlayer(ctx.playerNames, arrival.first);
  if (!isLocalPlayer(ctx, player)) return;
  const ReceivedArmy army = decodeArmy(arrival.fixed);
  updatePlayerRecord(ctx, player, [&army](PlayerRecord& record) { addArmy(record, army); });
  // The notice gives the counts as they arrived, not what the record gained, so the two differ
  // when an addition saturates.
  postPlayerNotice(ctx,
                   "~10An Army has arrived:~13" + signedText(army.guards) + " Guards," + signedText(army.commanders) +
                       " Cmd's," + signedText(army.bowmen) + " Bowmen," + signedText(army.catapults) + " Catapults",
                   player, 12, arrival.second, NoticeKind::Daily);
}

}  // namespace

// The block header is not used: troops are credited the same way whichever system sent them.
void readArmySection(RunContext& ctx, const BlockHeader&, PacketReader& in, PacketProgress& steps) {
  ctx.console.setColour(13);
  logLine(ctx, "> *** Inbound Army ***");
  readListRecords(in, kArmyFixedPart, [&](const ListRecord& arrival) { steps.step([&] { applyArmy(ctx, arrival); }); });
}

}  // namespace km2
