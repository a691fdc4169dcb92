/*
 * Builds a game directory in memory and judges what a run left in it. sweepGame makes the starting
 * state and gameImage turns any state into a map of names and contents, which the two comparisons
 * work on. compareWithNormalRun wants the same end state as a normal run; compareEffects also
 * takes the image from before the run, so that it can tell a change that was lost from one made
 * twice. Both give their findings to a SweepReport as a found and an expected count, or as a
 * problem.
 */
#include "tests/support/sweep_game.h"

#include <algorithm>

#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/text_util.h"
#include "tools/core/config_record.h"
#include "tools/core/league_tables.h"

namespace km2::testing {

namespace {

// Joins with a backslash, while gameImage reads with "/": the file system has to take both for the
// same file.
std::string gamePath(std::string_view name) { return std::string(kSweepDir) + "\\" + std::string(name); }

std::string playersFile(const std::vector<std::string>& names) {
  std::string file;
  for (const std::string& name : names) {
    PlayerRecord record = decodePlayer(std::vector<std::uint8_t>(PlayerRecord::kSize));
    record.characterName = padRight(name, PlayerRecord::kNameWidth);
    record.bankGold = 1000;
    record.turnsLeft = 20;
    record.mapX = 10;
    const auto bytes = encodePlayer(record);
    file.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Fills the slot with zeros, so that record i, counted from 0, starts at i * kSlotSize.
    file.append(PlayerRecord::kSlotSize - PlayerRecord::kSize, '\0');
  }
  return file;
}

}  // namespace

void putFile(FileSystem& fs, std::string_view name, std::string_view bytes) {
  fs.open(gamePath(name), OpenMode::Output, Share::DenyNone, NewNameCase::Keep).append(bytes);
}

// A missing file and an empty one look alike here; gameImage tells them apart.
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
    // A changed file counts 0 just as a missing one does; only compareEffects separates the two.
    report.count(found != image.end() && found->second == content ? 1 : 0, 1, name + " as a normal run leaves it");
  }
  // The first loop sees only names of the normal image, so additional files and directories need
  // this second pass.
  for (const auto& [name, content] : image) {
    if (!normal.contains(name) && !ignored.contains(name)) report.problem(name + " is left");
  }
}

namespace {

// Cuts text after each end mark, which stays with its unit, so the units joined give the text
// again: "a\r\nb\rc" becomes "a\r\n", "b\r" and "c".
std::vector<std::string> unitsOf(std::string_view text) {
  std::vector<std::string> units;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A CR with an LF after it does not end the unit; the LF does, which keeps the pair together.
    const bool lineEnd = text[at] == '\n' || (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
    if (lineEnd || text[at] == '\xc9') {
      units.emplace_back(text.substr(start, at + 1 - start));
      start = at + 1;
    }
  }
  // An unfinished last record is a unit too, so a write cut short shows up as a difference.
  if (start < text.size()) units.emplace_back(text.substr(start));
  return units;
}

std::map<std::string, int> unitCounts(std::string_view text) {
  std::map<std::string, int> counts;
  for (std::string& unit : unitsOf(text)) ++counts[std::move(unit)];
  return counts;
}

int countIn(const std::map<std::string, int>& counts, const std::string& unit) {
  const auto it = counts.find(unit);
  return it == counts.end() ? 0 : it->second;
}

// The cast keeps bytes from 128 up from comparing as negative where char is signed, which would
// turn them into dots.
std::string shown(std::string_view bytes) {
  std::string text;
  for (const char c : bytes.substr(0, 48)) text += static_cast<unsigned char>(c) < 32 ? '.' : c;
  return bytes.size() > 48 ? text + "..." : text;
}

// Empty past the end, so files of different lengths can be compared slot by slot; the last slot
// may be short.
std::string_view slotOf(std::string_view content, std::size_t slot, std::size_t size) {
  const std::size_t at = slot * size;
  return at >= content.size() ? std::string_view() : content.substr(at, size);
}

void compareSlots(const std::string& name, std::string_view before, std::string_view normal, std::string_view now,
                  std::size_t size, SweepReport& report) {
  // Rounds up, so a partial last slot is compared too: lengths 100, 250 and 300 with size 128 give
  // (300 + 127) / 128 = 3 slots.
  const std::size_t slots = (std::max({before.size(), normal.size(), now.size()}) + size - 1) / size;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    const std::string_view b = slotOf(before, slot, size), r = slotOf(normal, slot, size), f = slotOf(now, slot, size);
    if (b == r && f == r) continue;
    // 1 is the normal result, 0 a slot still as before, 2 anything else, including a slot the
    // normal run left alone.
    report.count(f == r ? 1 : f == b ? 0 : 2, 1, name + " slot " + std::to_string(slot + 1));
  }
}

void compareUnits(const std::string& name, std::string_view before, std::string_view normal, std::string_view now,
                  SweepReport& report) {
  const auto b = unitCounts(before), r = unitCounts(normal), f = unitCounts(now);
  std::set<std::string> units;
  for (const auto* counts : {&r, &f}) {
    // Units found only in before are left out: when a run completes an unfinished last line, the
    // old fragment is rightly gone.
    for (const auto& [unit, n] : *counts) units.insert(unit);
  }
  for (const std::string& unit : units) {
    const int expected = countIn(r, unit);
    const int found = countIn(f, unit);
    // Counts cover the whole file, old copies included. With one copy before and two after a
    // normal run, finding one means the new one was lost, and three that it was added twice.
    if (expected == countIn(b, unit) && found == expected) continue;
    report.count(found, expected, name + ": " + shown(unit));
  }
}

}  // namespace

void compareEffects(const GameImage& now, const GameImage& before, const GameImage& normal, const EffectRules& rules,
                    SweepReport& report) {
  std::set<std::string> names;
  for (const GameImage* image : {&before, &normal, &now}) {
    for (const auto& [name, content] : *image) names.insert(name);
  }
  for (const std::string& name : names) {
    if (rules.ignored.contains(name)) continue;
    const auto b = before.find(name), r = normal.find(name), f = now.find(name);
    // The name comes from one of the three images, so here it can only be from now.
    if (r == normal.end() && b == before.end()) {
      report.problem(name + " is left");
      continue;
    }
    // Stands in for the content of a missing file, so that it differs from an empty one.
    const std::string none = "<none>";
    const std::string& was = b == before.end() ? none : b->second;
    const std::string& should = r == normal.end() ? none : r->second;
    const std::string& is = f == now.end() ? none : f->second;
    if (was == should && is == should) continue;
    if (const auto size = rules.slotSizes.find(name); size != rules.slotSizes.end()) {
      // Units are compared only when the normal run did nothing but append, so that the old
      // content is a prefix of the new; a rewritten or missing file is judged whole below.
      compareSlots(name, was, should, is, size->second, report);
    } else if (should != none && is != none && should.starts_with(was == none ? "" : was)) {
      compareUnits(name, was == none ? "" : was, should, is, report);
    } else {
      report.count(is == should ? 1 : is == was ? 0 : 2, 1, name);
    }
  }
}

// Moves on by one character after a match, so overlapping ones count: "aa" is in "aaa" twice.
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
    // The own address comes from the list of systems; if own is not among them, the default
    // address stays.
    if (s.number == league.own) config.bbsAddress = s.address;
  }
  writeConfigFile(*fs, gamePath("km2.cfg"), config);
  putFile(*fs, "km2nodes.kmr", nodelist);
  GameState state;
  // Taken from the same names as players.kmr, so that count and records agree.
  state.playerCount = static_cast<std::int16_t>(league.players.size());
  writeGameState(*fs, gamePath("gamedata.kmr"), state);
  putFile(*fs, "players.kmr", playersFile(league.players));
  // The day of testDateTime, followed by one "." for each system number up to kMaxSystem: the
  // state once the day's lists have gone out.
  putFile(*fs, "interbbs.dat", "12-22-2026\r\n");
  putFile(*fs, "sendplay.lst", std::string(kMaxSystem, '.'));
  return fs;
}

}  // namespace km2::testing
