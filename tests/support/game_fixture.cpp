/*
 * Builds the content of a game directory in memory and writes it out in one go. The caller fills a
 * GameFixture, directly or through the configure and add methods, and then calls write, which
 * leaves the fixture unchanged and can be used again for another directory.
 */
#include "tests/support/game_fixture.h"

#include "platform/text_util.h"

namespace km2::fixture {

std::string nodelistText(const std::vector<LeagueMember>& members) {
  std::string text;
  for (const LeagueMember& m : members) {
    std::string numberLine = std::to_string(m.system);
    if (!m.hosts.empty()) numberLine += " HOST";
    for (const int hosted : m.hosts) numberLine += " " + std::to_string(hosted);
    // An empty field still gets its line, so that each member keeps exactly four and the next one
    // starts where a reader expects it.
    for (const std::string& line : {numberLine, m.name, m.address, m.sysop}) text += line + "\r\n";
  }
  return text;
}

PlayerRecord namedPlayer(std::string_view name) {
  PlayerRecord record = PlayerRecord::blank();
  record.characterName = padRight(name, PlayerRecord::kNameWidth);
  return record;
}

// Replaces a configuration set earlier, so changes belong after this call, on the record it
// returns.
ConfigRecord& GameFixture::configure() { return config.emplace(defaultConfig()); }

ConfigRecord& GameFixture::configureUnder(const std::string& dir) {
  ConfigRecord& c = configure();
  c.gamePath = dir;
  c.inboundPath = dir + "/in";
  c.outboundMailPath = dir + "/mail";
  return c;
}

// The reference holds only until the next player is added, which may move the vector's records.
PlayerRecord& GameFixture::addPlayer(std::string_view name) { return players.emplace_back(namedPlayer(name)); }

void GameFixture::write(FileSystem& fs, const std::string& dir) const {
  const auto path = [&dir](std::string_view name) { return dir + "/" + std::string(name); };
  const auto put = [&](std::string_view name, std::string_view bytes) {
    fs.open(path(name), OpenMode::Output, Share::DenyNone).append(bytes);
  };
  // The game directory comes first because the others are made inside it.
  fs.makeDirectory(dir);
  for (const std::string& sub : directories) fs.makeDirectory(path(sub));
  if (config) writeConfigFile(fs, path("km2.cfg"), *config);
  if (!members.empty()) put("km2nodes.kmr", nodelistText(members));
  if (!players.empty()) put("players.kmr", encodePlayersFile(players));
  if (!structures.empty()) {
    File castles = fs.open(path("castles2.kmr"), OpenMode::Binary, Share::DenyNone);
    for (std::size_t i = 0; i < structures.size(); ++i) {
      // Slots count from 1, so structures[0] goes to slot 1.
      writeWholeCastleSlot(castles, static_cast<int>(i + 1), structures[i]);
    }
  }
  if (state) {
    // The count is filled in on a copy, as write is const: 0 with two players is stored as 2,
    // while a given 7 stays 7.
    GameState counted = *state;
    if (counted.playerCount == 0) counted.playerCount = static_cast<std::int16_t>(players.size());
    writeGameState(fs, path("gamedata.kmr"), counted);
  }
}

}  // namespace km2::fixture
