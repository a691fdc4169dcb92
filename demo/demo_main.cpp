// km2_demo: the game's side of the demo league of scripts/demo, for a league
// "DM" of N systems in ROOT/s1 .. ROOT/sN. System 1 is the coordinator;
// systems 2, 12, 22, ... are hubs that host the nine systems after them, as
// large leagues group their members.
//
//   km2_demo topology N        one line per system: number, host (0: none)
//   km2_demo config ROOT N     km2.cfg and the nodelist of every system
//   km2_demo play ROOT N       after CREATE: players, structures and what the
//                              game queues for other systems
//   km2_demo night ROOT N S K  system S plays night K: its players gain
//                              experience, it queues gold, a spell, an army
//                              and the notice "Greetings from Keep S on
//                              night K." for the next system, and writes its
//                              player list
//   km2_demo lists DIR         the game's player list of DIR, kmusers.net
//   km2_demo check ROOT N      did every queued record arrive once, every
//                              packet apply once, every system rank alike?
//   km2_demo rankings ROOT N   do all systems rank the league alike?
//   km2_demo show FILE...      a ranking or log in its colours
//
// Every system s sends to the next one (N to 1) gold, a spell, a bounty, a
// notice and an army for its first player; system N's second player attacks
// the fort of system 1's second player.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "gamefiles/town_record.h"
#include "platform/coding.h"
#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/errors.h"
#include "tests/support/game_fixture.h"
#include "tools/core/config_record.h"
#include "tools/core/shared_routines.h"
#include "tools/notices/notices.h"

namespace km2 {
namespace {

namespace fs = std::filesystem;

constexpr int kHubStride = 10;
constexpr std::int32_t kStartGold = 1000;
constexpr std::int32_t kAttackId = 4242;
constexpr std::int32_t kAttackArmy[4] = {900, 60, 400, 1};
constexpr std::int32_t kSpellBits = 4;
constexpr int kPlayers = 2;

int hostOf(int s) {
  if (s <= 2 || (s - 2) % kHubStride == 0) return 0;
  return 2 + (s - 2) / kHubStride * kHubStride;
}
int nextSystem(int s, int n) { return s % n + 1; }
int previousSystem(int s, int n) { return s == 1 ? n : s - 1; }

fs::path systemDir(const fs::path& root, int s) { return root / ("s" + std::to_string(s)); }
std::string address(int s) { return "1:100/" + std::to_string(s); }
std::string bbsName(int s) { return "Keep " + std::to_string(s); }

const char* const kFirstNames[] = {"Brom",  "Aelin",  "Corwin", "Dara", "Edric", "Fenna", "Garrick",
                                   "Hild",  "Ivo",    "Jessa",  "Kael", "Liss",  "Merek", "Nyra",
                                   "Osric", "Perrin", "Quenna", "Rolf", "Sable", "Tamsin"};
const char* const kSecondNames[] = {"Wren",  "Thorne", "Maud", "Ulric",  "Vesna", "Yorick", "Zelda",
                                    "Alden", "Bryn",   "Cyra", "Dorn",   "Elva",  "Faelan", "Gwen",
                                    "Hale",  "Isolde", "Jory", "Kestra", "Lorn",  "Mira"};

std::string playerName(int s, int p) {
  const std::size_t i = static_cast<std::size_t>((s - 1) % 20);
  const std::string base = p == 1 ? kFirstNames[i] : kSecondNames[i];
  return s > 20 ? base + " " + std::to_string(s) : base;
}
// Distinct everywhere, so that ties never decide an order.
std::int32_t experienceOf(int s, int p) { return 1000 * s + 500 * p; }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void appendFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string lines(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "\r\n";
  return text;
}

// Several values on one line, each in a print zone of 14 characters.
std::string printZones(const std::vector<long long>& values) {
  std::string line;
  for (std::size_t i = 0; i < values.size(); ++i) {
    line += printedNumber(values[i]);
    if (i + 1 < values.size()) line.resize((line.size() + 13) / 14 * 14, ' ');
  }
  return line;
}

std::string padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// ---- config

std::vector<fixture::LeagueMember> leagueMembers(int n) {
  std::vector<fixture::LeagueMember> members;
  for (int s = 1; s <= n; ++s) {
    members.push_back({s, bbsName(s), address(s), "Sysop " + std::to_string(s)});
    for (int t = s + 1; t <= n; ++t) {
      if (hostOf(t) == s) members.back().hosts.push_back(t);
    }
  }
  return members;
}

void writeConfig(const fs::path& root, int n) {
  const std::vector<fixture::LeagueMember> members = leagueMembers(n);
  fs::create_directories(root);
  for (int s = 1; s <= n; ++s) {
    const fs::path dir = systemDir(root, s);
    fixture::GameFixture game;
    // CREATE makes the others.
    game.directories = {"in", "mail", "outbound"};
    // Absolute paths: the mailer opens an attached packet by the path in the
    // message's subject.
    ConfigRecord& config = game.configureUnder(dir.string());
    config.sysopName = "Sysop " + std::to_string(s);
    config.bbsName = bbsName(s);
    config.leagueTag = "DM";
    config.bbsAddress = address(s);
    // "^" in the subject: the mailer deletes the packet once sent.
    config.mailerType = "Binkley";
    // The subject holds the packet path and is read to 71 bytes.
    if (config.inboundPath.size() > 40) throw std::runtime_error(dir.string() + " is too long a path for the league");
    game.members = members;
    DiskFileSystem files(dir.string());
    game.write(files, dir.string());
  }
}

// ---- play

// Player p of system s as the demo starts it.
PlayerRecord startingPlayer(int s, int p) {
  PlayerRecord record = fixture::namedPlayer(playerName(s, p));
  record.ownerName = padded("Caller " + std::to_string(p), 30);
  record.bankGold = kStartGold;
  record.members[0].experience = experienceOf(s, p);
  record.turnsTotal = 40 * s + p;
  record.classId = static_cast<std::int16_t>(1 + (s + p) % 6);
  record.joustGold = 70 * s + 11 * p;
  record.duelGold = 30 * s + 13 * p;
  return record;
}

// Each system's castle and fort lie together, the systems spread over the
// map; no two structures of the league share a position.
CastleRecord structure(int s, int p) {
  CastleRecord record;
  const bool castle = p == 1;
  record.name = padded(castle ? "Highspire" : "Stonewatch", CastleRecord::kNameWidth);
  record.x = static_cast<std::int16_t>(40 + (s * 379) % 880 + (castle ? 0 : 40));
  record.y = static_cast<std::int16_t>(60 + (s * 613) % 820 + (castle ? 0 : 60));
  record.ownerPlayer = static_cast<std::int16_t>(p);
  record.flag = padded("*", CastleRecord::kFlagWidth);
  record.flagCode = 1;
  record.kind = castle ? 2 : 1;
  record.guards = castle ? 400 : 6;
  record.commanders = castle ? 20 : 1;
  record.bowmen = castle ? 150 : 4;
  record.ownerCharacter = padded(playerName(s, p), CastleRecord::kOwnerWidth);
  return record;
}

// A notice as the game queues it: destination byte, the player's name, and
// the text scrambled with the sending system's key.
std::string queuedNotice(int origin, int destination, const std::string& to, const std::string& text) {
  return "\xc8" + std::string(1, static_cast<char>(destination)) + to + "\xc8" + scrambleText(text + "\r", origin) +
         "\xc9";
}

std::int32_t goldFrom(int s) { return 100 + s; }
std::int32_t bountyFrom(int s) { return 300 + s; }
std::int32_t armyFrom(int s, int k) { return 10 * s + k + 1; }
std::string noticeFrom(int s) { return "~11Greetings from Keep " + std::to_string(s); }

// The attack as the game sends it: its record in ibbs\attacks.net, counted in
// gamedata.kmr, and the extended K command with the catapults and attackId.
void queueAttack(const fs::path& dir, int s, GameState& state) {
  const CastleRecord target = structure(1, 2);
  appendFile(dir / "castcom.net", lines({printedNumber(1), playerName(s, 2), "XK",
                                         printZones({target.x, target.y, kAttackArmy[0], kAttackArmy[1], kAttackArmy[2],
                                                     kAttackArmy[3], kAttackId})}));
  std::vector<std::uint8_t> record(CastleRecord::kSlotSize);
  encodeFixed16(record, 0, 1);
  encodeFixed32(record, 46, kAttackId);
  writeFile(dir / "ibbs" / "attacks.net", std::string(record.begin(), record.end()));
  state.attackCount = 1;
}

// The towns plyredit moves a player to, the first of them the starting
// town; a system that has the game's own keeps them.
void writeTowns(const fs::path& dir, int s) {
  if (fs::exists(dir / "towns.kmr")) return;
  const std::vector<std::string> names = {"Keep " + std::to_string(s) + " Market", "Harrow Ford", "Greywater"};
  std::string file;
  for (std::size_t t = 0; t < names.size(); ++t) {
    TownRecord town;
    town.name = names[t];
    town.flags = t == 0 ? 1 : 0;
    town.x = 10 + 20 * static_cast<int>(t);
    town.y = 5 * s;
    const auto bytes = encodeTown(town);
    file.append(bytes.begin(), bytes.end());
  }
  writeFile(dir / "towns.kmr", file);
}

void play(const fs::path& root, int n) {
  for (int s = 1; s <= n; ++s) {
    const fs::path dir = systemDir(root, s);
    const int to = nextSystem(s, n);
    fixture::GameFixture game;
    game.directories.clear();  // CREATE has made them
    for (int p = 1; p <= kPlayers; ++p) {
      game.players.push_back(startingPlayer(s, p));
      game.structures.push_back(structure(s, p));
    }
    GameState& state = game.state.emplace(decodeGameState(readFile(dir / "gamedata.kmr")));
    state.playerCount = kPlayers;

    const std::string sender = playerName(s, 1), receiver = playerName(to, 1);
    writeFile(dir / "gold.net", lines({receiver, sender, printedNumber(goldFrom(s)), printedNumber(to)}));
    writeFile(dir / "spell.net", lines({receiver, sender, printedNumber(kSpellBits), printedNumber(to)}));
    writeFile(dir / "outbount.net", lines({receiver, sender, printedNumber(bountyFrom(s)), printedNumber(to)}));
    writeFile(dir / "notices.net", queuedNotice(s, to, receiver, noticeFrom(s)));
    writeFile(dir / "ibbs" / "army.net",
              lines({receiver, sender, printedNumber(armyFrom(s, 0)), printedNumber(armyFrom(s, 1)),
                     printedNumber(armyFrom(s, 2)), printedNumber(armyFrom(s, 3)), printedNumber(to)}));
    if (s == n) queueAttack(dir, s, state);
    writeTowns(dir, s);
    DiskFileSystem files(dir.string());
    game.write(files, dir.string());
  }
}

// ---- night

std::string nightNotice(int s, int night) {
  return "~11Greetings from Keep " + std::to_string(s) + " on night " + std::to_string(night) + ".";
}

// The players' day: experience that keeps every value of the league distinct.
void gainExperience(const fs::path& dir, int s, int night) {
  std::string players = readFile(dir / "players.kmr");
  for (int p = 1; p <= kPlayers; ++p) {
    const std::size_t at = static_cast<std::size_t>(p - 1) * PlayerRecord::kSlotSize;
    if (players.size() < at + PlayerRecord::kSize) throw std::runtime_error("no player " + std::to_string(p));
    PlayerRecord record = decodePlayer(asBytes(players).subspan(at, PlayerRecord::kSize));
    record.members[0].experience += 10 * night * s + p;
    const auto bytes = encodePlayer(record);
    std::copy(bytes.begin(), bytes.end(), players.begin() + static_cast<std::ptrdiff_t>(at));
  }
  writeFile(dir / "players.kmr", players);
}

void playNight(const fs::path& root, int n, int s, int night) {
  const fs::path dir = systemDir(root, s);
  const int to = nextSystem(s, n);
  gainExperience(dir, s, night);
  const std::string sender = playerName(s, 1), receiver = playerName(to, 1);
  appendFile(dir / "gold.net", lines({receiver, sender, printedNumber(goldFrom(s)), printedNumber(to)}));
  appendFile(dir / "spell.net", lines({receiver, sender, printedNumber(kSpellBits), printedNumber(to)}));
  appendFile(dir / "ibbs" / "army.net",
             lines({receiver, sender, printedNumber(armyFrom(s, 0)), printedNumber(armyFrom(s, 1)),
                    printedNumber(armyFrom(s, 2)), printedNumber(armyFrom(s, 3)), printedNumber(to)}));
  appendFile(dir / "notices.net", queuedNotice(s, to, receiver, nightNotice(s, night)));
}

// ---- lists

// kmusers.net as the game keeps it: per player its name, byte 200 and the 43
// data bytes that other systems rank it by.
void writeLists(const fs::path& dir) {
  const std::string players = readFile(dir / "players.kmr");
  const GameState state = decodeGameState(readFile(dir / "gamedata.kmr"));
  std::string list;
  for (int p = 1; p <= state.playerCount; ++p) {
    const std::size_t at = static_cast<std::size_t>(p - 1) * PlayerRecord::kSlotSize;
    if (players.size() < at + PlayerRecord::kSize) break;
    const PlayerRecord record = decodePlayer(asBytes(players).subspan(at, PlayerRecord::kSize));
    std::string name = record.characterName;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    list += name + "\xc8";
    // The data bytes stand at offset 17 of a net.plr entry.
    std::vector<std::uint8_t> data(43);
    encodeFixed32(data, 18 - 17, record.members[0].experience);
    data[22 - 17] = static_cast<std::uint8_t>(record.classId);
    encodeFixed32(data, 23 - 17, record.joustGold);
    encodeFixed32(data, 40 - 17, record.bounty);
    encodeFixed32(data, 44 - 17, record.turnsTotal);
    encodeFixed32(data, 48 - 17, record.duelGold);
    list.append(data.begin(), data.end());
  }
  writeFile(dir / "kmusers.net", list);
}

// ---- check

int failures = 0;

void expect(bool ok, const std::string& what) {
  if (!ok) {
    std::cout << "FAILED  " << what << "\n";
    ++failures;
  }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.push_back(line);
  }
  return result;
}

PlayerRecord player(const fs::path& dir, int p) {
  const std::string bytes = readFile(dir / "players.kmr");
  const std::size_t at = static_cast<std::size_t>(p - 1) * PlayerRecord::kSlotSize;
  if (bytes.size() < at + PlayerRecord::kSize) throw std::runtime_error("no player " + std::to_string(p));
  return decodePlayer(asBytes(bytes).subspan(at, PlayerRecord::kSize));
}

// What each system had from the one before it, once.
void checkArrivals(const fs::path& root, int n, int s) {
  const fs::path dir = systemDir(root, s);
  const int from = previousSystem(s, n);
  const std::string label = "system " + std::to_string(s) + ": ";
  const PlayerRecord first = player(dir, 1);
  expect(first.bankGold == kStartGold + goldFrom(from), label + "bank gold " + std::to_string(first.bankGold) +
                                                            ", not " + std::to_string(kStartGold + goldFrom(from)));
  expect(first.bounty == bountyFrom(from), label + "bounty " + std::to_string(first.bounty));
  expect(first.guards == armyFrom(from, 0) && first.catapults == armyFrom(from, 3),
         label + "army of " + std::to_string(first.guards) + " guards");
  expect(first.members[0].spellFlags == kSpellBits,
         label + "spell flags " + std::to_string(first.members[0].spellFlags));
  const std::string notices = readFile(dir / "maps" / "notices.1");
  expect(occurrences(notices, "has sent thee") == 1, label + "one gold notice");
  expect(occurrences(notices, noticeFrom(from) + "\r") == 1, label + "one notice from system " + std::to_string(from));
}

void checkAttack(const fs::path& root, int n) {
  const std::string attacks = readFile(systemDir(root, n) / "ibbs" / "attacks.net");
  expect(attacks.size() >= 2 && decodeFixed16(asBytes(attacks), 0) == 0,
         "system " + std::to_string(n) + ": the attack's return cleared its record in ibbs\\attacks.net");
  const std::string news = readFile(systemDir(root, 1) / "daily.log");
  const std::size_t outcomes = occurrences(news, "has ~28captured") + occurrences(news, "has failed to capture") +
                               occurrences(news, "has ~28destroyed");
  expect(outcomes == 1, "system 1: one battle in daily.log");
}

// Every packet a system was sent is listed once in its ibbs\infile.lst, and
// none is left anywhere. ROOT/sent.lst names each packet the mailer carried.
void checkPackets(const fs::path& root, int n) {
  std::map<int, std::multiset<std::string>> sent;
  for (const std::string& name : textLines(readFile(root / "sent.lst"))) {
    if (name.size() == 12) sent[std::stoi(name.substr(6, 2))].insert(name);
  }
  std::size_t total = 0;
  for (int s = 1; s <= n; ++s) {
    const fs::path dir = systemDir(root, s);
    std::multiset<std::string> received;
    for (const std::string& line : textLines(readFile(dir / "ibbs" / "infile.lst"))) {
      if (line.size() >= 12) received.insert(line.substr(line.size() - 12));
    }
    total += received.size();
    expect(received == sent[s], "system " + std::to_string(s) + ": ibbs\\infile.lst lists " +
                                    std::to_string(received.size()) + " packets, the mailer carried " +
                                    std::to_string(sent[s].size()) + " to it");
    for (const char* sub : {"in", "outbound"}) {
      for (const auto& entry : fs::directory_iterator(dir / sub)) {
        const std::string name = entry.path().filename().string();
        expect(!name.starts_with("K2") && !name.ends_with(".km2tmp"),
               "system " + std::to_string(s) + ": " + name + " left in " + sub);
      }
    }
  }
  std::cout << total << " packets received in all\n";
}

// The league rankings. Among equal values a system ranks its own players
// first (they are collected before the lists of the others), so the order
// within a run of equal values, and so the position numbers, may differ; the
// king is crowned on the coordinator only and is not compared.
const char* const kRankings[] = {"xp.net",    "xpbbs.net",    "ibbs/bounty.net", "joust.net",  "joustbbs.net",
                                 "duels.net", "duelsbbs.net", "castle.net",      "castbbs.net"};

// What a ranking line ranks by: the value columns from "~13" to the class or line end.
std::string rankingKey(const std::string& line) {
  const std::size_t from = line.find("~13");
  if (from == std::string::npos) return line;
  const std::size_t to = std::min(line.find("~11", from), line.find("~15", from));
  return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The lines without their position numbers, each run of equal values sorted.
std::vector<std::string> comparable(const std::string& text) {
  std::vector<std::string> result;
  for (std::string line : textLines(text)) {
    if (line.size() > 7 && line.starts_with("~07") && std::isdigit(static_cast<unsigned char>(line[3]))) {
      line = line.substr(7);
    }
    result.push_back(line);
  }
  for (std::size_t begin = 0; begin < result.size();) {
    std::size_t end = begin + 1;
    while (end < result.size() && rankingKey(result[end]) == rankingKey(result[begin])) ++end;
    std::sort(result.begin() + static_cast<std::ptrdiff_t>(begin), result.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end;
  }
  return result;
}

void checkRankings(const fs::path& root, int n) {
  for (const char* file : kRankings) {
    const std::vector<std::string> reference = comparable(readFile(systemDir(root, 1) / file));
    expect(reference.size() > 4, std::string("system 1: ") + file + " ranks somebody");
    for (int s = 2; s <= n; ++s) {
      const std::vector<std::string> other = comparable(readFile(systemDir(root, s) / file));
      const auto [a, b] = std::mismatch(reference.begin(), reference.end(), other.begin(), other.end());
      if (a == reference.end() && b == other.end()) continue;
      expect(false, std::string(file) + " of system " + std::to_string(s) +
                        " differs from system 1's:\n    1: " + (a == reference.end() ? "" : *a) + "\n    " +
                        std::to_string(s) + ": " + (b == other.end() ? "" : *b));
    }
  }
}

int check(const fs::path& root, int n) {
  for (int s = 1; s <= n; ++s) checkArrivals(root, n, s);
  checkAttack(root, n);
  checkPackets(root, n);
  checkRankings(root, n);
  std::cout << (failures == 0 ? "ok: every record arrived once, every system ranks the league alike\n"
                              : std::to_string(failures) + " checks failed\n");
  return failures == 0 ? 0 : 1;
}

// ---- show

// The game's colour codes, "~" and two digits, as console colours.
void show(Console& console, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '~' && i + 2 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 2]))) {
      console.setColour((text[i + 1] - '0') * 10 + (text[i + 2] - '0'));
      i += 2;
    } else if (c == '\n') {
      console.newLine();
    } else if (c != '\r') {
      console.print(std::string_view(&text[i], 1));
    }
  }
  console.setColour(7);
}

int number(const char* text) {
  const int n = std::atoi(text);
  if (n < 1 || n > 99) throw std::runtime_error(std::string("not a league size: ") + text);
  return n;
}

int run(const std::vector<std::string>& args) {
  const std::string command = args.empty() ? "" : args[0];
  if (command == "topology" && args.size() == 2) {
    for (int s = 1, n = number(args[1].c_str()); s <= n; ++s) std::cout << s << " " << hostOf(s) << "\n";
    return 0;
  }
  if (command == "show" && args.size() >= 2) {
    TerminalConsole console = TerminalConsole::standardOutput();
    for (std::size_t i = 1; i < args.size(); ++i) show(console, readFile(args[i]));
    console.flush();
    return 0;
  }
  if (command == "night" && args.size() == 5) {
    const fs::path root = fs::absolute(args[1]).lexically_normal();
    const int n = number(args[2].c_str()), s = number(args[3].c_str());
    playNight(root, n, s, std::stoi(args[4]));
    writeLists(systemDir(root, s));
    return 0;
  }
  if (command == "lists" && args.size() == 2) {
    writeLists(fs::absolute(args[1]));
    return 0;
  }
  if (args.size() == 3) {
    const fs::path root = fs::absolute(args[1]).lexically_normal();
    const int n = number(args[2].c_str());
    if (command == "config") writeConfig(root, n);
    if (command == "play") play(root, n);
    if (command == "check") return check(root, n);
    if (command == "rankings") {
      checkRankings(root, n);
      return failures == 0 ? 0 : 1;
    }
    if (command == "config" || command == "play") return 0;
  }
  std::cerr
      << "usage: km2_demo topology N | config ROOT N | play ROOT N | night ROOT N S K | lists DIR | check ROOT N |"
         " rankings ROOT N | show FILE...\n";
  return 2;
}

}  // namespace
}  // namespace km2

int main(int argc, char** argv) {
  try {
    return km2::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "km2_demo: " << e.what() << "\n";
    return 1;
  }
}
