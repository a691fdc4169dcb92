// INBOUND failed, killed or cut off from its power at every operation of its
// run, then run again by the next cron run: every change a received packet
// makes (a slot of a record file, a line or record appended to a file) must
// be there exactly as after a run that nothing stopped.
//
// Three packets: a small one (gold, a bounty, notices, an assassin), one of
// castle commands from the coordinator (every letter, an outpost confirmed,
// attacks that capture, fail and destroy, an acknowledgement), and outpost
// requests on the coordinator (one approved, one refused). Between the
// stopped run and the next the game plays: each player whose record the
// packet changes takes a turn, and players queue records for other systems;
// the turn stays as the game wrote it, and each record stays queued, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/coding.h"
#include "platform/errors.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/game_between_runs.h"
#include "tests/support/league_game.h"
#include "tests/support/packet_builder.h"
#include "tests/support/sweep_game.h"
#include "tests/support/test_game.h"
#include "tools/app/startup.h"

namespace km2 {
namespace {

namespace pb = packet_builder;
using namespace testing;

constexpr std::string_view kSentOn = "12-20-2026";

// The number own picks the side the game is played from: 2 is an ordinary member and 1 the
// coordinator, who answers outpost requests. The names fill the player slots in order, Brom 1,
// Aelin 2, and the third is a deleted player, so notices for everybody must pass over slot 3.
SweepLeague kmLeague(int own) {
  return {"KM",
          own,
          {{1, "Coordinator BBS", "1:100/1"},
           {2, "Our BBS", "1:100/2"},
           {4, "Fourth BBS", "1:100/4"},
           {5, "Fifth BBS", "1:100/5"},
           {7, "Seventh BBS", "1:100/7"}},
          {"Brom", "Aelin", "#Gone"}};
}

// Every draw the same, so that a battle resumed by a later run is fought as
// the first run would have fought it.
void runInbound(FileSystem& fs) {
  NullConsole console;
  FixedClock clock(testDateTime());
  ScriptedRandom random({0.5});
  // A nonzero status becomes an exception, so that a run ending in an error can't pass for a
  // complete one. Without it imagesOf would take the files of a failed run as the expected result.
  if (const int status = runTools("INBOUND", Platform{fs, console, clock, random}); status != 0) {
    throw DosError(status, "INBOUND ended with status " + std::to_string(status));
  }
}

// Origin and own go into both the file name and the block header, so the two agree. The packet is
// only put in place here; it is read when INBOUND runs.
void receive(FileSystem& fs, int origin, int own, const std::string& sections) {
  // Origin 4 and own 2 give in\K2KM0402.001, the name the fixture test later looks for in
  // ibbs/infile.lst.
  const std::string name = "in\\K2KM" + pb::twoDigits(origin) + pb::twoDigits(own) + ".001";
  putFile(fs, name, pb::signedPacket(pb::block(kSentOn, origin, own, sections)));
}

// Slots count from 1, so slot 3 starts at 2 * kSlotSize. Slots not named stay all zero, and the
// file has its full length of kGameSlot slots from the start. A record replaces just as many bytes
// as its encoding has, so the slots after it don't move.
void putCastles(FileSystem& fs, const std::vector<std::pair<int, CastleRecord>>& slots) {
  std::string file(static_cast<std::size_t>(kGameSlot) * CastleRecord::kSlotSize, '\0');
  for (const auto& [slot, record] : slots) {
    const auto bytes = encodeCastle(record);
    file.replace(static_cast<std::size_t>(slot - 1) * CastleRecord::kSlotSize, bytes.size(),
                 reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  putFile(fs, "castles2.kmr", file);
}

// One packet with four kinds of section, which together change the player file, two notice files,
// the news log and the assassin file. The three notices take the three ways of delivery: one
// player, everybody, and a log named by the record.
std::unique_ptr<MemoryFileSystem> smallPacketGame() {
  auto game = sweepGame(kmLeague(2));
  const std::string notices = pb::noticeRecord("Brom", "~09[20 Dec 26]\r~11A notice for Brom\r", 4) +
                              pb::noticeRecord("#ALL", "~11A notice for everybody\r", 4) +
                              pb::noticeRecord(pb::newsTarget("daily.log"), "~11News from afar\r\n", 4);
  // The origin 4 must equal the last argument of the notice records above: their text is scrambled
  // with that number and unscrambled with the origin in the block header.
  receive(*game, 4, 2,
          pb::listSection(207, pb::goldRecord("Brom", "Kel", 4567)) +
              pb::listSection(214, pb::bountyRecord("Aelin", "Kel", 9)) + pb::listSection(206, notices) +
              pb::listSection(204, pb::assassinRecord("Shadow", "Mark", 3, 1)));
  return game;
}

// Owner system 0 means that the owner is a player of this system, given by the number in owner.
CastleRecord structure(int x, int y, std::string_view name, int owner) { return structureAt(x, y, name, owner, 0); }

// Commands find their structure by its coordinates, so each structure stands at a place of its
// own. Alpha takes the changes of its owner's settings, Beta the T and W commands, and Gamma,
// Delta and Epsilon one attack each, with a different outcome. The values set here decide those
// outcomes; the fixture test below fails if a change to them turns a battle round.
std::unique_ptr<MemoryFileSystem> castleCommandGame() {
  auto game = sweepGame(kmLeague(2));
  CastleRecord alpha = structure(10, 10, "Alpha", 1);
  alpha.reserve = 100;
  CastleRecord gamma = structure(30, 30, "Gamma", 1);
  // One guard and no commanders or bowmen, so that the attack on (30, 30) captures the structure.
  gamma.guards = 1;
  gamma.commanders = gamma.bowmen = 0;
  CastleRecord epsilon = structure(50, 50, "Epsilon", 1);
  // Damaged beforehand, so that the attack on (50, 50) destroys it.
  epsilon.damage = 99;
  putCastles(
      *game,
      {{1, alpha}, {2, structure(20, 20, "Beta", 2)}, {3, gamma}, {4, structure(40, 40, "Delta", 2)}, {5, epsilon}});
  // The attack this system sent, waiting for its acknowledgement.
  std::vector<std::uint8_t> attack(128);
  encodeFixed16(attack, 0, 1);
  // 55 is the number that the R command at the end of the packet carries; it ties the
  // acknowledgement to this record.
  encodeFixed32(attack, 46, 55);
  putFile(*game, "ibbs\\attacks.net", std::string(attack.begin(), attack.end()));
  GameState state;
  state.playerCount = 3;
  // Counts the one record put into attacks.net above; the two files have to agree. The player
  // count likewise covers all three names of kmLeague, the deleted one included.
  state.attackCount = 1;
  putFile(*game, "gamedata.kmr", encodeGameState(state));

  std::string commands;
  // These four go to Alpha at (10, 10). Parameters a letter has no use for are zero.
  for (const auto& [letter, p1, p2, p3] : std::vector<std::tuple<char, int, int, int>>{
           {'A', 10, 2, 3}, {'C', 50, 1, 0}, {'G', 3, 0, 0}, {'S', 30, 0, 0}}) {
    commands += pb::castleCommand("Kel", letter, 10, 10, p1, p2, p3);
  }
  commands += pb::flagCommand("Kel", "NewBanner ", 10, 10, 5);
  commands += pb::nameCommand("Kel", "Stonewatches", 10, 10);
  commands += pb::castleCommand("Kel", 'T', 20, 20, 500) + pb::castleCommand("Kel", 'T', 20, 20, -300);
  commands += pb::castleCommand("Kel", 'W', 20, 20, 100);
  // No structure of the fixture stands at (60, 60), so this one must be built in a slot beyond the
  // five in use, and the news must name Aelin as the builder.
  commands += pb::castleCommand("Aelin", 'B', 60, 60);
  // The last argument, 77, numbers the attack. It comes back in the acknowledgement queued in
  // castcom.net, where the fixture test looks for it.
  commands += pb::extendedCastleCommand("Kel", 'K', 30, 30, 100000, 2, 3, 0, 77);  // captures
  commands += pb::castleCommand("Kel", 'K', 40, 40, 1, 0, 0);                      // fails
  commands += pb::extendedCastleCommand("Kel", 'K', 50, 50, 100, 0, 0, 1000, 78);  // destroys
  // An acknowledgement has no place on the map: the attack number 55 travels where other commands
  // have their x.
  commands += pb::castleCommand("Kel", 'R', 55, 0);
  receive(*game, 1, 2, pb::listSection(211, commands));
  return game;
}

// Nothing stands at (500, 500), so the first request is approved and sent back as a B command.
// Alpha already stands at (10, 10), so the second is refused and its gold goes back through
// gold.net.
std::unique_ptr<MemoryFileSystem> outpostRequestGame() {
  auto game = sweepGame(kmLeague(1));
  putCastles(*game, {{1, structure(10, 10, "Alpha", 1)}});
  receive(*game, 4, 1,
          pb::listSection(211,
                          pb::castleCommand("Kel", 'B', 500, 500, 1000) + pb::castleCommand("Kel", 'B', 10, 10, 1000)));
  return game;
}

// A member that a nodelist listed under a wrong address: the coordinator's
// packet carries the mended list with records for it, and the run that takes
// the list out of it applies the rest of it too, once.
std::unique_ptr<MemoryFileSystem> leftOutMemberGame() {
  auto game = sweepGame(kmLeague(2));
  const std::string mended = fileOrEmpty(*game, "km2nodes.kmr");
  std::string wrong = mended;
  wrong.replace(wrong.find("1:100/2\r\n"), 7, "1:100/22");
  putFile(*game, "km2nodes.kmr", wrong);
  receive(*game, 1, 2,
          pb::listSection(207, pb::goldRecord("Brom", "Kel", 4567)) + pb::listSection(203, mended) +
              pb::listSection(204, pb::assassinRecord("Shadow", "Mark", 3, 1)));
  return game;
}

// The pairs give the slot size of each record file, so that it is compared slot by slot. A size
// that doesn't fit the file's layout would cut records at the wrong places; the attack record made
// in castleCommandGame has the same 128 bytes.
const EffectRules kInboundEffects = {
    {"kmtools.log", "km2tools.lck", "ibbs/infile.run", "versions.net", "xp.net", "xpbbs.net", "ibbs/bounty.net",
     "joust.net", "joustbbs.net", "duels.net", "duelsbbs.net", "castle.net", "castbbs.net", "king.kmr"},
    {{"players.kmr", 1000},
     {"castles2.kmr", CastleRecord::kSlotSize},
     {"ibbs/castles.net", CastleRecord::kSlotSize},
     {"ibbs/retatt.net", 128},
     {"ibbs/attacks.net", 128},
     {"assassin.kmr", 100}}};

struct Images {
  GameImage before;
  GameImage normal;
};

// The normal run works on a copy of the store, so the fixture is still in its starting state when
// its own image is taken and when the sweep begins. If the normal run fails, runInbound throws and
// no sweep is started.
Images imagesOf(MemoryFileSystem& fixture) {
  MemoryFileSystem normalRun(fixture.store()->copy(), fixture.currentDir());
  runInbound(normalRun);
  return {gameImage(fixture), gameImage(normalRun)};
}

// The players whose record a normal run changes; the first player where it
// changes none.
std::vector<int> playersChanged(const Images& images) {
  const std::string& before = images.before.at("players.kmr");
  const std::string& normal = images.normal.at("players.kmr");
  std::vector<int> players;
  for (std::size_t at = 0; at < std::max(before.size(), normal.size()); at += PlayerRecord::kSlotSize) {
    if (before.compare(at, PlayerRecord::kSlotSize, normal, at, PlayerRecord::kSlotSize) != 0) {
      players.push_back(static_cast<int>(at / PlayerRecord::kSlotSize) + 1);
    }
  }
  if (players.empty()) players.push_back(1);
  return players;
}

// The game queues records for system 5 between the runs.
constexpr int kGameDestination = 5;

class InboundScenario : public SweepScenario {
 public:
  InboundScenario(const Images& images, std::vector<int> players) : images_(images), players_(std::move(players)) {}
  void run(FileSystem& fs) override { runInbound(fs); }
  void playGame(MemoryFileSystem& fs) override {
    for (const int player : players_) play_.turns.push_back(playTurn(fs, player));
    play_.records = gameRecords("Game", kGameDestination);
    queueRecords(fs, play_.records);
  }
  void check(MemoryFileSystem& fs, SweepReport& report) override {
    GameImage now = gameImage(fs);
    takeOutGame(now, images_.before, play_, report);
    compareEffects(now, images_.before, images_.normal, kInboundEffects, report);
    // Made again from what the packets carry, which a packet the run applied
    // never carries again: the senders' versions as a run nothing stopped.
    report.count(fileOrEmpty(fs, "versions.net") == images_.normal.at("versions.net") ? 1 : 0, 1, "versions.net");
  }

 private:
  const Images& images_;
  std::vector<int> players_;
  GamePlay play_;
};

SweepResult sweepInbound(MemoryFileSystem& fixture, const Images& images, SweepMode mode, const std::string& what) {
  SweepSettings settings;
  settings.command = "INBOUND";
  const std::vector<int> players = playersChanged(images);
  const SweepResult result = sweep(
      fixture, [&] { return std::make_unique<InboundScenario>(images, players); }, mode, settings);
  std::cout << result.summaryLine("INBOUND " + what) << "\n";
  return result;
}

// Each test hands over a newly built fixture, so no sweep starts from files that another has
// changed. The images are taken first, because the sweep needs the result of an undisturbed run to
// compare with.
void expectEveryChangeOnce(const std::unique_ptr<MemoryFileSystem>& fixture, SweepMode mode, const std::string& what) {
  KM2_SWEEPS_IN_MEMORY();
  const Images images = imagesOf(*fixture);
  const SweepResult result = sweepInbound(*fixture, images, mode, what);
  EXPECT_EQ(result.failingPoints, 0) << result.failures();
}

// What each normal run does, so that the sweeps check what they are meant to.
TEST(InboundSweepFixtures, EachPacketMakesTheChangesItIsMeantFor) {
  KM2_SWEEPS_IN_MEMORY();
  {
    const auto game = smallPacketGame();
    const Images images = imagesOf(*game);
    EXPECT_NE(images.normal.at("maps/notices.1").find("A notice for Brom"), std::string::npos);
    EXPECT_NE(images.normal.at("maps/notices.2").find("A notice for everybody"), std::string::npos);
    EXPECT_NE(images.normal.at("daily.log").find("News from afar"), std::string::npos);
    EXPECT_NE(images.normal.at("assassin.kmr").find("Shadow"), std::string::npos);
    EXPECT_NE(images.normal.at("players.kmr"), images.before.at("players.kmr"));
    EXPECT_NE(images.normal.at("ibbs/infile.lst").find("K2KM0402.001"), std::string::npos);
    EXPECT_NE(images.normal.at("versions.net").find("Fourth BBS" + std::string(36, ' ') + "V2.16     12-22-2026"),
              std::string::npos)
        << images.normal.at("versions.net");
  }
  {
    const auto game = castleCommandGame();
    const Images images = imagesOf(*game);
    const std::string& news = images.normal.at("daily.log");
    EXPECT_NE(news.find("has ~28captured"), std::string::npos) << news;
    EXPECT_NE(news.find("has failed to capture"), std::string::npos) << news;
    EXPECT_NE(news.find("has ~28destroyed"), std::string::npos) << news;
    EXPECT_NE(news.find("Aelin~10 has constructed an outpost"), std::string::npos) << news;
    EXPECT_NE(images.normal.at("ibbs/attacks.net"), images.before.at("ibbs/attacks.net"));
    EXPECT_NE(images.normal.at("castcom.net").find("R\r\n 77 "), std::string::npos);
    EXPECT_NE(images.normal.at("ibbs/retatt.net").find("Kel"), std::string::npos);
    EXPECT_NE(images.normal.at("maps/notices.2").find("stolen"), std::string::npos);
  }
  {
    const auto game = leftOutMemberGame();
    const Images images = imagesOf(*game);
    EXPECT_EQ(images.normal.at("km2nodes.kmr").find("1:100/22"), std::string::npos);
    EXPECT_NE(images.normal.at("assassin.kmr").find("Shadow"), std::string::npos);
    EXPECT_NE(images.normal.at("players.kmr"), images.before.at("players.kmr"));
    EXPECT_NE(images.normal.at("ibbs/infile.lst").find("K2KM0102.001"), std::string::npos);
  }
  {
    const auto game = outpostRequestGame();
    const Images images = imagesOf(*game);
    EXPECT_NE(images.normal.at("castcom.net").find("B\r\n 500 "), std::string::npos);
    EXPECT_NE(images.normal.at("gold.net").find("Unable to Build Outpost (Refund)"), std::string::npos);
  }
}

TEST(InboundSweep, SmallPacketKilled) { expectEveryChangeOnce(smallPacketGame(), SweepMode::Kill, "small packet"); }
TEST(InboundSweep, SmallPacketErrorOnce) {
  expectEveryChangeOnce(smallPacketGame(), SweepMode::FailOnce, "small packet");
}
TEST(InboundSweep, SmallPacketPersistentError) {
  expectEveryChangeOnce(smallPacketGame(), SweepMode::FailPersistent, "small packet");
}
TEST(InboundSweep, SmallPacketPowerCut) {
  expectEveryChangeOnce(smallPacketGame(), SweepMode::PowerCut, "small packet");
}
// A strict power cut also takes back every name made or removed in a
// directory that was not synced after it.
TEST(InboundSweep, SmallPacketStrictPowerCut) {
  expectEveryChangeOnce(smallPacketGame(), SweepMode::PowerCutStrict, "small packet");
}
TEST(InboundSweep, SmallPacketRandomPowerCut) {
  expectEveryChangeOnce(smallPacketGame(), SweepMode::PowerCutRandom, "small packet");
}

// Brom, whom the small packet gives 4567 gold, puts 250 into the bank
// between the runs: the very bytes of the packet's change. Brom has both, or
// only the deposit and the log says that the change may not have been made.
struct DepositOutcomes {
  int toldNotMade = 0;     // the change left, the line in the log
  int toldThoughMade = 0;  // the line, yet the change is there
  int toldMade = 0;        // the change there, and a line saying it was made
};

class DepositScenario : public SweepScenario {
 public:
  explicit DepositScenario(DepositOutcomes& outcomes) : outcomes_(outcomes) {}
  void run(FileSystem& fs) override { runInbound(fs); }
  void playGame(MemoryFileSystem& fs) override {
    changePlayer(fs, 1, [](PlayerRecord& brom) { brom.bankGold += 250; },
                 {{PlayerRecord::Offset::bankGold, sizeof(PlayerRecord::bankGold)}});
  }
  void check(MemoryFileSystem& fs, SweepReport& report) override {
    constexpr int kDeposited = 1000 + 250;
    File players = fs.open(std::string(kSweepDir) + "/players.kmr", OpenMode::Input, Share::DenyNone);
    const int gold = readPlayer(players, 1).bankGold;
    const bool told = fileOrEmpty(fs, "kmtools.log")
                          .find(
                              "# A change of a stopped run to players.kmr record 1 may not have been made: the game "
                              "changed it since") != std::string::npos;
    const bool toldMade = fileOrEmpty(fs, "kmtools.log")
                              .find(
                                  "# A change of a stopped run to players.kmr record 1 was made before the game "
                                  "changed it again") != std::string::npos;
    if (gold == kDeposited + 4567) {
      if (told) ++outcomes_.toldThoughMade;
      if (toldMade) ++outcomes_.toldMade;
      report.count(1, 1, "Brom's bank gold");
    } else if (gold == kDeposited) {
      if (told) ++outcomes_.toldNotMade;
      report.count(told ? 1 : 0, 1, "Brom's bank gold without the packet's, and no line says so");
    } else {
      report.count(2, 1, "Brom's bank gold " + std::to_string(gold));
    }
  }

 private:
  DepositOutcomes& outcomes_;
};

TEST(InboundSweep, AChangeTheGameOvertookIsLeftWithALine) {
  KM2_SWEEPS_IN_MEMORY();
  const auto fixture = smallPacketGame();
  SweepSettings settings;
  settings.command = "INBOUND";
  DepositOutcomes outcomes;
  const SweepResult result = sweep(
      *fixture, [&] { return std::make_unique<DepositScenario>(outcomes); }, SweepMode::Kill, settings);
  std::cout << result.summaryLine("INBOUND small packet, a deposit between the runs") << "; told as maybe not made at "
            << outcomes.toldNotMade + outcomes.toldThoughMade << " points (made at " << outcomes.toldThoughMade
            << " of them), told as made at " << outcomes.toldMade << "\n";
  EXPECT_EQ(result.failingPoints, 0) << result.failures();
  EXPECT_GT(outcomes.toldNotMade, 0);
  // A kill after a group's writes leaves the mark that they were made; one
  // in their midst leaves the doubt, which the line says.
  EXPECT_GT(outcomes.toldMade, 0);
}

// A power cut after a run that finished takes back what it did not sync at
// its end; the journal, should it come back, makes nothing again over the
// game's change of the very bytes, nor says that it might have.
TEST(InboundSweep, ARunThatFinishedBeforeAPowerCutMakesNothingAgain) {
  KM2_SWEEPS_IN_MEMORY();
  for (const bool strict : {false, true}) {
    const auto fixture = smallPacketGame();
    MemoryFileSystem memory(fixture->store()->copy(), fixture->currentDir());
    {
      FaultFileSystem faults(memory);
      runInbound(faults);
      faults.cutPower(strict);
    }
    DepositOutcomes outcomes;
    DepositScenario deposit(outcomes);
    deposit.playGame(memory);
    runInbound(memory);
    File players = memory.open(std::string(kSweepDir) + "/players.kmr", OpenMode::Input, Share::DenyNone);
    EXPECT_EQ(readPlayer(players, 1).bankGold, 1000 + 250 + 4567) << strict;
    EXPECT_EQ(fileOrEmpty(memory, "kmtools.log").find("# A change of a stopped run"), std::string::npos) << strict;
  }
}

TEST(InboundSweep, CastleCommandsKilled) {
  expectEveryChangeOnce(castleCommandGame(), SweepMode::Kill, "castle commands");
}
TEST(InboundSweep, CastleCommandsErrorOnce) {
  expectEveryChangeOnce(castleCommandGame(), SweepMode::FailOnce, "castle commands");
}
TEST(InboundSweep, CastleCommandsPersistentError) {
  expectEveryChangeOnce(castleCommandGame(), SweepMode::FailPersistent, "castle commands");
}
TEST(InboundSweep, CastleCommandsPowerCut) {
  expectEveryChangeOnce(castleCommandGame(), SweepMode::PowerCut, "castle commands");
}
TEST(InboundSweep, CastleCommandsStrictPowerCut) {
  expectEveryChangeOnce(castleCommandGame(), SweepMode::PowerCutStrict, "castle commands");
}
TEST(InboundSweep, CastleCommandsRandomPowerCut) {
  expectEveryChangeOnce(castleCommandGame(), SweepMode::PowerCutRandom, "castle commands");
}

TEST(InboundSweep, OutpostRequestsKilled) {
  expectEveryChangeOnce(outpostRequestGame(), SweepMode::Kill, "outpost requests");
}
TEST(InboundSweep, OutpostRequestsErrorOnce) {
  expectEveryChangeOnce(outpostRequestGame(), SweepMode::FailOnce, "outpost requests");
}
TEST(InboundSweep, OutpostRequestsPersistentError) {
  expectEveryChangeOnce(outpostRequestGame(), SweepMode::FailPersistent, "outpost requests");
}
TEST(InboundSweep, OutpostRequestsPowerCut) {
  expectEveryChangeOnce(outpostRequestGame(), SweepMode::PowerCut, "outpost requests");
}
TEST(InboundSweep, OutpostRequestsStrictPowerCut) {
  expectEveryChangeOnce(outpostRequestGame(), SweepMode::PowerCutStrict, "outpost requests");
}
TEST(InboundSweep, OutpostRequestsRandomPowerCut) {
  expectEveryChangeOnce(outpostRequestGame(), SweepMode::PowerCutRandom, "outpost requests");
}

TEST(InboundSweep, LeftOutMemberKilled) {
  expectEveryChangeOnce(leftOutMemberGame(), SweepMode::Kill, "left-out member");
}
TEST(InboundSweep, LeftOutMemberErrorOnce) {
  expectEveryChangeOnce(leftOutMemberGame(), SweepMode::FailOnce, "left-out member");
}
TEST(InboundSweep, LeftOutMemberPersistentError) {
  expectEveryChangeOnce(leftOutMemberGame(), SweepMode::FailPersistent, "left-out member");
}
TEST(InboundSweep, LeftOutMemberPowerCut) {
  expectEveryChangeOnce(leftOutMemberGame(), SweepMode::PowerCut, "left-out member");
}
TEST(InboundSweep, LeftOutMemberStrictPowerCut) {
  expectEveryChangeOnce(leftOutMemberGame(), SweepMode::PowerCutStrict, "left-out member");
}

// A run killed with its journal written leaves the recovery to the next run;
// that one may fail or die anywhere too (a disk that gives errors fails it
// with 75), and the run after it still makes each change once.
TEST(InboundSweep, ARecoveryStoppedAnywhereAfterAKillLeavesEveryChangeOnce) {
  KM2_SWEEPS_IN_MEMORY();
  const auto fixture = smallPacketGame();
  const Images images = imagesOf(*fixture);
  const std::vector<int> players = playersChanged(images);
  const ScenarioMaker scenario = [&] { return std::make_unique<InboundScenario>(images, players); };
  const int total = countOperations(*fixture, scenario);
  int killsWithAJournal = 0;
  for (int at = 1; at <= total; ++at) {
    MemoryFileSystem killed(fixture->store()->copy(), fixture->currentDir());
    FaultPlan kill;
    kill.kind = FaultKind::Kill;
    kill.at = at;
    try {
      FaultFileSystem faulty(killed, kill);
      runInbound(faulty);
    } catch (const RunKilled&) {
    }
    if (fileOrEmpty(killed, "ibbs/infile.run").empty()) continue;
    ++killsWithAJournal;
    for (const SweepMode mode : {SweepMode::Kill, SweepMode::FailOnce}) {
      SweepSettings settings;
      settings.command = "INBOUND";
      settings.onceError = kPathFileAccess;
      const SweepResult result = sweep(killed, scenario, mode, settings);
      EXPECT_EQ(result.failingPoints, 0) << "killed at " << at << ", then the recovery " << modeName(mode) << ":\n"
                                         << result.failures();
    }
  }
  std::cout << "INBOUND small packet, its recovery stopped anywhere after each of " << killsWithAJournal
            << " kills that left a journal\n";
  EXPECT_GT(killsWithAJournal, 0);
}

}  // namespace
}  // namespace km2
