// Section 207: gold for players of this system, and experience for armies
// that won on another system (a negative amount).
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

// Both limits are inclusive and apply to a single record. An amount beyond them drops the record
// instead of being cut down: -5,000 counts, -5,001 does nothing.
constexpr std::int32_t kMostGold = 1'000'000;
constexpr std::int32_t kMostExperience = 5'000;

// The check value is stored after its field has changed, since it is computed from the record as
// it then stands. A zero amount touches neither.
void addGoldOrExperience(PlayerRecord& record, std::int32_t amount) {
  if (amount > 0) {
    record.bankGold = saturatingAdd(record.bankGold, amount);
    storeCheckValue(record, 1);
  } else if (amount < 0) {
    // Widened before the sign is turned, because the lowest 32-bit number has no positive
    // counterpart in 32 bits.
    record.members[0].experience = saturatingAdd(record.members[0].experience, -static_cast<std::int64_t>(amount));
    storeCheckValue(record, 2);
  }
}

// Runs inside one step, so the record and its notice belong together. The range check comes first
// and also keeps the later negation of amount within 32 bits.
void applyGold(RunContext& ctx, const BlockHeader& block, const ListRecord& gold) {
  const std::int32_t amount = decodeFixed32(asBytes(gold.fixed), 0);
  if (amount > kMostGold || amount < -kMostExperience) return;
  const int player = findPlayer(ctx.playerNames, gold.first);
  if (!isLocalPlayer(ctx, player)) return;
  updatePlayerRecord(ctx, player, [amount](PlayerRecord& record) { addGoldOrExperience(record, amount); });
  if (amount > 0) {
    postPlayerNotice(ctx, trimRight(gold.second) + "~07 has sent thee~30" + signedText(amount) + " gold", player, 11,
                     ctx.league.name(block.origin) + " Branch of Kestrelbank", NoticeKind::Notices);
  } else if (amount < 0) {
    postPlayerNotice(ctx, "~07Army Success: +~29" + signedText(-amount) + " xp", player, 13, "International Officials",
                     NoticeKind::Notices);
  }
}

}  // namespace

// Each record is a step of its own, including one that applyGold drops, so the number of steps
// follows from the packet and not from who plays here.
void readGoldSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  ctx.console.setColour(14);
  logLine(ctx, "> *** Inbound Gold ***");
  readListRecords(in, kGoldFixedPart,
                  [&](const ListRecord& gold) { steps.step([&] { applyGold(ctx, block, gold); }); });
}

}  // namespace km2
