/*
 * Works out the text of each ranking file from the game's data files and returns it by file name,
 * writing nothing. Each ranking reads the local players first and then those other systems sent in
 * net.plr, sorts them into a List of 100 positions and formats that list. Since an entry goes
 * behind its equals, local players stay ahead of remote ones with the same figure. The system
 * totals are summed on the way, before the list can turn a player away.
 */
#include "tests/support/reference_rankings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <optional>

#include "gamefiles/castle_record.h"
#include "gamefiles/player_record.h"
#include "platform/coding.h"
#include "platform/text_util.h"
#include "tools/core/shared_routines.h"

namespace km2::testing {

namespace {

// One ranked player. The value rankings sort by value and leave key at zeros; the castle ranking
// sorts by key and leaves value at 0.
struct Entry {
  std::int32_t value = 0;
  std::array<std::uint8_t, 3> key{};  // castles, forts, outposts
  int system = 0;
  std::string name;
  int classCode = 0;
  std::int32_t turns = 0;
  bool occupied = false;
};

struct List {
  std::array<Entry, 101> at{};  // positions 1 to 100; an empty one compares as 0
  std::array<std::int32_t, 101> totals{};
};

// Goes up from the bottom past every smaller value and enters just below the first that is not
// smaller. With 80, 50 and 20 listed, a new 50 takes position 3 and 20 moves to 4. An empty
// position counts as 0, so a value of 0 or less is not entered even in an empty list, and position
// 100 drops out when the list is full.
void insertByValue(List& list, const Entry& entry) {
  int p = 100;
  while (p > 0 && list.at[p].value < entry.value) --p;
  if (p + 1 > 100) return;
  for (int i = 100; i >= p + 2; --i) list.at[i] = list.at[i - 1];
  list.at[p + 1] = entry;
  list.at[p + 1].occupied = true;
}

// The same insertion, comparing castles, then forts, then outposts: 1, 0, 0 ranks above 0, 9, 9. A
// player without any structure equals an empty position and is not entered.
void insertByKey(List& list, const Entry& entry) {
  int p = 100;
  while (p > 0 && std::lexicographical_compare(list.at[p].key.begin(), list.at[p].key.end(), entry.key.begin(),
                                               entry.key.end())) {
    --p;
  }
  if (p + 1 > 100) return;
  for (int i = 100; i >= p + 2; --i) list.at[i] = list.at[i - 1];
  list.at[p + 1] = entry;
  list.at[p + 1].occupied = true;
}

void addTotal(List& list, int system, std::int64_t amount) {
  list.totals[system] = saturatingAdd(list.totals[system], amount);
}

// The remainder keeps any byte inside the table: 9 gives "Thief ", and 0 or 7 an empty name. A
// negative code would index before it, so callers pass 0 to 255. The blank after "Thief" keeps the
// system column in line.
std::string classOf(int code) {
  const char* names[] = {"", "Knight", "Thief ", "Wizard", "Ranger", "Cleric", "Archer"};
  return names[code % 7];
}

std::string decimal(long long n) { return (n >= 0 ? " " : "") + std::to_string(n); }

std::string fileOf(const std::string& heading, const std::vector<std::string>& lines) {
  const std::string sep = "~03" + std::string(71, '-') + "\r\n";
  std::string out = sep + heading + "\r\n" + sep;
  for (const std::string& line : lines) out += line + "\r\n";
  return out + sep;
}

// Every system of the nodelist once, also with a total below 0: each pass
// takes the largest total not taken yet, the lowest number among equals.
std::vector<std::string> systemLines(List& list, const LeagueTables& league) {
  std::vector<std::string> lines;
  std::array<bool, 101> taken{};
  int counter = 0;
  for (int pass = 0; pass < 100; ++pass) {
    int selected = 0;
    for (int s = 1; s <= 100; ++s) {
      // Only a larger total replaces the selected one, so of two equal totals the lower system
      // number wins.
      if (!taken[s] && (selected == 0 || list.totals[s] > list.totals[selected])) selected = s;
    }
    if (selected == 0) continue;
    taken[selected] = true;
    // A system without a name uses up its pass but no number, so the printed ranks have no gaps.
    if (!league.name(selected).empty()) {
      ++counter;
      std::string name = league.name(selected);
      name = name.size() > 32 ? name.substr(0, 32) : name + std::string(32 - name.size(), ' ');
      lines.push_back("~07" + formatNumber(counter, 3) + " ~14" + name + " ~13" + decimal(list.totals[selected]));
    }
  }
  return lines;
}

struct Local {
  int number;
  PlayerRecord record;
};

std::vector<Local> localPlayers(RunContext& ctx) {
  std::vector<Local> out;
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile("players.kmr"), OpenMode::Input, Share::DenyNone);
  if (!file) return out;
  for (int r = 1; r <= ctx.gameState.playerCount; ++r) {
    // Stops at the first record the file does not hold whole. The last slot needs only kSize
    // bytes, not the full kSlotSize.
    if (static_cast<std::uint64_t>(r - 1) * PlayerRecord::kSlotSize + PlayerRecord::kSize > file->size()) break;
    PlayerRecord record = readPlayer(*file, r);
    if (record.characterName[0] != '#' && r < 100) out.push_back({r, record});
  }
  return out;
}

struct RemoteEntry {
  int system;
  std::array<std::uint8_t, 64> bytes;
};

// A missing or malformed date is always too old: only mm-dd-yyyy of digits
// with a month of 1 to 12 and a day of 1 to 31 dates a list.
bool isDate(const std::string& date) {
  if (date.size() != 10 || date[2] != '-' || date[5] != '-') return false;
  // The digits are checked before std::stoi, which throws on text without a number. The day is not
  // held against the month, so 02-31-2026 passes.
  for (int i : {0, 1, 3, 4, 6, 7, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(date[i]))) return false;
  }
  const int month = std::stoi(date.substr(0, 2));
  const int day = std::stoi(date.substr(3, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The blocks of net.plr as the rankings read them.
std::vector<RemoteEntry> remoteEntries(RunContext& ctx) {
  std::vector<RemoteEntry> out;
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile("net.plr"), OpenMode::Input, Share::DenyNone);
  if (!file) return out;
  const int thisMonth = monthNumber(ctx.clock.date());
  for (int s = 1; s <= 99; ++s) {
    if (s == ctx.league.ownSystem || ctx.league.name(s).empty()) continue;
    std::array<std::uint8_t, 10> date{};
    // Each system has 6400 bytes: a date of 10, then 64 for each player. System 3 starts at 12800,
    // its second player at 12874.
    file->readAt(static_cast<std::uint64_t>(s - 1) * 6400, date);
    const std::string listDate = decodeText(date, 0, 10);
    // Lists of this month and the last one count: a run in December takes a November list and
    // leaves out one of October.
    if (!isDate(listDate) || monthNumber(listDate) < thisMonth - 1) continue;
    for (int n = 1; n <= 99; ++n) {
      RemoteEntry entry{s, {}};
      file->readAt(static_cast<std::uint64_t>(s - 1) * 6400 + 10 + static_cast<std::uint64_t>(n - 1) * 64, entry.bytes);
      // A zero first byte ends the system's list; entries behind it are not read.
      if (entry.bytes[0] == 0) break;
      out.push_back(entry);
    }
  }
  return out;
}

std::string valueLine(int n, const Entry& e, bool turns, const LeagueTables& league) {
  std::string t = "~14" + e.name + " ~13" + decimal(e.value);
  // The 34 characters include the colour codes. A name of 17 leaves 10 for the figure with its
  // sign place, so 1234567890 is cut to 123456789.
  if (t.size() > 34) t = t.substr(0, 34);
  t += std::string(34 - t.size(), ' ');
  if (turns) {
    std::string figure = std::to_string(e.turns);
    figure = figure.size() > 8 ? figure.substr(0, 8) : figure + std::string(8 - figure.size(), ' ');
    t += "~11" + figure;
  }
  t += "~15" + classOf(e.classCode) + " ~12" + league.name(e.system);
  return "~07" + formatNumber(n, 3) + " " + t;
}

using LocalValue = std::function<std::int32_t(const PlayerRecord&)>;

// Ranks one figure: local takes it from a player record, remoteOffset says where the same figure
// lies in a net.plr entry. An empty systemFile leaves out the ranking of systems.
void valueRanking(RunContext& ctx, std::map<std::string, std::string>& files, const LocalValue& local,
                  std::size_t remoteOffset, bool turns, const std::string& file, const std::string& heading,
                  const std::string& systemFile, const std::string& systemHeading) {
  List list;
  for (const Local& p : localPlayers(ctx)) {
    // The mask brings the class to one byte, the size it has in a remote entry.
    Entry e{local(p.record),    {}, ctx.league.ownSystem, p.record.characterName, p.record.classId & 0xFF,
            p.record.turnsTotal};
    addTotal(list, e.system, e.value);
    insertByValue(list, e);
  }
  for (const RemoteEntry& r : remoteEntries(ctx)) {
    // A remote entry has its name in bytes 0 to 16, the class in byte 22 and the turns from byte
    // 44.
    Entry e{decodeFixed32(r.bytes, remoteOffset),      {},          r.system,
            blankControls(decodeText(r.bytes, 0, 17)), r.bytes[22], decodeFixed32(r.bytes, 44)};
    addTotal(list, e.system, e.value);
    insertByValue(list, e);
  }
  std::vector<std::string> lines;
  for (int n = 1; n <= 100; ++n) {
    if (list.at[n].occupied && list.at[n].value > 0) lines.push_back(valueLine(n, list.at[n], turns, ctx.league));
  }
  files[file] = fileOf(heading, lines);
  if (!systemFile.empty()) files[systemFile] = fileOf(systemHeading, systemLines(list, ctx.league));
}

struct Counts {
  int c[3] = {0, 0, 0};  // by kind: outposts, forts, castles; every one counted
  void count(const CastleRecord& r) {
    if (r.kind >= 0 && r.kind <= 2) ++c[r.kind];
  }
  // The one byte of the castle entry.
  std::uint8_t byteOf(int kind) const { return static_cast<std::uint8_t>(std::min(255, c[kind])); }
};

// Slots 1 to 100 of castles2.kmr, each read by itself.
void scanLocal(RunContext& ctx, const std::function<bool(const CastleRecord&)>& matches, Counts& counts) {
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile("castles2.kmr"), OpenMode::Input, Share::Default);
  if (!file) return;
  for (int slot = 1; slot <= 100; ++slot) {
    const CastleRecord r = readCastle(*file, slot);
    if (matches(r)) counts.count(r);
  }
}

void scanLeague(RunContext& ctx, const std::function<bool(const CastleRecord&)>& matches, Counts& counts) {
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile("ibbs\\castles.net"), OpenMode::Input, Share::Default);
  if (!file) return;
  for (int l = 1; l <= 99; ++l) {
    if (ctx.league.name(l).empty()) continue;
    for (int p = 1; p <= 100; ++p) {
      // Every system has 100 records in the file, so record 5 of system 3 is number 205.
      const CastleRecord r = readCastle(*file, (l - 1) * 100 + p);
      // The record is counted before the check for the end, so the one that ends the list is still
      // tested.
      if (matches(r)) counts.count(r);
      // The list ends at its end marker or at an empty or blank owner name.
      if (r.ownerSystem <= 0 || r.ownerCharacter[0] == '\0' || r.ownerCharacter[0] == ' ') break;
    }
  }
}

void castleRanking(RunContext& ctx, std::map<std::string, std::string>& files) {
  List list;
  const int own = ctx.league.ownSystem;
  auto enter = [&](Entry e, const Counts& counts) {
    e.key = {counts.byteOf(2), counts.byteOf(1), counts.byteOf(0)};
    // Two castles, one fort and four outposts give 6 + 2 + 4 = 12 points.
    addTotal(list, e.system, 3 * counts.c[2] + 2 * counts.c[1] + counts.c[0]);
    insertByKey(list, e);
  };
  for (const Local& p : localPlayers(ctx)) {
    Counts counts;
    const std::string name = trimRight(p.record.characterName);
    // In the game's own file a local player is known by number; in the league's lists only name
    // and system tell the owner.
    scanLocal(
        ctx, [&](const CastleRecord& r) { return r.ownerPlayer == p.number; }, counts);
    scanLeague(
        ctx, [&](const CastleRecord& r) { return trimRight(r.ownerCharacter) == name && r.ownerSystem == own; },
        counts);
    enter({0, {}, own, p.record.characterName, p.record.classId & 0xFF, 0}, counts);
  }
  for (const RemoteEntry& re : remoteEntries(ctx)) {
    // A name starting with a blank or a control character is left out here, though the value
    // rankings take it.
    if (re.bytes[0] <= 32) continue;
    Counts counts;
    const std::string raw = decodeText(re.bytes, 0, 17);
    auto matches = [&](const CastleRecord& r) {
      // The names are compared as received, with only trailing blanks removed; blankControls is
      // applied just for the printed name.
      return trimRight(r.ownerCharacter) == trimRight(raw) && r.ownerSystem == re.system;
    };
    scanLocal(ctx, matches, counts);
    scanLeague(ctx, matches, counts);
    enter({0, {}, re.system, blankControls(raw), re.bytes[22], 0}, counts);
  }
  std::vector<std::string> lines;
  for (int n = 1; n <= 100; ++n) {
    const Entry& e = list.at[n];
    if (!e.occupied) continue;
    std::string t = "~14" + e.name + " ~13" + decimal(e.key[0]);
    // With a name of 17 the castles start after 24 characters, and the padding puts the forts
    // after 27 and the outposts after 30. A count of three digits takes four places and pushes the
    // next column to the right, until the cut at 34.
    if (t.size() < 27) t += std::string(27 - t.size(), ' ');
    t += decimal(e.key[1]);
    if (t.size() < 30) t += std::string(30 - t.size(), ' ');
    t += decimal(e.key[2]);
    if (t.size() > 34) t = t.substr(0, 34);
    t += std::string(34 - t.size(), ' ');
    t += "~15" + classOf(e.classCode) + " ~12" + ctx.league.name(e.system);
    lines.push_back("~07" + formatNumber(n, 3) + " " + t);
  }
  files["castle.net"] = fileOf("~07### ~14NAME               ~13C  F  O  ~15TYPE   ~12SYSTEM", lines);
  // Only system 1 announces a king, and only if somebody owns a structure.
  if (own == 1 && list.at[1].occupied) {
    files["king.kmr"] = "~07The ~14KING~07 of the realm is ~09<<*~11" + trimRight(list.at[1].name) + "~09*>>~07 of " +
                        ctx.league.name(list.at[1].system) + "\r\n";
  }
  files["castbbs.net"] = fileOf("~07### ~14SYSTEM                            ~13CASTLE POINTS (C=3, F=2, O=1)",
                                systemLines(list, ctx.league));
}

}  // namespace

std::map<std::string, std::string> referenceRankings(RunContext& ctx) {
  std::map<std::string, std::string> files;
  const std::string sys = "~07### ~14SYSTEM                            ~13";
  // The numbers passed here and below, 18, 40, 23 and 48, are the offsets of each figure in a
  // net.plr entry. Only this ranking prints the turns.
  valueRanking(
      ctx, files, [](const PlayerRecord& r) { return r.members[0].experience; }, 18, true, "xp.net",
      "~07### ~14NAME               ~13EXP      ~11TURNS   ~15TYPE   ~12SYSTEM", "xpbbs.net", sys + "TOTAL EXPERIENCE");
  valueRanking(
      ctx, files, [](const PlayerRecord& r) { return r.bounty; }, 40, false, "ibbs\\bounty.net",
      "~07### ~14NAME               ~13BOUNTY   ~15TYPE   ~12SYSTEM", "", "");
  const std::string gold = "~07### ~14NAME               ~13GOLD     ~15TYPE   ~12SYSTEM";
  valueRanking(
      ctx, files, [](const PlayerRecord& r) { return r.joustGold; }, 23, false, "joust.net", gold, "joustbbs.net",
      sys + "TOTAL JOUST GOLD");
  valueRanking(
      ctx, files, [](const PlayerRecord& r) { return r.duelGold; }, 48, false, "duels.net", gold, "duelsbbs.net",
      sys + "TOTAL DUEL GOLD");
  castleRanking(ctx, files);
  return files;
}

}  // namespace km2::testing
