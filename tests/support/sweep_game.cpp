#include "tests/support/sweep_game.h"

#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/text_util.h"
#include "tools/core/config_record.h"
#include "tools/core/league_tables.h"

namespace km2::testing {

namespace {

std::string gamePath(std::string_view name) { return std::string(kSweepDir) + "\\" + std::string(name); }

std::string playersFile(const std::vector<std::string>& names) {
  std::string file;
  for (const std::string& name : names) {
    PlayerRecord record = decodePlayer(std::vector<std::uint8_t>(PlayerRecord::kSize));
    record.characterName = padRight(name, PlayerRecord::kNameWidth);
    record.bankGold = 1000;
    const auto bytes = encodePlayer(record);
    file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    file.append(PlayerRecord::kSlotSize - PlayerRecord::kSize, '\0');
  }
  return file;
}

}  // namespace

void putFile(FileSystem& fs, std::string_view name, std::string_view bytes) {
  fs.open(gamePath(name), OpenMode::Output, Share::DenyNone, NewNameCase::Keep).append(bytes);
}

std::string fileOrEmpty(FileSystem& fs, std::string_view name) {
  std::optional<File> file = fs.openIfExists(gamePath(name), OpenMode::Input, Share::DenyNone);
  return file ? file->readAll() : std::string();
}

GameImage gameImage(MemoryFileSystem& fs) {
  GameImage image;
  for (const std::string& name : fs.directoriesBelow(kSweepDir)) image[name] = "<dir>";
  for (const std::string& name : fs.filesBelow(kSweepDir)) {
    image[name] = fs.readWholeFile(std::string(kSweepDir) + "/" + name);
  }
  return image;
}

void compareWithNormalRun(MemoryFileSystem& fs, const GameImage& normal, const std::set<std::string>& ignored,
                          SweepReport& report) {
  const GameImage image = gameImage(fs);
  for (const auto& [name, content] : normal) {
    if (ignored.contains(name)) continue;
    const auto found = image.find(name);
    report.count(found != image.end() && found->second == content ? 1 : 0, 1, name + " as a normal run leaves it");
  }
  for (const auto& [name, content] : image) {
    if (!normal.contains(name) && !ignored.contains(name)) report.problem(name + " is left");
  }
}

int occurrences(std::string_view text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::unique_ptr<MemoryFileSystem> sweepGame(const SweepLeague& league) {
  auto fs = std::make_unique<MemoryFileSystem>(kSweepDir);
  for (const char* dir : {"in", "mail", "outbound", "ibbs", "maps", "playdng", "dungeons"}) {
    fs->makeDirectory(gamePath(dir));
  }
  ConfigRecord config = defaultConfig();
  config.sysopName = "Sam Sysop";
  config.gamePath = std::string(kSweepDir);
  config.inboundPath = gamePath("in");
  config.outboundMailPath = gamePath("mail");
  config.leagueTag = league.tag;
  config.mailerType = league.mailer;
  std::string nodelist;
  for (const SweepSystem& s : league.systems) {
    nodelist += std::to_string(s.number) + s.hosts + "\r\n" + s.name + "\r\n" + s.address + "\r\nSysop\r\n";
    if (s.number == league.own) config.bbsAddress = s.address;
  }
  writeConfigFile(*fs, gamePath("km2.cfg"), config);
  putFile(*fs, "km2nodes.kmr", nodelist);
  GameState state;
  state.playerCount = static_cast<std::int16_t>(league.players.size());
  writeGameState(*fs, gamePath("gamedata.kmr"), state);
  putFile(*fs, "players.kmr", playersFile(league.players));
  putFile(*fs, "interbbs.dat", "12-22-2026\r\n");
  putFile(*fs, "sendplay.lst", std::string(kMaxSystem, '.'));
  return fs;
}

}  // namespace km2::testing
