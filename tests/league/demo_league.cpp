// A three-system league "KM" for runs through a real mailer: system 1 the
// coordinator, system 2, and system 3 hosted by system 2, each in its own
// game directory below one folder, with the game's outgoing files queued.
//
//   km2_demo_league write ROOT   makes ROOT/s1, ROOT/s2 and ROOT/s3
//   km2_demo_league check ROOT   after the league's runs: did every queued
//                                record arrive and take effect exactly once?
//   km2_demo_league routed ROOT  have the records that pass through system 2
//                                arrived (once)?
//
// The records sent, and so what check looks for:
//   system 1: 2500 gold from Brom to Corwin on 3 (through 2), a notice to Aelin on 2
//   system 2: an army from Aelin to Brom on 1, a notice to Corwin on 3, whose
//             mail it holds for pick-up
//   system 3: 700 gold from Corwin to Brom on 1 (through its host 2)
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "gamefiles/player_record.h"
#include "platform/clock.h"
#include "platform/disk_file_system.h"
#include "tests/support/game_fixture.h"
#include "tools/core/shared_routines.h"
#include "tools/notices/notices.h"

namespace km2 {
namespace {

namespace fs = std::filesystem;

constexpr int kSystems = 3;
constexpr std::int32_t kStartGold = 1000;

struct Player {
  int system;
  std::string name;
};
// One player per system, player number 1 on each.
const std::vector<Player> kPlayers = {{1, "Brom"}, {2, "Aelin"}, {3, "Corwin"}};

constexpr std::int32_t kGoldTo3 = 2500;
constexpr std::int32_t kGoldTo1 = 700;
constexpr std::int32_t kArmy[4] = {110, 12, 130, 4};  // guards, commanders, bowmen, catapults
const std::string kNoticeTo2 = "~11Greetings from Keep 1 to Aelin";
const std::string kNoticeTo3 = "~11Greetings from Keep 2 to Corwin";

fs::path systemDir(const fs::path& root, int system) { return root / ("s" + std::to_string(system)); }
std::string address(int system) { return "1:100/" + std::to_string(system); }

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\r\n";
  return text;
}

// A notice as the game queues it in notices.net: destination byte, the
// player's name, and the text scrambled with the sending system's key.
std::string queuedNotice(int origin, int destination, const std::string& to, const std::string& text) {
  return "\xc8" + std::string(1, static_cast<char>(destination)) + to + "\xc8" + scrambleText(text + "\r", origin) +
         "\xc9";
}

void writeSystem(const fs::path& root, int system) {
  const fs::path dir = systemDir(root, system);
  fixture::GameFixture game;
  // Absolute paths: the mailer opens the attached packet by the path in the
  // message's subject.
  ConfigRecord& config = game.configureUnder(dir.string());
  config.sysopName = "Sysop " + std::to_string(system);
  config.bbsName = "Keep " + std::to_string(system);
  config.leagueTag = "KM";
  config.bbsAddress = address(system);
  // The packet subject gets the "^" that has the mailer delete the packet once sent.
  config.mailerType = "Binkley";
  for (int s = 1; s <= kSystems; ++s) {
    game.members.push_back({s, "Keep " + std::to_string(s), address(s), "Sysop " + std::to_string(s)});
    if (s == 2) game.members.back().hosts = {3};
  }
  game.addPlayer(kPlayers[system - 1].name).bankGold = kStartGold;
  game.state.emplace();
  fs::create_directories(root);
  DiskFileSystem files(dir);
  game.write(files, dir.string());
  // The player and castle lists count as sent today, so that the packets
  // carry only the records below.
  writeFile(dir / "interbbs.dat", SystemClock().date() + "\r\n");
  writeFile(dir / "sendplay.lst", std::string(99, '.'));

  if (system == 1) {
    writeFile(dir / "gold.net", lines({"Corwin", "Brom", printedNumber(kGoldTo3), printedNumber(3)}));
    writeFile(dir / "notices.net", queuedNotice(1, 2, "Aelin", kNoticeTo2));
  } else if (system == 2) {
    writeFile(dir / "ibbs" / "army.net", lines({"Brom", "Aelin", printedNumber(kArmy[0]), printedNumber(kArmy[1]),
                                                printedNumber(kArmy[2]), printedNumber(kArmy[3]), printedNumber(1)}));
    writeFile(dir / "notices.net", queuedNotice(2, 3, "Corwin", kNoticeTo3));
    // System 3 picks up its mail from its host.
    writeFile(dir / "hold.kmr", lines({"hold 3"}));
  } else {
    writeFile(dir / "gold.net", lines({"Brom", "Corwin", printedNumber(kGoldTo1), printedNumber(1)}));
  }
}

// ---- check

int failures = 0;

void expect(bool ok, const std::string& what) {
  std::cout << (ok ? "ok      " : "FAILED  ") << what << "\n";
  if (!ok) ++failures;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

PlayerRecord player(const fs::path& dir) {
  const std::string bytes = readFile(dir / "players.kmr");
  if (bytes.size() < PlayerRecord::kSize) throw std::runtime_error("no player in " + dir.string());
  return decodePlayer(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + PlayerRecord::kSize));
}

// Every received packet is listed once in ibbs\infile.lst, none is left
// behind in the inbound or outbound directory.
void checkPackets(const fs::path& dir, const std::string& label) {
  std::istringstream list(readFile(dir / "ibbs" / "infile.lst"));
  std::vector<std::string> names;
  for (std::string line; std::getline(list, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 12) names.push_back(line.substr(line.size() - 12));
  }
  bool unique = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) unique = unique && names[i] != names[j];
  }
  expect(!names.empty() && unique,
         label + ": ibbs\\infile.lst lists " + std::to_string(names.size()) + " packets, each once");
  for (const char* sub : {"in", "outbound"}) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / sub)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("K2") || name.starts_with("k2")) left.push_back(name);
    }
    expect(left.empty(), label + ": no packet left in " + sub + (left.empty() ? "" : " (" + left.front() + ")"));
  }
}

// The gold that system 2 passes on, each way once.
void checkRouted(const fs::path& root) {
  const PlayerRecord brom = player(systemDir(root, 1));
  expect(brom.bankGold == kStartGold + kGoldTo1, "system 1: Brom's bank gold is " +
                                                     std::to_string(kStartGold + kGoldTo1) + " (is " +
                                                     std::to_string(brom.bankGold) + ")");
  const PlayerRecord corwin = player(systemDir(root, 3));
  expect(corwin.bankGold == kStartGold + kGoldTo3, "system 3: Corwin's bank gold is " +
                                                       std::to_string(kStartGold + kGoldTo3) + " (is " +
                                                       std::to_string(corwin.bankGold) + ")");
}

int check(const fs::path& root) {
  const fs::path s1 = systemDir(root, 1), s2 = systemDir(root, 2), s3 = systemDir(root, 3);

  checkRouted(root);
  const PlayerRecord brom = player(s1);
  expect(
      brom.guards == kArmy[0] && brom.commanders == kArmy[1] && brom.bowmen == kArmy[2] && brom.catapults == kArmy[3],
      "system 1: Brom has the army from system 2 once (guards " + std::to_string(brom.guards) + ")");
  const std::string bromNotices = readFile(s1 / "maps" / "notices.1");
  expect(occurrences(bromNotices, "has sent thee") == 1, "system 1: one gold notice for Brom");
  expect(occurrences(readFile(s1 / "maps" / "daily.1"), "An Army has arrived") == 1,
         "system 1: one army notice for Brom");

  expect(occurrences(readFile(s2 / "maps" / "notices.1"), kNoticeTo2) == 1,
         "system 2: Aelin has the notice from system 1 once");

  const std::string corwinNotices = readFile(s3 / "maps" / "notices.1");
  expect(occurrences(corwinNotices, "has sent thee") == 1, "system 3: one gold notice for Corwin");
  expect(occurrences(corwinNotices, kNoticeTo3) == 1, "system 3: Corwin has the notice from system 2 once");

  checkPackets(s1, "system 1");
  checkPackets(s2, "system 2");
  checkPackets(s3, "system 3");
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace km2

int main(int argc, char** argv) {
  const std::string command = argc == 3 ? argv[1] : "";
  if (command != "write" && command != "check" && command != "routed") {
    std::cerr << "usage: km2_demo_league write|check|routed ROOT\n";
    return 2;
  }
  const std::filesystem::path root = std::filesystem::absolute(argv[2]);
  try {
    if (command == "check") return km2::check(root);
    if (command == "routed") {
      km2::checkRouted(root);
      return km2::failures == 0 ? 0 : 1;
    }
    for (int s = 1; s <= km2::kSystems; ++s) km2::writeSystem(root, s);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "km2_demo_league: " << e.what() << "\n";
    return 1;
  }
}
