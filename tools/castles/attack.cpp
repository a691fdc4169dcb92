/*
 * Resolves an attack command that arrived from another system and, on the attacker's side, marks
 * an attack as answered. An extended attack is acknowledged before anything else, so the answer
 * goes out whatever becomes of the army. A structure that is gone or held elsewhere sends the army
 * straight home. Otherwise the battle works on a copy of the record, one of three outcomes
 * announces the result, and the copy is saved once at the end.
 */
#include "tools/castles/attack.h"

#include <array>

#include "gamefiles/return_entry.h"
#include "platform/text_util.h"
#include "tools/castles/answers.h"
#include "tools/castles/battle.h"
#include "tools/castles/structures.h"
#include "tools/notices/notices.h"

namespace km2 {

namespace {

// An id above this is acknowledged as 0: 30000 goes out as 30000, 30001 as 0. The limit also fits
// the 16-bit id of the return entry.
constexpr int kMostAttackId = 30000;
constexpr int kCouncilColour = 18;
constexpr std::string_view kCouncil = "Land Council";
constexpr std::string_view kSheriff = "The Sheriff";
constexpr int kEveryLocalPlayer = 100;
constexpr int kEveryOtherSystem = 100;

// The record of ibbs\attacks.net that the attacker's game keeps per attack.
struct AttackRecord {
  static constexpr std::size_t kSlotSize = 128;
  struct Offset {
    static constexpr std::size_t pending = 0;
    static constexpr std::size_t attackId = 46;
  };
  // Reading stops right after the id: offset 46 plus its 4 bytes.
  static constexpr std::size_t kUsed = 50;
};

// The first slot whose system field is outside 1 to 99 takes the entry; when
// it was the end of the list, the end marker moves to the slot after it.
void recordReturnEntry(RunContext& ctx, int sender, const CastleCommand& c, std::int16_t attackId) {
  constexpr std::int16_t kEndMarker = -1;
  // Exclusive access spans the search and both writes, so no other process can take the chosen
  // slot in between.
  File file = ctx.fs.open(ctx.gameFile("ibbs\\retatt.net"), OpenMode::Binary, Share::Exclusive);
  const ReturnEntrySlots slots(file);
  const std::uint64_t inFile = slots.completeSlots();
  std::uint64_t slot = 1;
  ReturnEntry entry = decodeReturnEntry(slots.read(slot));
  while (slot <= inFile && isSystemNumber(entry.system)) entry = decodeReturnEntry(slots.read(++slot));
  // A negative system marks the end, while 0 is merely a free slot inside the list. With systems
  // 5, 0, 7, -1 the entry takes slot 2 and the marker stays in slot 4; the next entry takes slot 4
  // and the marker moves to slot 5.
  const bool endOfList = slot > inFile || entry.system < 0;
  entry.system = static_cast<std::int16_t>(sender);
  entry.date = ctx.clock.date();
  entry.playerName = c.player;
  entry.attackId = attackId;
  writeReturnEntry(file, static_cast<int>(slot), entry);
  if (!endOfList) return;
  // Only the system is changed, so the marker slot also carries the date, name and id just
  // written.
  entry.system = kEndMarker;
  writeReturnEntry(file, static_cast<int>(slot + 1), entry);
}

void sendArmyHome(RunContext& ctx, int sender, const CastleCommand& c, const Army& army) {
  queueArmy(ctx, c.player, "Army returned from " + ctx.league.name(ctx.league.ownSystem), army, sender);
}

// Only an extended command carries catapults; a plain one fights, and comes home, with 0.
Army attackingArmy(const CastleCommand& c) { return {c.p1(), c.p2(), c.p3(), c.extended ? c.e1 : 0}; }

// The names and numbers that the messages need, copied before the battle because the outcomes
// overwrite the owner in the record. The structure text is the exception: it is filled in after
// the battle.
struct Battlefield {
  std::string attacker;   // the attacking player, trailing blanks removed
  std::string defender;   // the owning player, trailing blanks removed
  std::string structure;  // kind and name
  std::string men;        // the attacking men, as the battle began
  // The owner as the battle found it: a local player, or a name on a system.
  int ownerPlayer = 0;
  int ownerSystem = 0;
  std::string ownerCharacter;
};

std::string subject(const Battlefield& f) { return "~12" + f.structure + "~04 (" + f.defender + ")"; }

// The owner's side of the news: every local player when a player here owned
// it, else the owning character on its system.
void tellOwner(RunContext& ctx, const Battlefield& f, std::string_view text, int colour) {
  // A local player takes precedence over the system field. When neither names an owner, as after a
  // destruction, nobody is told.
  if (f.ownerPlayer > 0) {
    postNotice(ctx, text, kEveryLocalPlayer, colour, kSheriff, NoticeKind::Notices);
  } else if (f.ownerSystem >= 1 && f.ownerSystem <= 100) {
    postRemoteNotice(ctx, text, f.ownerCharacter, colour, kSheriff, f.ownerSystem);
  }
}

void tellNews(RunContext& ctx, std::string_view text, int systems) {
  appendLog(ctx, text, "daily");
  postRemoteNews(ctx, text, systems, "daily.log");
}

// The record stays in its slot with its damage, but loses owner and garrison. The survivors go
// home, and the news goes to the attacker's system alone, while the other two outcomes tell every
// other system.
void destroyed(RunContext& ctx, int sender, const CastleCommand& c, const Battlefield& f, CastleRecord& r,
               const Army& army) {
  postRemoteNotice(ctx, "Thy Army~11 has ~28destroyed " + subject(f), c.player, 14, kSheriff, sender);
  tellOwner(ctx, f, f.attacker + "~07 has ~28destroyed " + subject(f), 14);
  tellNews(ctx, "~11" + f.attacker + "~07 has ~28destroyed " + subject(f), sender);
  r.ownerPlayer = 0;
  r.ownerSystem = 0;
  r.ownerCharacter = padRight("none", CastleRecord::kOwnerWidth);
  sendArmyHome(ctx, sender, c, army);
  r.guards = r.commanders = r.bowmen = r.catapults = 0;
}

// The surviving army becomes the garrison, so it must not be sent home as well, or its men would
// exist twice.
void captured(RunContext& ctx, int sender, const CastleCommand& c, const Battlefield& f, CastleRecord& r,
              const Army& army, std::int32_t experience) {
  // No blank is needed after "with", because signedText puts one before a number that is not
  // negative: "with 1000 men".
  const std::string withMen = " ~10with" + f.men + " men";
  postRemoteNotice(ctx, "Thy Army~07 has ~28captured " + subject(f), c.player, 11, kSheriff, sender);
  tellOwner(ctx, f, f.attacker + "~07 has ~28captured " + subject(f) + withMen, 11);
  tellNews(ctx, "~11" + f.attacker + "~07 has ~28captured " + subject(f) + withMen, kEveryOtherSystem);
  r.ownerPlayer = 0;
  r.ownerSystem = static_cast<std::int16_t>(sender);
  r.gameWordD = 0;
  r.ownerCharacter = padRight(c.player, CastleRecord::kOwnerWidth);
  r.guards = army.guards;
  r.commanders = army.commanders;
  r.bowmen = army.bowmen;
  r.catapults = army.catapults;
  r.constructionValue = 0;
  r.reserve = 0;
  r.gameWordG = 0;
  // A negative amount travels as experience, not gold.
  queueGold(ctx, c.player, "Army Success", -static_cast<std::int64_t>(experience), sender);
}

void failed(RunContext& ctx, int sender, const CastleCommand& c, const Battlefield& f, const CastleRecord& r) {
  postRemoteNotice(ctx, "Thy Army~07 failed to capture " + subject(f), c.player, 11, kSheriff, sender);
  // The record already holds the garrison the battle left. The sum is taken in 64 bits because
  // each count can lie near the 32-bit limit.
  const std::int64_t remaining = static_cast<std::int64_t>(r.guards) + r.commanders + r.bowmen;
  postRemoteNotice(ctx, "~12Men Remaining :~13" + signedText(remaining), c.player, 14, kSheriff, sender);
  tellNews(ctx, "~11" + f.attacker + "~07 has failed to capture " + subject(f) + " ~10with" + f.men + " men",
           kEveryOtherSystem);
  tellOwner(ctx, f, f.attacker + "~07 failed to capture " + subject(f) + " ~07with" + f.men + " men", 11);
}

// The record comes by value, so nothing reaches the file until the write at the end. The battle
// lowers the army in place, which is why the starting men are put into text before it.
void fight(RunContext& ctx, int sender, const CastleCommand& c, int slot, CastleRecord r) {
  Battlefield f;
  f.attacker = trimRight(c.player);
  f.defender =
      r.ownerPlayer >= 1 && r.ownerPlayer <= ctx.gameState.playerCount
          ? trimRight(std::string_view(ctx.playerNames.name(r.ownerPlayer)).substr(0, CastleRecord::kOwnerWidth))
          : trimRight(r.ownerCharacter);
  f.ownerPlayer = r.ownerPlayer;
  f.ownerSystem = r.ownerSystem;
  f.ownerCharacter = r.ownerCharacter;
  Army army = attackingArmy(c);
  f.men = signedText(static_cast<std::int64_t>(army.guards) + army.commanders + army.bowmen);

  // The two construction fields travel as bits 1 and 0 of one value, and the level is the kind
  // plus 1. Both constructions at 1 give 3; if catapults knock out the upper one, 1 comes back and
  // is split into 0 and 1 below.
  Defences d{r.guards,
             r.commanders,
             r.bowmen,
             r.emplacements,
             r.damage,
             static_cast<std::int16_t>(2 * r.construction1 + r.construction2),
             static_cast<std::int16_t>(r.kind + 1)};
  const BattleOutcome outcome = resolveBattle(ctx, army, d);
  r.guards = d.guards;
  r.commanders = d.commanders;
  r.bowmen = d.bowmen;
  r.emplacements = d.emplacements;
  r.damage = d.damage;
  r.construction2 = static_cast<std::int16_t>(d.featureValue & 1);
  r.construction1 = static_cast<std::int16_t>((d.featureValue & 2) / 2);
  // The battle has already used the kind as it was stored: a kind of 5 fights at level 6 and is
  // saved as 0.
  if (r.kind < 0 || r.kind > 2) r.kind = 0;
  f.structure = structureText(r);

  // Damage is tested first, since a battle can both ruin the structure and kill its last defender;
  // it then counts as destroyed, not captured.
  if (r.damage > 99) {
    destroyed(ctx, sender, c, f, r, army);
  } else if (outcome.captured) {
    captured(ctx, sender, c, f, r, army, outcome.experience);
  } else {
    failed(ctx, sender, c, f, r);
    // A battle broken off decided nothing: its survivors come home.
    if (outcome.brokenOff) sendArmyHome(ctx, sender, c, army);
  }
  writeStructure(ctx, slot, r);
}

}  // namespace

void attackStructure(RunContext& ctx, int sender, const CastleCommand& c) {
  if (c.extended) {
    const auto attackId = static_cast<std::int16_t>(c.e2 > kMostAttackId ? 0 : c.e2);
    // The id travels as x, which is what acknowledgeAttack compares on the attacker's system.
    queueCastleCommand(ctx, sender, c.player, 'R', {attackId, 0, 0, 0, 0});
    recordReturnEntry(ctx, sender, c, attackId);
  }
  const int slot = lookUpStructure(ctx, c.x, c.y).found;
  if (slot == 0) {
    postRemoteNotice(ctx, "Army Battle - Structure no longer exists", c.player, kCouncilColour, kCouncil, sender);
    sendArmyHome(ctx, sender, c, attackingArmy(c));
    return;
  }
  const CastleRecord record = readStructure(ctx, slot);
  // System 0 and this system's own number both count as held here; anything else is refused
  // without a battle.
  if (record.ownerSystem != 0 && record.ownerSystem != ctx.league.ownSystem) {
    postRemoteNotice(ctx, "Army Battle - Structure now owned by another system", c.player, kCouncilColour, kCouncil,
                     sender);
    sendArmyHome(ctx, sender, c, attackingArmy(c));
    writeStructure(ctx, slot, record);
    return;
  }
  fight(ctx, sender, c, slot, record);
}

// Clears the pending word of the first record with the id and stops, so a second record with the
// same id keeps its own. A missing file is no error.
void acknowledgeAttack(RunContext& ctx, const CastleCommand& c) {
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile("ibbs\\attacks.net"), OpenMode::Binary, Share::DenyNone);
  if (!file) return;
  for (int n = 1; n <= ctx.gameState.attackCount; ++n) {
    std::array<std::uint8_t, AttackRecord::kUsed> bytes{};
    const std::uint64_t at = static_cast<std::uint64_t>(n - 1) * AttackRecord::kSlotSize;
    // A short read means the file ends before the attack count does, so no later record can be
    // complete either.
    if (file->readAt(at, bytes) < bytes.size()) return;
    if (decodeFixed32(bytes, AttackRecord::Offset::attackId) != c.x) continue;
    encodeFixed16(bytes, AttackRecord::Offset::pending, 0);
    // Only the 2 bytes of the pending word are written back; the rest of the slot stays untouched.
    file->writeAt(at, ConstBytes(bytes).first(2));
    return;
  }
}

}  // namespace km2
