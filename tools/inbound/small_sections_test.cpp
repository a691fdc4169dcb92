/*
 * Each test plays one received packet against a scratch game: it writes the files the section will
 * touch, dispatches a packet built with packet_builder, then compares the files, the console
 * colours, the log and the state in memory. Sections are reached through the dispatch of an entire
 * packet, so the tests also show what happens to the data after them. To see that, some packets
 * carry a second block from system 7, and restApplied looks for its trace in sendplay.lst.
 * Expected bytes are written out by hand, so a change of a file layout shows up here.
 */
#include <gtest/gtest.h>

#include "gamefiles/game_state.h"
#include "platform/text_util.h"
#include "tests/support/inbound_test_game.h"
#include "tests/support/packet_builder.h"
#include "tools/core/config_record.h"

namespace km2 {
namespace {

namespace pb = packet_builder;
using testing::InboundGame;
using testing::kOwnSystem;
using testing::kSent;
using testing::packetFrom;

// A list request from system 7 after the section shows whether the rest of the packet was applied.
const std::string kThenRequestFrom7 = pb::block(kSent, 7, kOwnSystem, "");
// System n owns byte n - 1 of sendplay.lst, so system 7's mark is at index 6. The size test comes
// first because the file may be missing or end before that byte.
bool restApplied(const InboundGame& game) {
  const std::string lst = game.exists("sendplay.lst") ? game.read("sendplay.lst") : "";
  return lst.size() >= 7 && lst[6] == '*';
}

// The byte 0xff ends the list and is not stored: the file must equal the list without it, with
// nothing of the old text left.
TEST(NodelistSection, FromTheCoordinatorReplacesTheNodelist) {
  InboundGame game;
  game.write("km2nodes.kmr", "old nodelist");
  const std::string nodelist = "1\r\nCoordinator BBS\r\n1:100/1\r\n\r\n2\r\nOur BBS\r\n1:100/2\r\n\r\n";
  // The request from system 7 travels in the same packet, behind the nodelist, and must still be
  // carried out.
  game.dispatch(
      pb::signedPacket(pb::block(kSent, 1, kOwnSystem, pb::code(203) + nodelist + "\xff") + kThenRequestFrom7));
  EXPECT_EQ(game.read("km2nodes.kmr"), nodelist);
  EXPECT_EQ(game.console.colourOf("> *** New nodelist ***"), 13);
  EXPECT_TRUE(restApplied(game));
}

// The refused block goes on after its nodelist with 0xcd, which is 205, a list request of system 4
// itself. With no sendplay.lst at the end, neither the rest of that block nor the block of system
// 7 was applied.
TEST(NodelistSection, FromAnyOtherSystemIsRefusedAndStopsThePacket) {
  InboundGame game;
  game.write("km2nodes.kmr", "old nodelist");
  game.dispatch(pb::signedPacket(pb::block(kSent, 4, kOwnSystem, pb::code(203) + "4\r\nRogue\r\n\xff\xcd\xff") +
                                 kThenRequestFrom7));
  EXPECT_EQ(game.read("km2nodes.kmr"), "old nodelist");
  const std::string message = "# *** New nodelist from unauthorised system - deleting file ***";
  EXPECT_NE(game.log().find(message), std::string::npos);
  EXPECT_EQ(game.console.colourOf(message), 10);
  EXPECT_FALSE(restApplied(game));
  EXPECT_FALSE(game.exists("sendplay.lst"));
}

// The sender is the coordinator, so only the missing 0xff can keep the list out. A half-received
// list must not replace a complete one.
TEST(NodelistSection, ANodelistCutOffByTheEndOfThePacketIsNotTaken) {
  InboundGame game;
  game.write("km2nodes.kmr", "old nodelist");
  game.dispatch(pb::signedPacket(pb::header(kSent, 1, kOwnSystem) + pb::code(203) + "1\r\nCoordinator BBS\r\n"));
  EXPECT_EQ(game.read("km2nodes.kmr"), "old nodelist");
}

// The section carries five options. The sysop name is not among them and must survive the rewrite,
// and the file must keep its exact record size.
TEST(ConfigDataSection, FromTheCoordinatorStoresTheOptionsAndADuelCountOfZeroAsThree) {
  InboundGame game;
  ConfigRecord config = defaultConfig();
  config.leagueTag = "KM";
  config.sysopName = padRight("Sysop Name", 50);
  writeConfigFile(game.fs, "km2.cfg", config);
  // Brings the configuration in memory in line with the file before the packet arrives.
  game.ctx->config = decodeConfig(asBytes(game.read("km2.cfg")));
  game.dispatch(packetFrom(1, pb::configData(2500, 9, 'N', 0, 33)));
  const ConfigRecord stored = decodeConfig(asBytes(game.read("km2.cfg")));
  EXPECT_EQ(stored.turnsPerCharacter, 2500);
  EXPECT_EQ(stored.joustsPerDay, 9);
  EXPECT_EQ(stored.deadPlayersWait, 'N');
  EXPECT_EQ(stored.duelsPerDay, 3);
  EXPECT_EQ(stored.distanceBetweenCastles, 33);
  EXPECT_EQ(stored.sysopName, padRight("Sysop Name", 50));
  EXPECT_EQ(game.read("km2.cfg").size(), ConfigRecord::kSize);
  EXPECT_EQ(game.console.colourOf("> *** Config data ***"), 3);
}

// The limits are tried from both sides: 1 and 99 are stored as sent, while 100 and 255, the
// largest value of the byte, become 3.
TEST(ConfigDataSection, KeepsADuelCountFrom1To99) {
  for (const int duels : {1, 99, 100, 255}) {
    InboundGame game;
    writeConfigFile(game.fs, "km2.cfg", defaultConfig());
    game.dispatch(packetFrom(1, pb::configData(1500, 6, 'Y', static_cast<std::uint8_t>(duels), 20)));
    EXPECT_EQ(decodeConfig(asBytes(game.read("km2.cfg"))).duelsPerDay, duels <= 99 ? duels : 3) << duels;
  }
}

TEST(ConfigDataSection, FromAnyOtherSystemIsRefusedAndStopsThePacket) {
  InboundGame game;
  writeConfigFile(game.fs, "km2.cfg", defaultConfig());
  const std::string before = game.read("km2.cfg");
  game.dispatch(
      pb::signedPacket(pb::block(kSent, 4, kOwnSystem, pb::configData(9999, 1, 'N', 1, 1)) + kThenRequestFrom7));
  EXPECT_EQ(game.read("km2.cfg"), before);
  // A refusal must leave the configuration in memory alone too, not just the file.
  EXPECT_NE(game.ctx->config.turnsPerCharacter, 9999);
  const std::string message = "# *** Config data from unauthorised system - deleting file ***";
  EXPECT_EQ(game.console.colourOf(message), 10);
  EXPECT_FALSE(restApplied(game));
}

// System 5 owns index 4, but the file has three bytes. The write extends it, and the gap at index
// 3 becomes a zero byte; the length 5 is given because a plain literal would end at that zero.
TEST(ListRequestSection, MarksTheSendersByteOfSendplayLst) {
  InboundGame game;
  game.write("sendplay.lst", "...");
  game.dispatch(packetFrom(5, "\xcd\xff"));
  EXPECT_EQ(game.read("sendplay.lst"), std::string("...\0*", 5));
}

TEST(TimeDataSection, AppendsTheSenderAndItsTimeToDateNet) {
  InboundGame game;
  game.write("date.net", " 4 \r\n12-01-2026 09:00:00\r\n");
  game.dispatch(packetFrom(5, pb::code(212) + pb::timeData("12-20-2026", "23:59:01")));
  EXPECT_EQ(game.read("date.net"), " 4 \r\n12-01-2026 09:00:00\r\n 5 \r\n12-20-202623:59:01\r\n");
  EXPECT_EQ(game.console.colourOf("> *** Reflecting Time Data ***"), 5);
}

// The bad text is 18 bytes long, as long as a proper date and time, so it is read completely and
// the section behind it is still found. Written out, it would have added a line for system 4 and
// moved the later records.
TEST(TimeDataSection, DropsTimeDataThatWouldBreakTheLinesOfDateNet) {
  InboundGame game;
  game.dispatch(packetFrom(5, pb::code(212) + "12-20-2026\r\n 4 \r\nx" + pb::code(212) + pb::timeData(kSent)));
  EXPECT_EQ(game.read("date.net"), " 5 \r\n" + pb::timeData(kSent) + "\r\n");
}

// A cell is two bytes: the smoothed value, then '*' once it has been set.
struct ReturnedTimeCase {
  std::string sentDate;
  std::string cellBefore;  // system 5's cell
  std::string cellAfter;
  std::string days;
};

// The expected days count from a test date of 12-22-2026. For 10-03-2026 that is 19 days and two
// months of 30.5, so 80; the unreadable date gives 22 + 12 x 30.5 + 2026 x 365 = 739878.
TEST(ReturnedTimeDataSection, SmoothsTheRoundTripPerSystem) {
  const ReturnedTimeCase cases[] = {
      {"12-19-2026", "", "\x0f*", "3"},                      // unset: 3 x 5
      {"12-19-2026", "\x0f*", "\x0f*", "3"},                 // 15 / 5 x 4 + 3
      {"10-03-2026", "", "\xff*", "80"},                     // 400 is cut to 255
      {"12-22-2026", std::string("\0\0", 2), "\x05*", "0"},  // at least 5
      {"11-22-2026", "", "\x98*", "30.5"},                   // 152.5 rounds to even
      {"12-22-2026", "(*", "\x20*", "0"},                    // 40 / 5 x 4 + 0
      {"xx-yy-zzzz", "", "\xff*", "739878"},                 // parts that are no digits read as 0
  };
  for (const ReturnedTimeCase& c : cases) {
    InboundGame game;
    // System 5's cell starts at offset 2 x 5 - 1 = 9, so nine zero bytes stand before it. An empty
    // cellBefore makes the file end there, which must count as unset.
    game.write("ibbs/dates.net", std::string(9, '\0') + c.cellBefore);
    game.dispatch(packetFrom(5, pb::code(213) + pb::timeData(c.sentDate)));
    EXPECT_EQ(game.read("ibbs/dates.net").substr(9), c.cellAfter) << c.sentDate;
    const std::string message = "> *** Returned Time Data *** (" + c.days + " days)";
    EXPECT_NE(game.log().find(message + "\r\n"), std::string::npos) << c.sentDate;
    EXPECT_EQ(game.console.colourOf(message), 6);
  }
}

// The text stops after 15 of its 18 bytes. A date that is complete by itself is not enough to
// change the cell.
TEST(ReturnedTimeDataSection, LeavesTheCellAloneWhenTheDataIsCutShort) {
  InboundGame game;
  game.write("ibbs/dates.net", std::string(9, '\0') + "\x0f*");
  game.dispatch(pb::signedPacket(pb::header(kSent, 5, kOwnSystem) + pb::code(213) + "12-19-2026 10:0"));
  EXPECT_EQ(game.read("ibbs/dates.net"), std::string(9, '\0') + "\x0f*");
}

// Builds the half of a record that INBOUND writes: 17 + 17 bytes of names, two numbers of 2 bytes,
// a date of 10 and the origin in 2, together 50 of the record's 100 bytes.
std::string assassinSlot(std::string_view first, std::string_view second, int a, int b, std::string_view date,
                         int origin) {
  std::string slot = padRight(first, 17) + padRight(second, 17);
  appendFixed16(slot, a);
  appendFixed16(slot, b);
  slot += std::string(date);
  appendFixed16(slot, origin);
  return slot;
}

// Records 2 and 4 are free. The new one must go to record 2, at offset 100, and record 4, at
// offset 300, must stay free; a reused record does not change the count.
TEST(AssassinSection, FillsTheFirstFreeRecordAndKeepsTheCount) {
  InboundGame game;
  std::string file;
  for (const char* name : {"Vex", "[None]", "Shade", "[None]", "Nix"}) file += padRight(name, 100);
  game.write("assassin.kmr", file);
  game.ctx->gameState.assassinCount = 5;
  game.dispatch(packetFrom(4, pb::listSection(204, pb::assassinRecord("Kel", "Aelin", 7, 200))));
  const std::string after = game.read("assassin.kmr");
  EXPECT_EQ(after.substr(100, 50), assassinSlot("Kel", "Aelin", 7, 200, testing::kToday, 4));
  EXPECT_EQ(after.substr(150, 50), std::string(50, ' '));  // the game's half of the record
  EXPECT_EQ(after.substr(300, 100), padRight("[None]", 100));
  EXPECT_EQ(game.ctx->gameState.assassinCount, 5);
  EXPECT_EQ(game.console.colourOf("> *** Inbound Assassins ***"), 10);
}

// Kel takes the free record at offset 100. Dax finds none left and is appended at offset 200, so
// the count rises once, from 2 to 3, in memory and in gamedata.kmr.
TEST(AssassinSection, AddsARecordAndRaisesTheCountWhenNoneIsFree) {
  InboundGame game;
  game.write("assassin.kmr", padRight("Vex", 100) + padRight("[None]", 100));
  game.ctx->gameState.assassinCount = 2;
  game.dispatch(packetFrom(
      5, pb::listSection(204, pb::assassinRecord("Kel", "Brom", 1, 2) + pb::assassinRecord("Dax", "Aelin", 3, 4))));
  const std::string after = game.read("assassin.kmr");
  EXPECT_EQ(after.substr(100, 50), assassinSlot("Kel", "Brom", 1, 2, testing::kToday, 5));
  EXPECT_EQ(after.substr(200, 50), assassinSlot("Dax", "Aelin", 3, 4, testing::kToday, 5));
  EXPECT_EQ(game.ctx->gameState.assassinCount, 3);
  EXPECT_EQ(decodeGameState(game.read("gamedata.kmr")).assassinCount, 3);
}

// The first arrival bears the name that marks a free record, so the second one takes the same
// place at offset 100. The file stays at two records and the count at 2.
TEST(AssassinSection, ARecordThatArrivesNamedNoneLeavesItsRecordFree) {
  InboundGame game;
  game.write("assassin.kmr", padRight("Vex", 100) + padRight("[None]", 100));
  game.ctx->gameState.assassinCount = 2;
  game.dispatch(packetFrom(
      4, pb::listSection(204, pb::assassinRecord("[None]", "Brom", 1, 2) + pb::assassinRecord("Kel", "Aelin", 3, 4))));
  const std::string after = game.read("assassin.kmr");
  EXPECT_EQ(after.substr(100, 50), assassinSlot("Kel", "Aelin", 3, 4, testing::kToday, 4));
  EXPECT_EQ(after.size(), 200u);
  EXPECT_EQ(game.ctx->gameState.assassinCount, 2);
}

}  // namespace
}  // namespace km2
