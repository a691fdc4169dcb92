/*
 * Collects the ranked players and indexes structures by owner. Files are read into buffers of a
 * length computed from the nodelist or a fixed slot count, with zeros where the file falls short,
 * so the loops can decode any slot within that length. readLeaguePlayers gives local players their
 * record number and remote ones number 0; StructureIndex then finds local owners by number and by
 * name, and remote ones by name and system alone.
 */
#include "tools/rankings/league_players.h"

#include <algorithm>
#include <optional>

#include "gamefiles/castle_record.h"
#include "gamefiles/net_players.h"
#include "gamefiles/player_record.h"
#include "platform/slot_file.h"
#include "platform/text_util.h"
#include "tools/core/shared_routines.h"

namespace km2 {

namespace {

using PlayerSlotFile = SlotFile<PlayerRecord::kSize, PlayerRecord::kSlotSize>;

// The rankings count slot 100 of castles2.kmr too.
constexpr int kLocalStructureSlots = 100;

// The first length bytes of a file in one read, zero past its end (and all
// zero when it is missing). Nothing past them is read: a damaged or hostile
// file of any size costs no more memory than one of its used size.
std::string readLeadingBytes(RunContext& ctx, std::string_view name, Share share, std::uint64_t length) {
  // Zeroed at full length before the read, so that a short or missing file leaves zero bytes for
  // the callers to decode, not a shorter string.
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile(name), OpenMode::Input, share)) {
    file->readAt(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  }
  return bytes;
}

// The highest system with a nodelist name but except, 0 when none: the
// rankings read no block past its block.
int lastListedSystem(const LeagueTables& league, int except) {
  // Searched from the top, so the first hit is the highest.
  for (int s = kMaxSystem; s >= 1; --s) {
    if (s != except && league.hasName(s)) return s;
  }
  return 0;
}

// The systems with a nodelist name, whose blocks of ibbs\castles.net rank.
int listedSystems(const LeagueTables& league) {
  int count = 0;
  for (int s = 1; s <= kMaxSystem; ++s) count += league.hasName(s) ? 1 : 0;
  return count;
}

// The end of the last slot as a byte count: no slots give 0, and so nothing to read.
std::uint64_t castleSlotsEnd(int slots) { return static_cast<std::uint64_t>(slots) * CastleRecord::kSlotSize; }

// mm-dd-yyyy of digits, with a month of 1 to 12 and a day of 1 to 31.
bool isWellFormedDate(std::string_view date) {
  // An n stands for a digit; the other characters must match exactly. The length is compared
  // first, so that the indexing below stays within the date.
  constexpr std::string_view kForm = "nn-nn-nnnn";
  if (date.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = date[i] >= '0' && date[i] <= '9';
    if (kForm[i] == 'n' ? !digit : date[i] != kForm[i]) return false;
  }
  const int month = (date[0] - '0') * 10 + (date[1] - '0');
  const int day = (date[3] - '0') * 10 + (date[4] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Names are trimmed both when structures are indexed and when a player is looked up; otherwise a
// name padded with spaces would miss its own structures.
std::string_view trimmedName(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

}  // namespace

// The form is tested first, so monthNumber is not called on a malformed list date. There is no
// upper limit: a list dated after today counts as recent.
bool isRecentList(std::string_view listDate, std::string_view today) {
  return isWellFormedDate(listDate) && monthNumber(listDate) >= monthNumber(today) - 1;
}

LeaguePlayers readLeaguePlayers(RunContext& ctx) {
  LeaguePlayers players;
  const int own = ctx.league.ownSystem;
  // Capped at 99: a player count of 250 reads records 1 to 99, and a count of 0 or less leaves the
  // file unopened.
  const int count = std::min<int>(ctx.gameState.playerCount, kFirstUnranked - 1);
  if (count > 0) {
    if (std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile("players.kmr"), OpenMode::Input, Share::DenyNone)) {
      const PlayerSlotFile slots(*file);
      const std::vector<std::uint8_t> bytes = slots.readSlots(1, static_cast<std::uint64_t>(count));
      for (int r = 1; r <= count; ++r) {
        // A record the file does not hold in full contributes nothing.
        if (PlayerSlotFile::offsetOf(static_cast<std::uint64_t>(r)) + PlayerRecord::kSize > bytes.size()) break;
        const PlayerRecord record = decodePlayer(PlayerSlotFile::recordIn(bytes, static_cast<std::uint64_t>(r)));
        // Skipped without renumbering: r remains the record number, which ofLocal needs to find
        // structures by owner number.
        if (record.isDeleted()) continue;
        LeaguePlayer& player = players.local.emplace_back(LeaguePlayer{own,
                                                                       r,
                                                                       {},
                                                                       static_cast<std::uint8_t>(record.classId & 0xFF),
                                                                       record.members[0].experience,
                                                                       record.bounty,
                                                                       record.joustGold,
                                                                       record.duelGold,
                                                                       record.turnsTotal});
        // Copies at most the size of the array and adds no closing zero; a shorter name is
        // followed by the zeros the array was initialised with.
        record.characterName.copy(player.name.data(), player.name.size());
      }
    }
  }

  // Ends after the block of the highest listed system other than this one. If that is system 5,
  // five blocks are read; if there is none, nothing is.
  const std::uint64_t listsEnd =
      static_cast<std::uint64_t>(lastListedSystem(ctx.league, own)) * NetPlayerFile::kBlockSize;
  const std::string file = readLeadingBytes(ctx, "net.plr", Share::DenyNone, listsEnd);
  const std::string today = ctx.clock.date();
  // Grown once: a full league lists ten thousand players.
  players.remote.reserve(static_cast<std::size_t>(listedSystems(ctx.league)) * (NetPlayerFile::kEntriesPerBlock - 1));
  for (int s = 1; s <= kMaxSystem; ++s) {
    // Must come before the block is taken: the buffer reaches only as far as the last system that
    // passes this test.
    if (s == own || !ctx.league.hasName(s)) continue;
    const NetPlayerBlock block = netPlayerBlock(asBytes(file), s);
    // Also drops the blocks of a missing or short file, since a date of zero bytes is not well
    // formed.
    if (!isRecentList(netPlayerDate(block), today)) continue;
    for (NetPlayerEntry& e : netPlayerEntries(block)) {
      players.remote.push_back(
          {s, 0, e.name, e.classCode, e.experience, e.bounty, e.joustGold, e.duelGold, e.turnsTotal});
    }
  }
  return players;
}

// The files are read before the tables are filled, and the tables keep pointers to names inside
// these strings, which must therefore not change afterwards. Each table has room for one owner per
// slot read, the most that can occur. Passing 0 as the exception includes this system's own block.
StructureIndex::StructureIndex(RunContext& ctx)
    : localFile_(readLeadingBytes(ctx, "castles2.kmr", Share::Default, castleSlotsEnd(kLocalStructureSlots))),
      leagueFile_(
          readLeadingBytes(ctx, "ibbs\\castles.net", Share::Default,
                           castleSlotsEnd(leagueCastleSlot(lastListedSystem(ctx.league, 0), kLeagueBlockSlots)))),
      localByOwner_(kLocalStructureSlots),
      leagueByOwner_(static_cast<std::size_t>(listedSystems(ctx.league)) * kLeagueBlockSlots) {
  auto slotAt = [](const std::string& file, int slot) {
    return decodeCastleOwnership(asBytes(file).subspan(CastleSlotFile::offsetOf(static_cast<std::uint64_t>(slot))));
  };
  for (int slot = 1; slot <= kLocalStructureSlots; ++slot) {
    const CastleOwnership r = slotAt(localFile_, slot);
    // Keeps the index inside the array of 100. A structure with any other owner number is still
    // added by name below.
    if (r.ownerPlayer >= 0 && r.ownerPlayer < kFirstUnranked) {
      localByNumber_[static_cast<std::size_t>(r.ownerPlayer)].add(r.kind);
    }
    // Every slot is entered by name too, because a remote player can own a structure here and is
    // looked up only that way.
    localByOwner_.add(r.ownerSystem, trimmedName(r.ownerCharacter), r.kind);
  }
  for (int s = 1; s <= kMaxSystem; ++s) {
    if (!ctx.league.hasName(s)) continue;
    for (int p = 1; p <= kLeagueBlockSlots; ++p) {
      const CastleOwnership r = slotAt(leagueFile_, leagueCastleSlot(s, p));
      // Added before the test, so the entry that ends a list is entered too; the rest of the block
      // is then skipped.
      leagueByOwner_.add(r.ownerSystem, trimmedName(r.ownerCharacter), r.kind);
      if (endsLeagueList(r)) break;
    }
  }
}

// Adds two separate sources: 2 structures here under the player's number and 1 in the league file
// under the name give 3. The number must lie in 0 to 99, or at() throws; readLeaguePlayers gives 1
// to 99.
StructureCounts StructureIndex::ofLocal(const LeaguePlayer& player, int ownSystem) const {
  StructureCounts counts = localByNumber_.at(static_cast<std::size_t>(player.playerNumber));
  counts.add(leagueByOwner_.countsOf(ownSystem, trimmedName(nameText(player.name))));
  return counts;
}

StructureCounts StructureIndex::ofRemote(const LeaguePlayer& player) const {
  // Both tables use the same hash, so one key serves for both lookups.
  const OwnerTable::Key owner = OwnerTable::keyOf(player.system, trimmedName(nameText(player.name)));
  StructureCounts counts = localByOwner_.countsOf(owner);
  counts.add(leagueByOwner_.countsOf(owner));
  return counts;
}

}  // namespace km2
