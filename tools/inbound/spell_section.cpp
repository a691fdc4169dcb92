// Section 209: spells cast on players of this system; the Black Cloud falls
// on the whole land when its target is no player here.
#include <algorithm>
#include <limits>

#include "gamefiles/game_state.h"
#include "gamefiles/player_names.h"
#include "platform/text_util.h"
#include "tools/core/program_end.h"
#include "tools/inbound/player_update.h"
#include "tools/inbound/section_format.h"
#include "tools/inbound/sections.h"
#include "tools/notices/notices.h"

namespace km2 {

namespace {

constexpr std::uint8_t kBlackCloud = 1;
constexpr int kBlackCloudStrength = 5;

// Works on the state as gamedata.kmr holds it now, not on the copy in ctx. A counter of 3 becomes
// 8, and one of 32765 stops at 32767.
void sendBlackCloud(RunContext& ctx, const std::string& caster, const std::string& bbs) {
  const std::string gameData = ctx.gameFile("gamedata.kmr");
  GameState state = readGameState(ctx.fs, gameData);
  // A 16-bit line of gamedata.kmr: the counter stops at its limit.
  state.blackCloud = static_cast<std::int16_t>(
      std::min<int>(state.blackCloud + kBlackCloudStrength, std::numeric_limits<std::int16_t>::max()));
  writeGameState(ctx.fs, gameData, state);
  // The copy in memory must follow the file, or later code of the run would work with the old
  // counter.
  ctx.gameState = state;
  appendLog(ctx, "~11" + caster + "~07 of ~09" + bbs + "~07 has sent a ~24Black Cloud~07 to our land", "daily");
}

// spell.first names the target and spell.second the caster. A target who is not a player here is
// passed over without a notice, unless the value is exactly the Black Cloud's.
void applySpell(RunContext& ctx, const BlockHeader& block, const ListRecord& spell) {
  const auto bits = static_cast<std::uint8_t>(spell.fixed[0]);
  const int player = findPlayer(ctx.playerNames, spell.first);
  const std::string caster = trimRight(spell.second);
  const std::string& bbs = ctx.league.name(block.origin);
  if (isLocalPlayer(ctx, player)) {
    updatePlayerRecord(ctx, player, [bits](PlayerRecord& record) {
      // The bits are added to those already set: flags 4 and a spell of 3 give 7, and the same
      // spell again changes nothing.
      for (auto& member : record.members) member.spellFlags = static_cast<std::int16_t>(member.spellFlags | bits);
    });
    postPlayerNotice(ctx, "~11" + caster + "~07 of ~09" + bbs + "~13 has cast a spell on thee", player, 15, "",
                     NoticeKind::Daily);
  } else if (bits == kBlackCloud) {
    sendBlackCloud(ctx, caster, bbs);
  }
}

}  // namespace

void readSpellSection(RunContext& ctx, const BlockHeader& block, PacketReader& in, PacketProgress& steps) {
  ctx.console.setColour(13);
  logLine(ctx, "> *** Inbound Spells ***");
  // Each spell is a step of its own, so progress is kept per spell and not per list.
  readListRecords(in, kSpellFixedPart,
                  [&](const ListRecord& spell) { steps.step([&] { applySpell(ctx, block, spell); }); });
}

}  // namespace km2
