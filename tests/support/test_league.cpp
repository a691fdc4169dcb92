/*
 * Sets up a league as seen from one of its systems, and the contexts and expected bytes for
 * testing its outbound runs. The constructor writes the game files; setPlayers, setRandom and
 * listsSentToday then shape the next run, and newRun builds a loaded context from them. After the
 * run, packetBody checks and strips a packet's signature, leaving bytes that can be compared with
 * expectedBlock and listSections.
 */
#include "tests/support/test_league.h"

#include <gtest/gtest.h>

#include "platform/text_util.h"
#include "tests/support/game_fixture.h"
#include "tools/core/config_record.h"
#include "tools/core/nodelist.h"
#include "tools/core/shared_routines.h"
#include "tools/packets/packet_signature.h"

namespace km2::testing {

std::string bbsName(int system) { return "Keep " + std::to_string(system); }

TestLeague::TestLeague(int own, std::vector<Member> list) : ownSystem(own), members(std::move(list)) {
  fixture::GameFixture game;
  game.directories = {"outbound", "ibbs", "maps"};
  // Reads the member, as the parameter list has been moved from.
  for (const Member& m : members) game.members.push_back({m.system, bbsName(m.system), m.address, "Sysop", m.hosts});
  game.write(fs, dir.path().string());
}

void TestLeague::listsSentToday() const {
  write("interbbs.dat", "12-22-2026\r\n");
  write("sendplay.lst", std::string(kMaxSystem, '.'));
}

std::unique_ptr<RunContext> TestLeague::newRun(std::string_view mailer) {
  auto ctx = newRun(scriptedPlatform);
  // Set after the league tables are loaded, which happens with the mailer still at "[None]".
  ctx->config.mailerType = std::string(mailer);
  return ctx;
}

std::unique_ptr<RunContext> TestLeague::newRun(const Platform& platform) {
  auto ctx = std::make_unique<RunContext>(platform);
  // Used for its paths and for making the in and mail directories; the context itself is dropped,
  // as it is tied to the game's own platform and not to the one passed in.
  auto paths = runContext(*this);
  ctx->gamePath = paths->gamePath;
  ctx->inboundPath = paths->inboundPath;
  ctx->outboundMailPath = paths->outboundMailPath;
  ctx->command = "OUTBOUND";
  ctx->config = defaultConfig();
  ctx->config.leagueTag = "AB";
  ctx->config.sysopName = "Sam Sysop";
  ctx->config.mailerType = "[None]";
  ctx->gameState.playerCount = static_cast<std::int16_t>(players.size());
  std::vector<std::string> names;
  for (const std::string& name : players) names.push_back(padRight(name, 17));
  ctx->playerNames = PlayerNameTable(std::move(names));
  for (const Member& m : members) {
    if (m.system == ownSystem) ctx->bbsAddress = m.address;
  }
  ctx->log.open(ctx->fs, ctx->gameFile("kmtools.log"));
  loadLeagueTables(*ctx);
  // A failed check marks the test as failed but still returns the context.
  EXPECT_TRUE(ctx->league.ownSystemFound);
  return ctx;
}

std::vector<std::string> TestLeague::mailFiles() const { return files("mail"); }
std::vector<std::string> TestLeague::packetFiles() const { return files("outbound"); }

std::string TestLeague::packetBody(const std::string& name) const {
  const std::string bytes = read("outbound/" + name);
  if (bytes.size() < 2) {
    ADD_FAILURE() << name << " holds no signature";
    return bytes;
  }
  const std::string body = bytes.substr(0, bytes.size() - 2);
  // The signature is the last two bytes, high byte first: 0x12 0x34 reads as 0x1234. The casts
  // keep bytes above 127 from becoming negative.
  const int stored =
      (static_cast<unsigned char>(bytes[bytes.size() - 2]) << 8) | static_cast<unsigned char>(bytes[bytes.size() - 1]);
  EXPECT_EQ(stored, signatureOf(asBytes(body))) << name;
  return body;
}

std::string expectedBlock(int origin, int destination, const std::string& sections, char status) {
  return "12-22-2026V2.16" + std::string(1, status) + formatNumber(origin, 2) + formatNumber(destination, 2) +
         "\r\n\xff" + sections + "\xcd\xff\xff\xff\xff\xff\r\n";
}

std::string listSections(const std::string& users, const std::string& castles) {
  // The literals are split because a hex escape takes every hex digit that follows: joined up,
  // \xd4 would swallow the 12 of the date. Date and time are those of testDateTime.
  return "\xca" + users + "\xff\xd2" + castles +
         "\xff\xd4"
         "12-22-2026"
         "10:30:15";
}

}  // namespace km2::testing
