/*
 * Sets up the game one fuzz input runs against, applies the input as a packet and reports files
 * that should not exist afterwards. The constructor opens a copy of a prototype store and then
 * fills the run context by hand, so player names, config and state have to be kept the same in
 * both places. dispatch comes first and may throw; unexpectedFiles then looks through the same
 * store.
 */
#include "tests/fuzz/fuzz_game.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/text_util.h"
#include "tests/support/game_fixture.h"
#include "tools/core/config_record.h"
#include "tools/inbound/dispatcher.h"
#include "tools/inbound/notice_target.h"

namespace km2::fuzzing {

namespace {

constexpr std::string_view kPacketName = "K2KM0102.001";
// Every input gets a game directory of its own in memory.
constexpr std::string_view kGameDir = "/km2fuzz";

void writeFile(FileSystem& fs, const std::string& path, std::string_view bytes) {
  fs.open(path, OpenMode::Output, Share::DenyNone, NewNameCase::Keep).append(bytes);
}

// Three structures in the first slots of 100, the rest zero bytes.
std::vector<CastleRecord> structures() {
  std::vector<CastleRecord> slots(100);
  // Slots are numbered from 1, so slot 1 lands at index 0. An owner is either a player here with
  // system 0, or another system with player 0.
  auto put = [&slots](int slot, int x, int y, int ownerPlayer, int ownerSystem) {
    CastleRecord& r = slots[static_cast<std::size_t>(slot - 1)];
    r.x = static_cast<std::int16_t>(x);
    r.y = static_cast<std::int16_t>(y);
    r.ownerPlayer = static_cast<std::int16_t>(ownerPlayer);
    r.ownerSystem = static_cast<std::int16_t>(ownerSystem);
  };
  put(1, 10, 10, 1, 0);
  put(2, 20, 20, 0, 4);
  put(3, 30, 30, 2, 0);
  return slots;
}

// name is prefix, a number and suffix.
bool isNumbered(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // Requiring at least one character in between keeps prefix and suffix from overlapping and the
  // length below from wrapping. It also rejects a bare "maps/notices.", which all_of would accept
  // as an empty number. For "playdng/castle12.log", 20 characters less 14 and 4 leave "12".
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  const std::string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The names the inbound routines may write, relative to the game directory.
bool isAllowedFile(const std::string& relative) {
  // Entries must be lower case, because the name is lowered before the comparison. The packet
  // itself is listed since dispatch puts it there.
  static constexpr std::array<std::string_view, 20> kFiles = {
      "km2.cfg",       "km2nodes.kmr",    "gamedata.kmr",     "players.kmr",     "castles2.kmr",
      "assassin.kmr",  "net.plr",         "sendplay.lst",     "date.net",        "notices.net",
      "castcom.net",   "gold.net",        "ibbs/status.net",  "ibbs/dates.net",  "ibbs/castles.net",
      "ibbs/army.net", "ibbs/retatt.net", "ibbs/attacks.net", "ibbs/infile.run", "in/k2km0102.001"};
  const std::string name = toLowerAscii(relative);
  return std::find(kFiles.begin(), kFiles.end(), name) != kFiles.end() || isNumbered(name, "maps/notices.", "") ||
         isNumbered(name, "maps/daily.", "") || isNumbered(name, "playdng/castle", ".log") ||
         isNumbered(name, "outbound/outbound.", "");
}

ConfigRecord fuzzConfig() {
  ConfigRecord config = defaultConfig();
  config.leagueTag = "KM";
  return config;
}

GameState fuzzGameState() {
  GameState state;
  // Both counts follow the data written in freshGameStore: three players, and two entries of 100
  // characters in assassin.kmr.
  state.playerCount = 3;
  state.assassinCount = 2;
  state.blackCloud = 32'765;
  return state;
}

std::string gamePath() { return std::string(kGameDir) + "\\"; }

// The game directory as every input finds it: made once, copied per input.
std::shared_ptr<MemoryStore> freshGameStore() {
  // The lambda runs on the first call only; later inputs reach the prototype just through copy().
  static const std::shared_ptr<const MemoryStore> prototype = [] {
    MemoryFileSystem fs{std::filesystem::path(kGameDir)};
    fixture::GameFixture game;
    game.directories = {"in", "maps", "ibbs", "playdng", "outbound"};
    game.config = fuzzConfig();
    game.members = {{1, "Coordinator BBS", "1:100/1", ""}};
    for (const char* name : {"Brom", "Aelin", "#Gone"}) {
      PlayerRecord& player = game.addPlayer(name);
      // Bank gold starts 483,647 below the signed 32-bit maximum and guards 483,648 above the
      // minimum, so a moderate amount in a packet is enough to reach either limit.
      player.bankGold = 2'147'000'000;
      player.guards = -2'147'000'000;
    }
    game.structures = structures();
    game.state = fuzzGameState();
    game.write(fs, std::string(kGameDir));
    writeFile(fs, "assassin.kmr", padRight("Vex", 100) + padRight("[None]", 100));
    return std::shared_ptr<const MemoryStore>(fs.store());
  }();
  return prototype->copy();
}

}  // namespace

// The fixed time, two days after kDate, gives a repeated input the same clock.
FuzzGame::FuzzGame() : clock_(DateTime{2026, 12, 22, 10, 30, 15, 0}) {
  fs_ = std::make_unique<MemoryFileSystem>(freshGameStore(), std::filesystem::path(kGameDir));
  ctx_ = std::make_unique<RunContext>(Platform{*fs_, console_, clock_, random_});
  RunContext& ctx = *ctx_;
  ctx.gamePath = gamePath();
  ctx.inboundPath = ctx.gamePath + "in\\";
  ctx.config = fuzzConfig();
  ctx.gameState = fuzzGameState();
  ctx.playerNames = PlayerNameTable({padRight("Brom", 17), padRight("Aelin", 17), padRight("#Gone", 17)});
  const std::pair<int, const char*> systems[] = {
      {1, "Coordinator BBS"}, {2, "Our BBS"}, {4, "Fourth BBS"}, {5, "Fifth BBS"}, {7, "Seventh BBS"}};
  for (const auto& [number, name] : systems) ctx.league.nodes[number] = {name, "1:100/" + std::to_string(number)};
  // Each system starts with a direct route; the line for 7 must come after the loop, or the loop
  // would overwrite it.
  for (int s = 1; s <= kMaxSystem; ++s) ctx.league.routes[s] = s;
  ctx.league.routes[7] = 5;
  ctx.league.ownSystem = kOwnSystem;
  ctx.league.ownSystemFound = true;
  ctx.league.ownSystemText = "02";
}

FuzzGame::~FuzzGame() = default;

void FuzzGame::dispatch(std::string_view packet) {
  writeFile(*fs_, "in\\" + std::string(kPacketName), packet);
  // Through the progress record, as a run applies a packet.
  PacketProgress steps = PacketProgress::resume(*ctx_, {std::string(kPacketName), packet.size(), 0});
  // An exception from here skips finish and goes on to the fuzz target, which aborts.
  dispatchPacket(*ctx_, ctx_->fs.open(ctx_->inboundPath + std::string(kPacketName), OpenMode::Input, Share::DenyNone),
                 steps);
  steps.finish();
}

std::vector<std::string> FuzzGame::unexpectedFiles() const {
  std::vector<std::string> unexpected;
  for (const std::string& relative : fs_->filesBelow(kGameDir)) {
    // News logs are recognised by the form of their name instead of being listed, and only
    // directly in the game directory.
    const bool newsLog = relative.find('/') == std::string::npos && isPlainLogName(relative);
    if (!newsLog && !isAllowedFile(relative)) unexpected.push_back(relative);
  }
  return unexpected;
}

}  // namespace km2::fuzzing
