/*
 * Runs the castle refresh on small game directories written by hand and compares the files it
 * leaves byte for byte. A test fills a Game with castle slots, lists of other systems or return
 * entries, scripts the random draws, and then calls refresh, which starts a new run on that
 * directory. The draws have to be set before the run, since their order decides which slot is
 * released. Results are read back as raw slots, as parsed entries of castles.net, or as the text
 * queued in castcom.net. The last tests send the refresh through a complete outbound run, where
 * the queued commands must already be in that run's packets.
 */
#include "tools/outbound/castle_refresh.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "gamefiles/castle_record.h"
#include "gamefiles/return_entry.h"
#include "platform/disk_file_system.h"
#include "platform/errors.h"
#include "platform/text_util.h"
#include "tests/support/outbound_league.h"

namespace km2 {
namespace {

using testing::expectedBlock;
using testing::Member;
using testing::TestLeague;

// Systems 5, 7 and 9 are absent on purpose: tests use them as owners or captors without a nodelist
// name.
const std::vector<Member> kThreeSystems = {{1, "2:250/1"}, {2, "2:250/2"}, {3, "2:250/3"}};

CastleRecord structure(std::int16_t x, std::int16_t y, std::int16_t player, std::int16_t system, std::int16_t kind,
                       std::string_view owner = "Brom") {
  // Texts are padded to their field widths, so a record read back from a slot compares equal. raw
  // is filled last, from the finished fields.
  CastleRecord r;
  r.name = padRight("Stonewatch", CastleRecord::kNameWidth);
  r.x = x;
  r.y = y;
  r.ownerPlayer = player;
  r.ownerSystem = system;
  r.kind = kind;
  r.ownerCharacter = padRight(owner, CastleRecord::kOwnerWidth);
  r.flag = padRight("*", CastleRecord::kFlagWidth);
  r.flagCode = 1;
  r.damage = 12;
  r.guards = 120;
  r.bowmen = 30;
  r.raw = encodeCastle(r);
  return r;
}

// Kind 3 with no player and a system above 0 is what tidySlot treats as an outpost awaiting
// approval. raw is encoded again because the name changes after structure has filled it.
CastleRecord pendingOutpost(std::int16_t x, std::int16_t y, std::int16_t forSystem) {
  CastleRecord r = structure(x, y, 0, forSystem, 3);
  r.name = padRight("Unknown", CastleRecord::kNameWidth);
  r.raw = encodeCastle(r);
  return r;
}

// The record as the refresh leaves a released slot: everything else kept.
CastleRecord released(CastleRecord r) {
  // The same five fields that release sets. The test records have other values in damage, guards
  // and flag, so a release that cleared more than these would show up.
  r.ownerPlayer = 0;
  r.ownerSystem = 0;
  r.ownerCharacter = padRight("none", CastleRecord::kOwnerWidth);
  r.name = padRight("spare", CastleRecord::kNameWidth);
  r.kind = 0;
  return r;
}

// The encoded record is the first 115 bytes of a 128-byte slot; the 13 unused bytes after it are
// not included, so tests add them to the expected text themselves.
std::string bytesOf(const CastleRecord& r) {
  const auto raw = encodeCastle(r);
  return std::string(raw.begin(), raw.end());
}

// Builds one full slot of retatt.net. A system of -1 makes the end marker, and 0 or 100 a slot
// that the refresh steps over.
std::string returnSlot(int system, std::string_view date, std::string_view name, int attackId) {
  ReturnEntry e;
  e.system = static_cast<std::int16_t>(system);
  e.date = std::string(date);
  e.playerName = padRight(name, ReturnEntry::kNameWidth);
  e.attackId = static_cast<std::int16_t>(attackId);
  const auto raw = encodeReturnEntry(e);
  std::string slot(raw.begin(), raw.end());
  slot.resize(ReturnEntry::kSlotSize, '\x66');  // the unused rest, which must survive
  return slot;
}

// Printed numbers have a blank on both sides, so neighbours stand two blanks apart: system 3, Brom
// and 42 give " 3 ", "Brom", "R" and " 42  0  0  0  0 " on four lines.
std::string rCommand(int system, std::string_view name, int attackId) {
  return " " + std::to_string(system) + " \r\n" + std::string(name) + "\r\nR\r\n " + std::to_string(attackId) +
         "  0  0  0  0 \r\n";
}

// castles.net as (owner name, slot) per entry.
std::vector<std::pair<std::string, int>> listed(const std::string& list) {
  std::vector<std::pair<std::string, int>> entries;
  std::size_t pos = 0;
  while (pos < list.size()) {
    // The name has to be searched for its end mark because its length varies: a local player's
    // name comes unpadded, a captor's padded to the field width.
    const std::size_t mark = list.find('\xc8', pos);
    // A cut entry fails the test but still returns the entries before it, and the break keeps the
    // reads below inside the string.
    if (mark == std::string::npos || mark + 1 + kCastleListBodySize > list.size()) {
      ADD_FAILURE() << "castles.net ends inside an entry";
      break;
    }
    // The slot number is taken from byte 64 of the body. One byte is enough for the 100 slots of a
    // Game, and the unsigned cast keeps values above 127 from turning negative.
    entries.emplace_back(list.substr(pos, mark - pos), static_cast<unsigned char>(list[mark + 1 + 64]));
    // The body is skipped by its size, as its binary values may contain the mark byte too.
    pos = mark + 1 + kCastleListBodySize;
  }
  return entries;
}

// A game directory of one system, with its castle files and the runs of the refresh.
struct Game {
  explicit Game(int own, std::vector<Member> members = kThreeSystems) : league(own, std::move(members)) {}

  // castles2.kmr of 100 slots; the unused end of every slot holds 0x77.
  void castles(const std::map<int, CastleRecord>& records) {
    std::string file(100 * CastleRecord::kSlotSize, '\0');
    // The filler makes a write that goes past the 115 record bytes visible in the comparisons.
    for (std::size_t s = 0; s < 100; ++s) file.replace(s * 128 + 115, 13, 13, '\x77');
    // Slots count from 1, so slot 4 starts at byte 384. The replacement has the length of what it
    // replaces, or all later slots would shift.
    for (const auto& [slot, r] : records) file.replace(static_cast<std::size_t>(slot - 1) * 128, 115, bytesOf(r));
    league.write("castles2.kmr", file);
  }
  // Record k of the block of system in ibbs\castles.net.
  void listEntry(int system, int k, const CastleRecord& r) {
    std::string file = league.read("ibbs/castles.net");
    // Each system has 100 records of 128 bytes: record 1 of system 2 starts at byte 12800.
    const std::size_t at = static_cast<std::size_t>((system - 1) * 100 + k - 1) * 128;
    // The file grows only as far as needed. Skipped records are zero, and an owner system of 0
    // ends a list, so systems without entries have empty lists.
    if (file.size() < at + 128) file.resize(at + 128, '\0');
    file.replace(at, 115, bytesOf(r));
    league.write("ibbs/castles.net", file);
  }
  std::string slotBytes(int slot) const {
    return league.read("castles2.kmr").substr(static_cast<std::size_t>(slot - 1) * 128, 128);
  }
  // A missing file gives a text of its own, so a test can tell that nothing was queued from a file
  // that was made but left empty.
  std::string commands() const { return league.exists("castcom.net") ? league.read("castcom.net") : "<none>"; }
  void refresh() {
    // Every call gets a new context, so repeated calls act as separate runs that share just the
    // files on disk.
    auto ctx = league.newRun();
    refreshCastleList(*ctx);
  }

  TestLeague league;
};

TEST(CastleRefreshTest, CoordinatorApprovesAPendingOutpostAgainUntilItsSystemListsIt) {
  struct Case {
    const char* what;
    std::optional<CastleRecord> listedBySystem2;
    double draw;
    bool release;
  };
  // With odds of nine, a draw of 0.5 becomes 5 and 0.0 becomes 1, the one value that gives an
  // outpost up. The pending entry must not count as built, because the lookup accepts only kinds
  // below 3.
  const Case cases[] = {
      {"listed by its system", structure(10, 20, 0, 2, 0), 0.5, true},
      {"not listed", std::nullopt, 0.5, false},
      {"not listed, the draw of one in nine", std::nullopt, 0.0, true},
      {"listed there as pending only", pendingOutpost(10, 20, 2), 0.5, false},
      {"listed there at another place", structure(10, 21, 0, 2, 0), 0.5, false},
  };
  // A new Game per case, since castcom.net is appended to and would carry commands over from the
  // case before.
  for (const Case& c : cases) {
    Game game(1);
    const CastleRecord pending = pendingOutpost(10, 20, 2);
    game.castles({{4, pending}});
    if (c.listedBySystem2) game.listEntry(2, 1, *c.listedBySystem2);
    const std::string before = game.slotBytes(4);
    game.league.setRandom(c.draw);
    game.refresh();

    if (c.release) {
      EXPECT_EQ(game.slotBytes(4), bytesOf(released(pending)) + std::string(13, '\x77')) << c.what;
      EXPECT_EQ(game.commands(), "<none>") << c.what;
    } else {
      EXPECT_EQ(game.slotBytes(4), before) << c.what;
      // The B command keeps the blanks of the owner field, unlike the R command, whose name is
      // trimmed. The position comes first, then three zeros.
      EXPECT_EQ(game.commands(), " 2 \r\nBrom             \r\nB\r\n 10  20  0  0  0 \r\n") << c.what;
    }
    // Empty in both outcomes: an outpost still pending has a kind above 2, and a released slot has
    // no owner.
    EXPECT_EQ(game.league.read("castles.net"), "") << c.what;
  }
}

TEST(CastleRefreshTest, EveryLookupIsFollowedByItsDraw) {
  Game game(1);
  game.castles({{1, pendingOutpost(10, 20, 2)}, {2, pendingOutpost(30, 40, 3)}});
  game.listEntry(2, 1, structure(10, 20, 0, 2, 0));
  // Slot 1 is found and still takes the first draw; slot 2 gets the second.
  game.league.setRandom({0.5, 0.0});
  game.refresh();
  EXPECT_EQ(decodeCastle(asBytes(game.slotBytes(1))).ownerSystem, 0);
  // Nobody lists slot 2, so it is free only because it got 0.0. Had slot 1 skipped its draw, slot
  // 2 would have taken 0.5, stayed, and queued a B command.
  EXPECT_EQ(decodeCastle(asBytes(game.slotBytes(2))).ownerSystem, 0);
  EXPECT_EQ(game.commands(), "<none>");
}

TEST(CastleRefreshTest, PendingOutpostIsLeftAloneOffTheCoordinator) {
  Game game(2);
  // Slot 2 is captured by system 7, which has left the nodelist.
  game.castles({{1, pendingOutpost(10, 20, 3)}, {2, structure(30, 40, 0, 7, 1, "Kara")}});
  const std::string before = game.league.read("castles2.kmr");
  game.league.setRandom({0.5, 0.0});  // slot 1 takes no draw: slot 2 gets 0.5
  game.refresh();
  // This also proves that no draw was made for slot 1: otherwise slot 2 would have received 0.0
  // and, with its captor gone from the nodelist, been released.
  EXPECT_EQ(game.league.read("castles2.kmr"), before);
  EXPECT_EQ(game.commands(), "<none>");
  EXPECT_EQ(listed(game.league.read("castles.net")),
            (std::vector<std::pair<std::string, int>>{{"Kara             ", 2}}));
}

TEST(CastleRefreshTest, CapturedStructureIsGivenUpOnceItsCaptorListsItOrHasLeft) {
  struct Case {
    const char* what;
    std::int16_t captor;
    std::optional<CastleRecord> captorLists;
    double draw;
    bool release;
  };
  // The lookup compares the place and not the owner, so an entry that names system 5 still counts
  // as the captor's claim. The draw matters only for a captor without a nodelist name: system 3
  // keeps its slot even at 0.0.
  const Case cases[] = {
      {"captor left the nodelist, the draw of one in nine", 7, std::nullopt, 0.0, true},
      {"captor left the nodelist, another draw", 7, std::nullopt, 0.5, false},
      {"captor lists it", 3, structure(30, 40, 0, 3, 1), 0.5, true},
      {"captor lists it as captured from it by 5", 3, structure(30, 40, 0, 5, 1), 0.5, true},
      {"captor does not list it yet", 3, std::nullopt, 0.0, false},
      {"captor lists another place", 3, structure(30, 41, 0, 3, 1), 0.5, false},
      {"held for this system itself", 2, std::nullopt, 0.0, false},
  };
  for (const Case& c : cases) {
    Game game(2);
    const CastleRecord captured = structure(30, 40, 0, c.captor, 1, "Kara");
    game.castles({{5, captured}});
    // Every case with a listing has system 3 as captor, so the block number is fixed.
    if (c.captorLists) game.listEntry(3, 1, *c.captorLists);
    const std::string before = game.slotBytes(5);
    game.league.setRandom(c.draw);
    game.refresh();
    const auto list = listed(game.league.read("castles.net"));
    if (c.release) {
      EXPECT_EQ(game.slotBytes(5), bytesOf(released(captured)) + std::string(13, '\x77')) << c.what;
      EXPECT_TRUE(list.empty()) << c.what;
    } else {
      // A slot that stays is also still sent in castles.net under the captor's name.
      EXPECT_EQ(game.slotBytes(5), before) << c.what;
      EXPECT_EQ(list, (std::vector<std::pair<std::string, int>>{{"Kara             ", 5}})) << c.what;
    }
    EXPECT_EQ(game.commands(), "<none>") << c.what;
  }
}

TEST(CastleRefreshTest, ListsOwnedStructuresOnTheMapWhoseOwnerNameStartsWithALetter) {
  Game game(2);
  // Players 1 to 3. Number 4 in the records below is therefore within the limit of 100 but above
  // the player count.
  game.league.setPlayers({"Vala", "9Lives", "brom"});
  game.league.write("castles.net", "the list of the last run");
  // Slots 10 and 14 look alike but end differently: 150 is above 100 and is read as no player,
  // which leaves the captor's name, while 4 is kept as a player number that has no name.
  game.castles({
      {1, structure(1, 1, 1, 0, 2)},                 // Vala
      {2, structure(5, 5, 2, 0, 1)},                 // 9Lives: a digit
      {3, structure(6, 6, 3, 0, 0)},                 // brom, upper-cased B
      {4, structure(7, 7, 0, 3, 1, "[Clan] Kara")},  // captured by 3
      {5, structure(8, 8, 0, 3, 1, "{Clan} Kara")},  // "{" follows "[" and is not upper case
      {6, structure(0, 9, 1, 0, 1)},                 // off the map
      {7, structure(1000, 1000, 1, 0, 1)},           // the map's corner
      {8, structure(9, 1001, 1, 0, 1)},              // off the map
      {9, structure(10, 10, 1, 0, 3)},               // kind 3 of a local player
      {10, structure(11, 11, 150, 3, 1, "Zed")},     // player above 100: none, listed as Zed
      {11, structure(12, 12, 4, 0, 1)},              // player above the count: nobody owns it
      {12, structure(13, 13, -3, 3, 1, "Ula")},      // player below 0: none, listed as Ula
      {13, structure(14, 14, 0, 3, 1, "")},          // a captor's name of blanks only
      {14, structure(15, 15, 4, 3, 1, "Kara")},      // captured, player above the count: no name
  });
  game.league.setRandom(0.5);
  game.refresh();
  // Entries come in slot order. "[" directly follows "Z" in ASCII and is the last first character
  // accepted; lower case is raised only for the check, so brom is listed as written.
  EXPECT_EQ(listed(game.league.read("castles.net")), (std::vector<std::pair<std::string, int>>{
                                                         {"Vala", 1},
                                                         {"brom", 3},
                                                         {"[Clan] Kara      ", 4},
                                                         {"Vala", 7},
                                                         {"Zed              ", 10},
                                                         {"Ula              ", 12},
                                                     }));
  EXPECT_EQ(game.league.screen.colourOf("\xfe Refreshing Outbound Castle Data"), 10);
  EXPECT_EQ(game.league.log().find("Refreshing"), std::string::npos);  // console only
}

TEST(CastleRefreshTest, ReturnedAttacksAreAcknowledgedUntilTheyAgeOut) {
  Game game(2);  // on 12-22-2026
  const std::vector<std::string> slots = {
      returnSlot(3, "12-05-2026", "Brom", 42),  // this month: sent, kept
      returnSlot(3, "13-01-2026", "Kara", 43),  // no month: freed, not sent
      returnSlot(9, "12-01-2026", "Zed", 44),   // left the nodelist: freed, not sent
      returnSlot(0, "12-01-2026", "Free", 45),  // free slots stay as they are
      returnSlot(100, "12-01-2026", "Free", 46),
      returnSlot(1, "10-30-2026", "Ula", 47),            // two months ago: sent, freed
      returnSlot(3, "11-30-2026", "Vex\x1a\r\n  ", 48),  // last month: sent, kept
      returnSlot(-1, "", "", 0),                         // the end of the list
      returnSlot(3, "12-01-2026", "Past", 49),
  };
  std::string file;
  for (const std::string& slot : slots) file += slot;
  game.league.write("ibbs/retatt.net", file);
  game.refresh();

  // Commands follow slot order, and the entry behind the end marker is not reached. The control
  // characters in Vex become blanks and are trimmed, or they would break the four-line form of the
  // command.
  EXPECT_EQ(game.commands(), rCommand(3, "Brom", 42) + rCommand(1, "Ula", 47) + rCommand(3, "Vex", 48));
  std::string expected = file;
  // Freeing an entry changes just the two bytes of its system number. For Ula, December minus
  // October is 2, more than the one month allowed; Vex, at 1, stays.
  for (const std::size_t freed : {2, 3, 6}) expected.replace((freed - 1) * 128, 2, std::string(2, '\0'));
  EXPECT_EQ(game.league.read("ibbs/retatt.net"), expected);
}

TEST(CastleRefreshTest, AnEntryOfJanuaryIsSentOnEveryRunAndFreedByTheFirstRunInMarch) {
  Game game(2);
  game.league.write("ibbs/retatt.net", returnSlot(3, "01-10-2027", "Brom", 7) + returnSlot(-1, "", "", 0));
  struct Run {
    DateTime day;
    bool sent;
    std::int16_t systemAfter;
  };
  // The runs share one file, so each starts from what the last one left. Age counts in calendar
  // months, not days: February 28 is 1 month on and keeps the entry, March 1 is 2 and frees it
  // after a last send.
  for (const Run& run : {Run{{2027, 1, 20}, true, 3}, Run{{2027, 2, 28}, true, 3}, Run{{2027, 3, 1}, true, 0},
                         Run{{2027, 3, 2}, false, 0}}) {
    // Each run appends to castcom.net, so it is removed to show the commands of this run alone.
    game.league.removeAll("castcom.net");
    game.league.clock.set(run.day);
    game.refresh();
    const std::string day = formatDate(run.day);
    EXPECT_EQ(game.commands(), run.sent ? rCommand(3, "Brom", 7) : "<none>") << day;
    EXPECT_EQ(decodeReturnEntry(asBytes(game.league.read("ibbs/retatt.net"))).system, run.systemAfter) << day;
  }
}

TEST(CastleRefreshTest, TheListOfReturnedAttacksEndsAfter1000SlotsOrAtTheEndOfTheFile) {
  Game game(2);
  std::string file;
  for (int slot = 1; slot <= 1001; ++slot) {
    // The attack number equals the slot number, so the commands show which slots were read. Slots
    // 1 to 998 are free and do not end the list.
    file += slot >= 999 ? returnSlot(3, "12-01-2026", "Brom", slot) : returnSlot(0, "", "", 0);
  }
  game.league.write("ibbs/retatt.net", file);
  game.refresh();
  EXPECT_EQ(game.commands(), rCommand(3, "Brom", 999) + rCommand(3, "Brom", 1000));

  // No end marker, and the last slot holds only its 43 bytes.
  game.league.removeAll("castcom.net");
  // Slot 2 starts at byte 128 of a file of 171 bytes, and a slot is handled as long as its start
  // lies inside the file.
  const std::string cut = returnSlot(3, "12-01-2026", "Ann", 1) + returnSlot(1, "12-01-2026", "Bob", 2).substr(0, 43);
  game.league.write("ibbs/retatt.net", cut);
  game.refresh();
  EXPECT_EQ(game.commands(), rCommand(3, "Ann", 1) + rCommand(1, "Bob", 2));
  // Both entries are of the current month, so nothing is written back and the short last slot is
  // not filled up.
  EXPECT_EQ(game.league.read("ibbs/retatt.net"), cut);
}

TEST(CastleRefreshTest, WithoutCastleOrReturnFilesTheListIsEmptyAndNothingElseIsMade) {
  Game game(2);
  game.league.write("castles.net", "the list of the last run");
  game.league.removeAll("ibbs");
  game.refresh();
  // The list is replaced even without a castle file, so the old one is not sent again.
  EXPECT_EQ(game.league.read("castles.net"), "");
  EXPECT_FALSE(game.league.exists("castles2.kmr"));
  EXPECT_FALSE(game.league.exists("ibbs"));
  EXPECT_EQ(game.commands(), "<none>");
}

TEST(CastleRefreshTest, ARunThatDiesInTheRefreshKeepsTheLastListAndTheSlotsItReleased) {
  Game game(1);
  game.league.write("castles.net", "the list of the last run");
  game.castles({{1, structure(30, 40, 0, 7, 1, "Kara")}, {2, pendingOutpost(10, 20, 2)}});
  game.league.makeDirectories("castcom.net");  // the B for slot 2 cannot be queued
  game.league.setRandom({0.0, 0.5});
  auto ctx = game.league.newRun();
  // Slot 1 comes first: its captor has no nodelist name and 0.0 releases it. Slot 2 then draws
  // 0.5, stays pending, and the append to castcom.net fails because a directory has that name.
  EXPECT_THROW(refreshCastleList(*ctx), DosError);
  // castles.net is replaced only after the loop over the slots, which this run does not finish.
  EXPECT_EQ(game.league.read("castles.net"), "the list of the last run");
  // The release was written at once and does not depend on the rest of the run.
  EXPECT_EQ(game.slotBytes(1), bytesOf(released(structure(30, 40, 0, 7, 1, "Kara"))) + std::string(13, '\x77'));
}

TEST(CastleRefreshTest, AGameNodeReadingTheCastleFileDoesNotHoldTheRefreshUp) {
  Game game(2);
  KM2_NEEDS_DISK();
  // The captor has no nodelist name and the draw of 0.0 releases the slot, so the refresh has to
  // write to the file as well as read it.
  game.castles({{1, structure(30, 40, 0, 7, 1, "Kara")}});
  game.league.setRandom(0.0);
  // A separate process has to hold the lock, since POSIX record locks do not conflict within one
  // process.
  const pid_t child = testing::holdLockInChild(game.league.path("castles2.kmr"), F_RDLCK, [] { usleep(1500000); });
  ASSERT_GT(child, 0);
  bool waited = false;
  DiskFileSystem fs(game.league.dir.path(), [&](const std::string&) { waited = true; });
  auto ctx = game.league.newRun(Platform{fs, game.league.screen, game.league.clock, game.league.scripted});
  refreshCastleList(*ctx);
  // The child is reaped before the checks, so a failing check leaves no process behind.
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(waited);
  EXPECT_EQ(decodeCastle(asBytes(game.slotBytes(1))).ownerSystem, 0);
}

TEST(FindCastleAtTest, ReadsTheSystemsLastListUpToItsEnd) {
  // System 2 is the one running, and system 5 is left out of the nodelist; both get entries below
  // that must still not be found.
  Game game(2, {{1, "2:250/1"}, {2, "2:250/2"}, {3, "2:250/3"}, {4, "2:250/4"}});
  game.listEntry(1, 1, structure(5, 5, 0, 1, 2));
  game.listEntry(1, 2, pendingOutpost(10, 20, 1));
  // A negative owner system is passed over without ending the list: the entry after it is found.
  game.listEntry(1, 3, structure(11, 21, 0, -1, 0));
  game.listEntry(1, 4, structure(40, 40, 0, 5, 0));  // captured from 1 by 5
  game.listEntry(1, 5, structure(50, 50, 0, 0, 0));  // the end marker
  game.listEntry(1, 6, structure(60, 60, 0, 1, 0));  // left from a longer list
  // A full block has no end marker. The search must stop after record 100, or a lookup of (8, 8)
  // for system 3 would run on into the first entry of system 4.
  for (int k = 1; k <= 100; ++k) game.listEntry(3, k, structure(100, static_cast<std::int16_t>(k), 0, 3, 1));
  game.listEntry(4, 1, structure(8, 8, 0, 4, 0));
  game.listEntry(2, 1, structure(9, 9, 0, 2, 0));
  game.listEntry(5, 1, structure(8, 8, 0, 5, 0));
  struct Case {
    int system, x, y;
    bool found;
  };
  const Case cases[] = {
      {1, 5, 5, true},    {1, 10, 20, false},  {1, 11, 21, false}, {1, 40, 40, true}, {1, 50, 50, false},
      {1, 60, 60, false}, {3, 100, 100, true}, {3, 8, 8, false},   {4, 8, 8, true},   {2, 9, 9, false},
      {5, 8, 8, false},   {0, 8, 8, false},    {100, 8, 8, false},
  };
  auto ctx = game.league.newRun();
  // Each call reads the lists anew, as findCastleAt makes its own LeagueLists.
  for (const Case& c : cases) {
    EXPECT_EQ(findCastleAt(*ctx, c.system, c.x, c.y), c.found) << c.system << ": " << c.x << "," << c.y;
  }
}

// The coordinator of systems 1 to 3 whose lists went out today.
class RefreshInOutboundTest : public ::testing::Test {
 protected:
  RefreshInOutboundTest() {
    game.league.listsSentToday();
    // With equal old and new nodelists, only the random draw can cause the nodelist to be sent.
    game.league.write("km2nodes.old", game.league.read("km2nodes.kmr"));
    // One command for each other system: the outpost gives a B for system 2, the return entry an R
    // for system 3.
    game.castles({{6, pendingOutpost(10, 20, 2)}});
    game.league.write("ibbs/retatt.net", returnSlot(3, "12-10-2026", "Kara", 77) + returnSlot(-1, "", "", 0));
  }

  Game game{1};
  // Closes each expected block, because the coordinator adds its config data after the other
  // sections.
  const std::string configData = "\xd0\xdc\x05\x06Y\x03\x14    \xff";
};

// The packed form of a queued command: the first two values take 16 bits each, the other three 32.
// For an R command x carries the attack number.
std::string castleCommand(std::string_view name, char code, int x, int y) {
  std::string record = std::string(name) + "\xc8" + code;
  appendFixed16(record, x);
  appendFixed16(record, y);
  for (int i = 0; i < 3; ++i) appendFixed32(record, 0);
  return record;
}

TEST_F(RefreshInOutboundTest, QueuedCommandsLeaveInTheSameRunWithTheirValues) {
  // 0.5 serves both draws: 5 of 9 keeps the outpost, and 16 of 30 leaves the nodelist out.
  game.league.setRandom(0.5);
  testing::outboundRun(game.league);
  // The refresh runs before the outgoing files are taken, which is why the command travels at
  // once. The lists already went out today, so the block has no list sections.
  EXPECT_EQ(game.league.packetBody("K2AB0102.000"),
            expectedBlock(1, 2, "\xd3" + castleCommand("Brom             ", 'B', 10, 20) + "\xff" + configData));
  EXPECT_EQ(game.league.packetBody("K2AB0103.000"),
            expectedBlock(1, 3, "\xd3" + castleCommand("Kara", 'R', 77, 0) + "\xff" + configData));
  EXPECT_FALSE(game.league.exists("castcom.net"));
  EXPECT_FALSE(game.league.exists("castcom.out"));
}

TEST_F(RefreshInOutboundTest, TheRefreshDrawsBeforeTheNodelistCheck) {
  game.league.setRandom({0.5, 0.0});  // 5 for the outpost, then 1: the nodelist goes again
  testing::outboundRun(game.league);
  EXPECT_NE(game.league.log().find("> New Nodelist"), std::string::npos);
  // In the opposite order the outpost would have drawn 0.0 and been released, and the nodelist,
  // with 0.5, would have stayed at home.
  EXPECT_EQ(decodeCastle(asBytes(game.slotBytes(6))).kind, 3);
}

}  // namespace
}  // namespace km2
