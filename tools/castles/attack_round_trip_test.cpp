// Two systems of one league, each with its own game directory, exchanging an
// attack through their packets as the mailer would carry them: OUTBOUND on
// the attacker's system, INBOUND on the defender's, OUTBOUND there and
// INBOUND back home.
#include <gtest/gtest.h>

#include "gamefiles/castle_record.h"
#include "gamefiles/player_record.h"
#include "platform/text_util.h"
#include "tests/support/game_fixture.h"
#include "tests/support/league_game.h"
#include "tests/support/test_game.h"
#include "tools/app/startup.h"

namespace km2 {
namespace {

using testing::structureAt;

// One system's game directory, with its mail directory and inbound directory inside.
struct System : testing::TestGame {
  System(int number, const std::vector<std::string>& players) {
    fixture::GameFixture game;
    ConfigRecord& config = game.configure();
    config.leagueTag = "KM";
    config.bbsAddress = "1:100/" + std::to_string(number);
    config.inboundPath = "in";
    config.outboundMailPath = "mail";
    config.sysopName = "Sysop";
    game.members = {{1, "Keep One", "1:100/1", "Sysop"}, {2, "Keep Two", "1:100/2", "Sysop"}};
    for (const std::string& name : players) game.addPlayer(name);
    game.state.emplace().attackCount = 1;
    game.write(fs, dir.path().string());
  }

  void run(std::string_view command) { EXPECT_EQ(runTools(command, platform), 0) << command << ": " << console.text(); }

  // The mailer: every packet this system left for the other goes to its inbound directory.
  void deliverTo(System& other) {
    for (const std::string& name : files("outbound")) {
      if (!name.starts_with("K2")) continue;
      other.write("in/" + name, read("outbound/" + name));
      removeAll("outbound/" + name);
    }
    removeAll("mail");
    makeDirectories("mail");
  }

  PlayerRecord player(int n) const {
    const std::string bytes = read("players.kmr");
    return decodePlayer(asBytes(std::string_view(bytes).substr(static_cast<std::size_t>(n - 1) * 1000, 932)));
  }
};

TEST(AttackRoundTrip, AnAttackOnAnotherSystemComesBackAcknowledgedWithItsExperience) {
  System attacker(2, {"Rider"});
  System defender(1, {"Warden"});
  // A small garrison against a large army: the structure falls.
  CastleRecord fort = structureAt(10, 10, "Keep", 1, 0);
  fort.guards = 10;
  fort.commanders = 0;
  fort.bowmen = 0;
  std::string castles(3 * CastleRecord::kSlotSize, '\0');
  const auto bytes = encodeCastle(fort);
  castles.replace(2 * CastleRecord::kSlotSize, bytes.size(), asString(bytes));
  defender.write("castles2.kmr", castles);
  // The attacker's game has queued the attack with id 5 and keeps its record.
  attacker.write("castcom.net", " 1 \r\nRider\r\nXK\r\n 10  10  1000  0  0  0  5 \r\n");
  std::string attack = std::string("\x01\x00", 2) + std::string(44, 'a');
  appendFixed32(attack, 5);
  attacker.write("ibbs/attacks.net", padRight(attack, 128));

  attacker.run("OUTBOUND");
  attacker.deliverTo(defender);
  defender.run("INBOUND");
  const std::string defended = defender.read("castles2.kmr");
  const CastleRecord after = decodeCastle(asBytes(std::string_view(defended).substr(2 * CastleRecord::kSlotSize)));
  EXPECT_EQ(after.ownerSystem, 2) << defender.read("kmtools.log");
  EXPECT_EQ(after.ownerCharacter, padRight("Rider", 17));
  EXPECT_NE(defender.read("daily.log").find("~11Rider~07 has ~28captured ~12Fort Keep~04 (Warden) ~10with 1000 men"),
            std::string::npos);

  defender.run("OUTBOUND");
  defender.deliverTo(attacker);
  attacker.run("INBOUND");
  EXPECT_EQ(attacker.read("ibbs/attacks.net").substr(0, 2), std::string(2, '\0')) << "the attack is acknowledged";
  const std::string notices = attacker.read("maps/notices.1");
  EXPECT_NE(notices.find("Thy Army~07 has ~28captured ~12Fort Keep~04 (Warden)"), std::string::npos) << notices;
  EXPECT_NE(notices.find("~07Army Success: +~29"), std::string::npos) << notices;
  EXPECT_GT(attacker.player(1).members[0].experience, 0);
}

}  // namespace
}  // namespace km2
