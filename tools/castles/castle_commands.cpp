/*
 * Applies one received castle command to the structure records of this system. applyCastleCommand
 * picks the act by letter. Most acts look the structure up by its coordinates and edit its record
 * through changeStructure, and those that find none mostly send the acting player a notice
 * instead. Outposts take two steps: the coordinator answers a request with a refund or an
 * approval, and the approval, arriving as the same letter, makes the player's system write the
 * structure. Attacks and their acknowledgements are handed on to other routines.
 */
#include "tools/castles/castle_commands.h"

#include <algorithm>

#include "gamefiles/player_names.h"
#include "platform/text_util.h"
#include "tools/castles/answers.h"
#include "tools/castles/attack.h"
#include "tools/castles/structures.h"
#include "tools/core/program_end.h"
#include "tools/core/shared_routines.h"
#include "tools/notices/notices.h"

namespace km2 {

namespace {

constexpr int kCouncilColour = 18;
constexpr std::string_view kCouncil = "Land Council";
constexpr int kMostCoordinate = 1000;
constexpr int kMostEmplacements = 4;

// The notice goes back to the system the command came from, because c.player is a character there
// and need not be known here.
void tellPlayer(RunContext& ctx, int sender, const CastleCommand& c, std::string_view text) {
  postRemoteNotice(ctx, text, c.player, kCouncilColour, kCouncil, sender);
}

// Both ends count, so 0 and 1000 are still on the map.
bool onTheMap(int x, int y) { return x >= 0 && x <= kMostCoordinate && y >= 0 && y <= kMostCoordinate; }

// The commands that change one field group of a structure that still stands.
void changeStanding(RunContext& ctx, int sender, const CastleCommand& c, std::string_view missingText,
                    const std::function<void(CastleRecord&)>& change) {
  // Slot 0 stands for no structure, so it must be ruled out before a record is changed.
  const int slot = lookUpStructure(ctx, c.x, c.y).found;
  if (slot == 0) {
    tellPlayer(ctx, sender, c, missingText);
    return;
  }
  changeStructure(ctx, slot, change);
}

// P1 sets the construction value and P2 picks what was built, independently: a P1 outside 1 to 100
// keeps the old value while P2 still takes effect, and an unlisted P2 builds nothing.
void applyConstruction(CastleRecord& r, const CastleCommand& c) {
  if (c.p1() >= 1 && c.p1() <= 100) r.constructionValue = static_cast<std::int16_t>(c.p1());
  switch (c.p2()) {
    case 1:
      r.construction1 = 1;
      break;
    case 2:
      r.construction2 = 1;
      break;
    case 3:
      r.construction3 = 1;
      break;
    case 4:
      // A fifth emplacement leaves the count at 4. The sum is an int, hence the explicit type for
      // min.
      r.emplacements = static_cast<std::int16_t>(std::min<int>(r.emplacements + 1, kMostEmplacements));
      break;
    case 5:
      r.kind = 1;
      break;
    case 6:
      r.kind = 2;
      break;
    case 9:
      r.construction9 = 1;
      break;
    default:
      break;
  }
}

// P1 is signed: a deposit is positive, a theft negative. Only a theft from a player of this system
// is reported to the owner.
void applyTreasury(RunContext& ctx, int sender, const CastleCommand& c) {
  const int slot = lookUpStructure(ctx, c.x, c.y).found;
  if (slot == 0) {
    tellPlayer(ctx, sender, c, "Treasury - Structure no longer exists");
    return;
  }
  // A copy taken after the change, since the notice below needs the owner and name outside the
  // callback.
  CastleRecord record;
  changeStructure(ctx, slot, [&](CastleRecord& r) {
    // The treasury stops at 0: with 300 in it, a P1 of -500 leaves 0, not -200.
    r.treasury = std::max(saturatingAdd(r.treasury, c.p1()), 0);
    record = r;
  });
  // ownerSystem 0 marks an owner on this system. The range check keeps the notice from going to a
  // player number that does not exist.
  if (c.p1() >= 0 || record.ownerSystem != 0 || record.ownerPlayer < 1 ||
      record.ownerPlayer > ctx.gameState.playerCount) {
    return;
  }
  // Widened before negating, because the lowest 32-bit value has no positive counterpart.
  postNotice(ctx, std::to_string(-static_cast<std::int64_t>(c.p1())) + "gp ~07has been ~28stolen~07 from thy treasury",
             record.ownerPlayer, 14, structureText(record) + " Treasurer", NoticeKind::Notices);
}

// Starts from a record decoded from zero bytes, so only fields that differ are set here. The
// caller still has to set the kind and the owner's number or system.
CastleRecord newOutpost(const CastleCommand& c) {
  CastleRecord r = decodeCastle(std::vector<std::uint8_t>(CastleRecord::kSize));
  r.name = padRight("Unknown", CastleRecord::kNameWidth);
  r.x = c.x;
  r.y = c.y;
  r.flag = padRight("*", CastleRecord::kFlagWidth);
  r.flagCode = 1;
  r.ownerCharacter = padRight(c.player, CastleRecord::kOwnerWidth);
  return r;
}

// what: "outpost of Kel"; outcome: "skipped", "refunded".
void logNoFreeSlot(RunContext& ctx, const CastleCommand& c, std::string_view what, std::string_view outcome) {
  ctx.console.setColour(12);
  logLine(ctx, "# *** No free structure slot - " + std::string(what) + " at" + signedText(c.x) + "," + signedText(c.y) +
                   " " + std::string(outcome));
}

// On the player's system: the coordinator approved the outpost.
void confirmOutpost(RunContext& ctx, const CastleCommand& c) {
  // An approval is dropped without a message if the place is taken, the player is unknown here or
  // the place is off the map; a repeated approval therefore cannot build twice.
  const CastleSlots slots = lookUpStructure(ctx, c.x, c.y);
  const int player = findPlayer(ctx.playerNames, c.player);
  if (slots.found != 0 || player < 1 || player > ctx.gameState.playerCount || !onTheMap(c.x, c.y)) return;
  if (slots.free == 0) {
    logNoFreeSlot(ctx, c, "outpost of " + trimRight(c.player), "skipped");
    return;
  }
  CastleRecord outpost = newOutpost(c);
  outpost.ownerPlayer = static_cast<std::int16_t>(player);
  outpost.kind = 0;
  writeStructure(ctx, slots.free, outpost);
  ctx.fs.open(ctx.gameFile(castleLogFile(slots.free)), OpenMode::Output, Share::Default)
      .append("~10Outpost Constructed!\r\n");
  const std::string news = "~11" + trimRight(c.player) + "~10 has constructed an outpost";
  appendLog(ctx, news, "daily");
  postRemoteNews(ctx, news, 100, "daily.log");
}

// On the coordinator: a request checked against the whole league.
void decideOutpostRequest(RunContext& ctx, int sender, const CastleCommand& c) {
  // P1 carries the gold to give back if the request fails. Each request ends in either one refund
  // or one approval with a pending record, never both.
  const CastleSlots slots = lookUpStructure(ctx, c.x, c.y);
  const bool refused = slots.found != 0 || nearestStructure(ctx, c.x, c.y) != 0 || !onTheMap(c.x, c.y);
  // Without a free slot the approval could not be recorded: refunded like a refusal.
  if (!refused && slots.free == 0) logNoFreeSlot(ctx, c, "outpost request of " + trimRight(c.player), "refunded");
  if (refused || slots.free == 0) {
    queueGold(ctx, c.player, "Unable to Build Outpost (Refund)", c.p1(), sender);
    return;
  }
  queueCastleCommand(ctx, sender, c.player, 'B', {c.x, c.y, 0, 0, 0});
  CastleRecord pending = newOutpost(c);
  pending.kind = kPendingOutpost;
  pending.ownerSystem = static_cast<std::int16_t>(sender);
  writeStructure(ctx, slots.free, pending);
}

// The same letter means an approval when the coordinator sent it and a request when another system
// sent it to the coordinator. Anywhere else it is ignored.
void buildOutpost(RunContext& ctx, int sender, const CastleCommand& c) {
  if (sender == kCoordinator) {
    confirmOutpost(ctx, c);
  } else if (ctx.league.ownSystem == kCoordinator) {
    decideOutpostRequest(ctx, sender, c);
  }
}

}  // namespace

void applyCastleCommand(RunContext& ctx, int sender, const CastleCommand& c) {
  switch (c.letter) {
    case 'A':
      // The three counts are signed, so a transfer can also take men away. Unlike the treasury
      // they are not held at 0; a battle treats a side with fewer than 0 men as having none.
      changeStanding(ctx, sender, c, "Army Transfer - Structure no longer exists", [&c](CastleRecord& r) {
        r.guards = saturatingAdd(r.guards, c.p1());
        r.commanders = saturatingAdd(r.commanders, c.p2());
        r.bowmen = saturatingAdd(r.bowmen, c.p3());
      });
      break;
    case 'C':
      changeStanding(ctx, sender, c, "Constructions - Structure no longer exists",
                     [&c](CastleRecord& r) { applyConstruction(r, c); });
      break;
    case 'F':
      changeStanding(ctx, sender, c, "Flag Command - Structure no longer exists", [&c](CastleRecord& r) {
        r.flag = c.flag;
        // The flag itself is replaced in any case; a code outside 1 to 7 keeps the old one.
        if (c.firstPayloadByte() >= 1 && c.firstPayloadByte() <= 7) r.flagCode = c.firstPayloadByte();
      });
      break;
    case 'G':
      changeStanding(ctx, sender, c, "Treasury Guard - Structure no longer exists", [&c](CastleRecord& r) {
        // The byte is unsigned, so 0 to 5 is accepted with no lower check.
        if (c.firstPayloadByte() <= 5) r.treasuryGuard = c.firstPayloadByte();
      });
      break;
    case 'N':
      changeStanding(ctx, sender, c, "Castle Name - Structure no longer exists",
                     [&c](CastleRecord& r) { r.name = padRight(trimRight(c.payload), CastleRecord::kNameWidth); });
      break;
    case 'S':
      // A missing structure is passed over without telling the player.
      if (const int slot = lookUpStructure(ctx, c.x, c.y).found; slot != 0) {
        changeStructure(ctx, slot, [&c](CastleRecord& r) {
          // P1 is what to take out, widened before negating as in the treasury notice. A reserve
          // of 40 less 100 ends at 0.
          r.reserve = std::max(saturatingAdd(r.reserve, -static_cast<std::int64_t>(c.p1())), 0);
        });
      }
      break;
    case 'T':
      applyTreasury(ctx, sender, c);
      break;
    case 'W':
      tellPlayer(ctx, sender, c, "Treasury Withdraw not available");
      break;
    case 'B':
      buildOutpost(ctx, sender, c);
      break;
    case 'K':
      attackStructure(ctx, sender, c);
      break;
    case 'R':
      acknowledgeAttack(ctx, c);
      break;
    // An unknown letter changes nothing and gets no reply.
    default:
      break;
  }
}

}  // namespace km2
