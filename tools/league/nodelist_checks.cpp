// km2nodes.kmr: its groups, the own system and the coordinator, duplicates,
// addresses with trailing blanks, HOST lines and the routes they make.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "platform/text_util.h"
#include "tools/core/nodelist.h"
#include "tools/league/game_directory.h"
#include "tools/league/setup_check.h"
#include "tools/packets/stored_message.h"

namespace km2 {

namespace {

constexpr int kGroupLines = 4;

void problem(Problems& problems, const std::string& text) { problems.push_back("km2nodes.kmr: " + text); }

std::string lineLabel(int line) { return "line " + std::to_string(line) + ": "; }

// Counts the fewest insertions, deletions and replacements that turn a into b, keeping a single
// row of the usual table. From 1:100/2 to 1:10/2 it is 1.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  // Making the first j characters of b out of nothing takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old value is kept before it is overwritten, since the next column needs it as its
      // diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool sameNumbers(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// The listed address the configured one was most likely meant to be: one
// with the same numbers written otherwise, else the one fewest edits away.
std::string nearestAddress(const std::vector<NodelistGroup>& groups, const std::string& own) {
  const FidoAddress wanted = parseFidoAddress(own);
  std::string nearest;
  // Stays at the maximum when no group has an address, which the test at the end turns into no
  // suggestion. That test allows half the length in edits: 3 for the seven characters of 1:100/9.
  std::size_t best = SIZE_MAX;
  for (const NodelistGroup& g : groups) {
    if (g.system == 0 || g.address.empty()) continue;
    const std::string address = trim(g.address);
    // The same numbers end the search at once, even if an earlier address was few edits away. The
    // result is the address as listed, though the comparing is done without its outer blanks.
    if (sameNumbers(parseFidoAddress(address), wanted)) return g.address;
    const std::size_t distance = editDistance(address, own);
    // On a tie the earlier group stays.
    if (distance < best) {
      best = distance;
      nearest = g.address;
    }
  }
  // An address that shares little with it is no suggestion.
  return best <= own.size() / 2 ? nearest : "";
}

void checkOwnSystem(const RunContext& ctx, const std::vector<NodelistGroup>& groups, Problems& problems) {
  const std::string& own = ctx.bbsAddress;
  if (own.empty()) return;  // told with km2.cfg
  // The comparison is exact, so an address listed with trailing blanks does not count as the own
  // one.
  const bool listed = std::any_of(groups.begin(), groups.end(),
                                  [&](const NodelistGroup& g) { return g.system != 0 && g.address == own; });
  if (listed) return;
  const std::string nearest = nearestAddress(groups, own);
  if (!nearest.empty()) {
    problem(problems, own + " is not listed; did you mean " + nearest + "?");
  } else {
    problem(problems, "this system's address " + own +
                          " is not listed; ask the coordinator to list it, or correct the BBS address in km2tools "
                          "setup");
  }
}

void checkGroups(const std::vector<NodelistGroup>& groups, Problems& problems) {
  std::map<int, int> firstLineOf;
  std::map<std::string, int> systemAt;
  for (const NodelistGroup& g : groups) {
    // A short group is told but still goes through the checks below as far as its lines reach.
    if (g.lines < kGroupLines) {
      problem(problems, lineLabel(g.firstLine) + "the last group has " + std::to_string(g.lines) + " of its " +
                            std::to_string(kGroupLines) + " lines (number, name, address, one more line); complete it");
    }
    if (g.system == 0) {
      problem(problems, lineLabel(g.firstLine) + "\"" + cp437ToUtf8(g.numberLine) +
                            "\" holds no system number from 1 to 99, so the group is skipped; number it");
      // Without a number the group cannot be compared with others, so nothing more is checked on
      // it.
      continue;
    }
    // emplace keeps the first entry, so a third listing is again told against the first.
    if (const auto [it, fresh] = firstLineOf.emplace(g.system, g.firstLine); !fresh) {
      problem(problems, "system " + std::to_string(g.system) + " is listed twice (lines " + std::to_string(it->second) +
                            " and " + std::to_string(g.firstLine) +
                            "), and the later group replaces the earlier; remove one");
    }
    // The address is the third line of a group; one with fewer lines has none to check.
    if (g.lines < 3) continue;
    const std::string address = trim(g.address);
    if (g.address != trimRight(g.address)) {
      problem(problems, lineLabel(g.firstLine + 2) + "the address of system " + std::to_string(g.system) +
                            " ends in blanks (\"" + g.address + "\"), so the system configured as " + address +
                            " does not find itself; remove the blanks");
    }
    // Empty addresses are left out, or two systems without one would seem to share it.
    if (address.empty()) continue;
    // The key is the trimmed address, so blanks do not hide a duplicate. A system listed twice
    // with one address is not told again here.
    if (const auto [it, fresh] = systemAt.emplace(address, g.system); !fresh && it->second != g.system) {
      problem(problems, "systems " + std::to_string(it->second) + " and " + std::to_string(g.system) +
                            " both have the address " + address + "; give each its own");
    }
  }
  if (!firstLineOf.contains(kCoordinator)) {
    problem(problems, "system 1, the coordinator, is not listed; ask the coordinator for the league's nodelist");
  }
}

// Who hosts whom, as the routing reads the HOST lines: a later line wins.
std::map<int, int> checkHostLines(const std::vector<NodelistGroup>& groups, Problems& problems) {
  // Collected in a pass of its own because a HOST line may name a system whose group comes later.
  std::set<int> listed;
  for (const NodelistGroup& g : groups) {
    if (g.system != 0) listed.insert(g.system);
  }
  std::map<int, int> hostOf;
  for (const NodelistGroup& g : groups) {
    if (g.system == 0) continue;
    for (const std::string& word : g.hostWords) {
      const int hosted = nodelistSystemNumber(word);
      if (hosted == 0) {
        problem(problems, lineLabel(g.firstLine) + "HOST names \"" + cp437ToUtf8(word) +
                              "\", which is no system number; remove it");
      } else if (!listed.contains(hosted)) {
        problem(problems, lineLabel(g.firstLine) + "system " + std::to_string(g.system) + " hosts " +
                              std::to_string(hosted) + ", which is not listed; list it or remove it from the line");
      } else {
        // Only listed systems get in, each with a single host, so the way up from any system is
        // one chain without branches.
        hostOf[hosted] = g.system;
      }
    }
  }
  return hostOf;
}

// Walks from each hosted system up through its hosts until one has no host or a system comes round
// again.
void checkRoutingCycles(const std::map<int, int>& hostOf, Problems& problems) {
  std::set<int> reported;
  for (const auto& [start, unused] : hostOf) {
    std::vector<int> chain{start};
    std::set<int> seen{start};
    for (auto it = hostOf.find(start); it != hostOf.end(); it = hostOf.find(it->second)) {
      if (seen.contains(it->second)) {
        // A walk that comes back to some other system only led into the cycle, which is told from
        // its own members. If 2 and 3 host each other and 3 also hosts 5, the walk from 5 meets 3
        // again and stops silently.
        if (it->second != start || reported.contains(start)) break;
        std::string text;
        for (const int s : chain) {
          // Marks every member, so the walks that start from the others do not tell the same cycle
          // again. For 2 and 3 the text is "3 hosts 2, 2 hosts 3".
          reported.insert(s);
          text += (text.empty() ? "" : ", ") + std::to_string(hostOf.at(s)) + " hosts " + std::to_string(s);
        }
        problem(problems, "the HOST lines form a cycle (" + text +
                              "), and mail for these systems goes direct instead; remove one of the HOST entries");
        break;
      }
      seen.insert(it->second);
      chain.push_back(it->second);
    }
  }
}

}  // namespace

void checkNodelist(RunContext& ctx, Problems& problems) {
  const std::string path = ctx.gameFile(kNodelistFile);
  std::optional<File> file = ctx.fs.openIfExists(path, OpenMode::Input, Share::DenyNone);
  if (!file) {
    // With no nodelist there is nothing to hold the other checks against, so this is the only
    // problem told.
    problem(problems, "missing in " + shownHostPath(ctx, ctx.gamePath.empty() ? "." : ctx.gamePath) +
                          "; the coordinator sends it with the league's packets, or copy it from the coordinator");
    return;
  }
  const std::vector<NodelistGroup> groups = readNodelistGroups(file->readAll());
  // The groups are in memory by now, so the file is let go before the checks begin.
  file.reset();
  checkGroups(groups, problems);
  checkOwnSystem(ctx, groups, problems);
  // The inner call tells its own problems first, and the cycles are then looked for in the map it
  // returns.
  checkRoutingCycles(checkHostLines(groups, problems), problems);
}

}  // namespace km2
