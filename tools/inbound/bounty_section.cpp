// Section 214: bounties placed on players of this system, told as news here
// and on every other league system.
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

// The first name is the player with the price on his head, the second the one who pays it.
void applyBounty(RunContext& ctx, const ListRecord& bounty) {
  const std::int32_t amount = decodeFixed32(asBytes(bounty.fixed), 0);
  const int player = findPlayer(ctx.playerNames, bounty.first);
  // An amount of zero or less is dropped whole, with no change and no news; a negative one would
  // otherwise lower the bounty already on the record.
  if (!isLocalPlayer(ctx, player) || amount <= 0) return;
  updatePlayerRecord(ctx, player,
                     [amount](PlayerRecord& record) { record.bounty = saturatingAdd(record.bounty, amount); });
  // Built once, so that the other systems and the local daily log tell the same text.
  const std::string news = "~11" + trimRight(bounty.second) + "~07 has placed a bounty on ~11" +
                           trimRight(bounty.first) + " ~07of~14" + signedText(amount) + " gold";
  postRemoteNews(ctx, news, 100, "daily.log");
  appendLog(ctx, news, "daily");
}

}  // namespace

// Each record is a step of its own, covering the change to the player and both news entries
// together.
void readBountySection(RunContext& ctx, const BlockHeader&, PacketReader& in, PacketProgress& steps) {
  ctx.console.setColour(14);
  logLine(ctx, "> *** Inbound Bounty ***");
  readListRecords(in, kBountyFixedPart,
                  [&](const ListRecord& bounty) { steps.step([&] { applyBounty(ctx, bounty); }); });
}

}  // namespace km2
