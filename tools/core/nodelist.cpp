/*
 * Builds the league tables from three text files in the game directory, answers routing questions
 * from them and writes the versions file back. loadLeagueTables fixes the order: the node groups
 * come first because they determine this system's number, the HOST lines need that number and fill
 * in default routes, and the hold file may then override those routes. routeFor follows the
 * finished routes table. readNodelistGroups parses the same four-line groups for callers that want
 * the text itself, without touching the tables.
 */
#include "tools/core/nodelist.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/dos_path.h"
#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/core/program_end.h"
#include "tools/core/shared_routines.h"

namespace km2 {

namespace {

constexpr std::string_view kNodelistFile = "km2nodes.kmr";
constexpr std::string_view kHoldFile = "hold.kmr";
constexpr std::string_view kVersionsFile = "versions.net";
// A group is a number line, perhaps with HOST words, then a name, an address and a fourth line
// that is not used here.
constexpr std::size_t kGroupLines = 4;
constexpr std::size_t kVersionWidth = 20;
constexpr std::size_t kVersionsNameCut = 45;
// One column wider than the cut, so at least one blank separates the name from the version.
constexpr std::size_t kVersionsNameColumns = 46;

// The rounded decimal number at the start of a text, or 0 when that is not a
// system number. Junk reads as 0 and never overflows.
int systemNumberOf(std::string_view text) {
  // The range is checked while the value is still a double, because converting one that does not
  // fit an int is undefined. "99.4" gives 99 and "100" gives 0.
  const double n = std::nearbyint(parseLeadingNumber(text));
  return n >= 1 && n <= kMaxSystem ? static_cast<int>(n) : 0;
}

std::vector<std::string> splitLines(std::string_view content, std::size_t maxLines) {
  std::vector<std::string> lines;
  TextInput input(content);
  while (!input.atEnd() && lines.size() < maxLines) lines.push_back(input.readLine());
  return lines;
}

// The lines of an optional file of the game directory; none when it is missing.
std::vector<std::string> readOptionalLines(RunContext& ctx, std::string_view name) {
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile(name), OpenMode::Input, Share::DenyNone);
  if (!file) return {};
  return splitLines(file->readAll(), SIZE_MAX);
}

void readNodeGroups(RunContext& ctx, const std::vector<std::string>& lines) {
  LeagueTables& league = ctx.league;
  // Carries the number from a group's first line to its name and address lines; 0 makes those
  // lines be skipped. If two groups share a number, the later one overwrites the earlier.
  int system = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    switch (i % kGroupLines) {
      case 0:
        system = systemNumberOf(line);
        if (system == 0) {
          logLine(ctx, "# Line" + signedText(static_cast<long long>(i + 1)) +
                           ": Illegal system number in km2nodes.kmr listing");
        }
        break;
      case 1:
        if (system != 0) league.nodes[system].name = line;
        break;
      case 2:
        if (system == 0) break;
        league.nodes[system].address = line;
        // An illegal group must not make this BBS "system 0".
        if (!ctx.bbsAddress.empty() && line == ctx.bbsAddress) {
          league.ownSystem = system;
          league.ownSystemFound = true;
        }
        break;
      default:
        break;
    }
  }
}

std::vector<std::string_view> splitAtBlanks(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  while (start < text.size()) {
    // At the last word find returns npos, which is clamped to the end of the text. Runs of blanks
    // give no empty words.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// The words after "HOST" and the one character after it, upper-cased.
std::vector<std::string> hostWordsOf(std::string_view numberLine) {
  // For "7 host 12 15" HOST is found at 2 and the words start at 7, giving "12" and "15". A bare
  // "7 HOST" becomes seven characters with the added blank, so starting at 7 is valid and yields
  // none.
  const std::string line = trimRight(toUpperAscii(numberLine)) + " ";
  const std::size_t host = line.find("HOST");
  if (host == std::string::npos) return {};
  std::vector<std::string> words;
  // The trailing blank keeps host + 5 within the line.
  for (std::string_view word : splitAtBlanks(std::string_view(line).substr(host + 5))) words.emplace_back(word);
  return words;
}

// "n HOST a b c" on a group's number line: a, b and c are reached through n.
void scanHostLines(LeagueTables& league, const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); i += kGroupLines) {
    const int system = systemNumberOf(lines[i]);
    for (const std::string& word : hostWordsOf(lines[i])) {
      const int hosted = systemNumberOf(word);
      if (hosted == 0) continue;  // names no league system: nothing to route
      // The last HOST line to name a system wins. Under an illegal group number this stores 0,
      // which the loop below replaces by a direct route.
      league.routes[hosted] = system;
      if (hosted == league.ownSystem) league.hostSystem = system;
    }
  }
  // Must follow the HOST scan: what is still unset is reached directly, written as a route to
  // itself.
  for (int s = 1; s <= kMaxSystem; ++s) {
    if (league.routes[s] == 0) league.routes[s] = s;
  }
}

template <typename Action>
void forSystemsNamed(std::string_view argument, Action action) {
  if (argument == "*") {
    for (int s = 1; s <= kMaxSystem; ++s) action(s);
  } else if (const int s = systemNumberOf(argument)) {
    action(s);
  }
}

// "hold n" / "hold *" and "direct n" / "direct *", any case, one separator.
void applyHoldLine(LeagueTables& league, std::string_view rawLine) {
  const std::string line = trim(rawLine);
  const std::string_view text(line);
  // The length test guarantees at least one character after the separator, so for "hold 12" the
  // argument at 5 is "12".
  if (text.size() > 5 && equalsIgnoreCase(text.substr(0, 4), "hold")) {
    forSystemsNamed(text.substr(5), [&](int s) { league.hold[s] = 1; });
  } else if (text.size() > 7 && equalsIgnoreCase(text.substr(0, 6), "direct")) {
    // Our own number as next hop marks a direct route: routeFor stops at such a system and returns
    // it, even if a HOST line had put it behind another.
    forSystemsNamed(text.substr(7), [&](int s) { league.routes[s] = league.ownSystem; });
  }
}

void readVersionsFile(RunContext& ctx) {
  const std::string content = ctx.fs.openToRead(ctx.gameFile(kVersionsFile)).readAll();
  for (const std::string& line : splitLines(content, kMaxSystem)) {
    // The number is taken from the first 3 characters and the version from the last 20, so the
    // width of the name between them does not matter. Lines too short to hold both are passed
    // over.
    if (line.size() <= kVersionWidth) continue;
    if (const int s = systemNumberOf(std::string_view(line).substr(0, 3))) {
      ctx.league.versions[s] = line.substr(line.size() - kVersionWidth);
    }
  }
}

std::string rightAligned(int n, std::size_t width) {
  const std::string digits = std::to_string(n);
  return digits.size() >= width ? digits : std::string(width - digits.size(), ' ') + digits;
}

}  // namespace

std::vector<NodelistGroup> readNodelistGroups(std::string_view content) {
  const std::vector<std::string> lines = splitLines(content, SIZE_MAX);
  std::vector<NodelistGroup> groups;
  for (std::size_t i = 0; i < lines.size(); i += kGroupLines) {
    NodelistGroup g;
    g.firstLine = static_cast<int>(i + 1);
    // The last group may be cut short; this count tells a missing line from an empty one, as both
    // leave the text empty.
    g.lines = static_cast<int>(std::min(kGroupLines, lines.size() - i));
    g.system = systemNumberOf(lines[i]);
    g.numberLine = lines[i];
    if (g.lines > 1) g.name = lines[i + 1];
    if (g.lines > 2) g.address = lines[i + 2];
    g.hostWords = hostWordsOf(lines[i]);
    groups.push_back(std::move(g));
  }
  return groups;
}

int nodelistSystemNumber(std::string_view text) { return systemNumberOf(text); }

void loadLeagueTables(RunContext& ctx) {
  // Starting from fresh tables keeps entries of an earlier load from lingering. Until an address
  // matches, this system counts as number 1 with ownSystemFound false.
  ctx.league = LeagueTables{};
  const std::vector<std::string> nodelist = readOptionalLines(ctx, kNodelistFile);
  readNodeGroups(ctx, nodelist);
  ctx.league.ownSystemText = formatNumber(ctx.league.ownSystem, 2);
  scanHostLines(ctx.league, nodelist);
  for (const std::string& line : readOptionalLines(ctx, kHoldFile)) applyHoldLine(ctx.league, line);
  if (ctx.league.ownSystemFound) readVersionsFile(ctx);
}

int routeFor(const LeagueTables& league, int destination) {
  // Also keeps the lookups below inside the routes array.
  if (!isSystemNumber(destination)) return destination;
  const int own = league.ownSystem;
  // An entry that names no system (tables not loaded) counts as direct.
  auto nextOf = [&](int s) {
    const int next = league.routes[s];
    return isSystemNumber(next) ? next : s;
  };
  int b = destination;
  // Walks from the destination towards us and stops at a system that is its own next hop or is
  // reached from here. With "7 HOST 12" and us as 3, 12 leads to 7, which routes to itself, so the
  // packet goes to 7.
  for (int steps = 0; nextOf(b) != b && nextOf(b) != own; ++steps) {
    // A chain through distinct systems is shorter: the HOST lines form a cycle.
    if (steps == kMaxSystem) return destination;
    b = nextOf(b);
  }
  // If the walk ended at a system not marked as reached from here and we sit behind a host
  // ourselves, the packet goes to our host instead.
  if (own != b && nextOf(b) != own && league.hostSystem > 0) return league.hostSystem;
  return b;
}

std::string encodeVersionsFile(LeagueTables& league) {
  std::string text;
  for (int s = 1; s <= kMaxSystem; ++s) {
    const std::string& fullName = league.nodes[s].name;
    if (fullName.empty()) continue;
    const std::string name = fullName.substr(0, kVersionsNameCut);
    // This changes the tables too: the version of our own system, or of one whose name is blank,
    // is reset before its line is written.
    if (s == league.ownSystem || trim(name).empty()) league.versions[s] = std::string(kVersionWidth, ' ');
    // Number 3, dot 1, name 46 and version 20 make 70 columns, the layout readVersionsFile takes
    // apart.
    text += rightAligned(s, 3) + "." + padRight(name, kVersionsNameColumns) +
            padRight(league.versions[s], kVersionWidth) + "\r\n";
  }
  return text;
}

std::string writeVersionsFile(RunContext& ctx) {
  const std::string path = ctx.gameFile(kVersionsFile);
  // The file is replaced whole from the tables, so versions not loaded or set beforehand are
  // written as blanks.
  ctx.fs.replaceFile(path, encodeVersionsFile(ctx.league), Share::Default, Durability::Rebuilt);
  return path;
}

}  // namespace km2
