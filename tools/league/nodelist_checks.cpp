// km2nodes.kmr: its groups, the own system and the coordinator, duplicates,
// addresses blank, malformed or with trailing blanks, HOST lines and the
// routes they make; the lines of hold.kmr.
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include "platform/text_input.h"
#include "platform/text_util.h"
#include "tools/core/nodelist.h"
#include "tools/league/game_directory.h"
#include "tools/league/setup_check.h"
#include "tools/packets/stored_message.h"

namespace km2 {

namespace {

constexpr int kGroupLines = 4;
constexpr std::string_view kHoldFile = "hold.kmr";

void problem(Problems& problems, std::string text) { addError(problems, std::string(kNodelistFile), std::move(text)); }

std::string lineLabel(int line) { return "line " + std::to_string(line) + ": "; }

bool sameNumbers(const FidoAddress& a, const FidoAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

// zone:net/node or zone:net/node.point, digits only.
bool isFidoAddress(std::string_view text) {
  // Built once, on the first call. regex_match needs the whole text to fit, so a blank at either
  // end makes it fail; checkGroups trims before it asks.
  static const std::regex form(R"([0-9]+:[0-9]+/[0-9]+(\.[0-9]+)?)");
  return std::regex_match(text.begin(), text.end(), form);
}

// The listed address the configured one was meant to be: that of the group
// named as this system is in km2.cfg, or the same numbers written
// otherwise. Never another system's: a typo next to a neighbour's address
// must not send the sysop to it.
std::string intendedAddress(const RunContext& ctx, const std::vector<NodelistGroup>& groups) {
  // The configured name may carry a zero byte with other bytes after it. Without one, find returns
  // npos and substr keeps the whole text.
  const std::string bbsName = trim(ctx.config.bbsName.substr(0, ctx.config.bbsName.find('\0')));
  const FidoAddress wanted = parseFidoAddress(ctx.bbsAddress);
  std::string sameNumbersAddress;
  for (const NodelistGroup& g : groups) {
    if (g.system == 0 || trim(g.address).empty()) continue;
    // A name match ends the search and so outranks a match by numbers, even one from an earlier
    // group. An empty configured name is ruled out, or it would match a group whose name is blank.
    if (!bbsName.empty() && equalsIgnoreCase(trim(g.name), bbsName)) return g.address;
    // The configured address must have the right form before its numbers count; otherwise whatever
    // parseFidoAddress makes of a malformed text could pass for a neighbour's address. With
    // several matches the last one stays.
    if (isFidoAddress(ctx.bbsAddress) && sameNumbers(parseFidoAddress(trim(g.address)), wanted)) {
      sameNumbersAddress = g.address;
    }
  }
  return sameNumbersAddress;
}

void checkOwnSystem(const RunContext& ctx, const std::vector<NodelistGroup>& groups, Problems& problems) {
  const std::string& own = ctx.bbsAddress;
  if (own.empty()) return;  // told with km2.cfg
  // Compared exactly, without trimming: a listed "1:2/3 " with a blank at its end does not count
  // as the own address 1:2/3. Groups without a system number do not count either.
  const bool listed = std::any_of(groups.begin(), groups.end(),
                                  [&](const NodelistGroup& g) { return g.system != 0 && g.address == own; });
  if (listed) return;
  const std::string intended = intendedAddress(ctx, groups);
  if (!intended.empty() && intended != own) {
    problem(problems, own + " is not listed; did you mean " + intended + "?");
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
    if (g.lines < kGroupLines) {
      problem(problems, lineLabel(g.firstLine) + "the last group has " + std::to_string(g.lines) + " of its " +
                            std::to_string(kGroupLines) + " lines (number, name, address, one more line); complete it");
    }
    if (g.system == 0) {
      problem(problems, lineLabel(g.firstLine) + "\"" + cp437ToUtf8(g.numberLine) +
                            "\" holds no system number from 1 to 99, so the group is skipped; number it");
      continue;
    }
    if (const auto [it, fresh] = firstLineOf.emplace(g.system, g.firstLine); !fresh) {
      problem(problems, "system " + std::to_string(g.system) + " is listed twice (lines " + std::to_string(it->second) +
                            " and " + std::to_string(g.firstLine) +
                            "), and the later group replaces the earlier; remove one");
    }
    // With fewer than three lines there is no address line to judge, and the missing lines are
    // reported already.
    if (g.lines < 3) continue;
    const std::string address = trim(g.address);
    if (g.address != trimRight(g.address)) {
      problem(problems, lineLabel(g.firstLine + 2) + "the address of system " + std::to_string(g.system) +
                            " ends in blanks (\"" + g.address + "\"), so the system configured as " + address +
                            " does not find itself; remove the blanks");
    }
    if (address.empty()) {
      problem(problems, lineLabel(g.firstLine + 2) + "system " + std::to_string(g.system) +
                            " has no address, so no packet reaches it; ask the coordinator for its address");
      continue;
    }
    if (!isFidoAddress(address)) {
      problem(problems, lineLabel(g.firstLine + 2) + "the address of system " + std::to_string(g.system) + ", \"" +
                            cp437ToUtf8(address) +
                            "\", is no FidoNet address (zone:net/node or zone:net/node.point), so no packet "
                            "reaches it; ask the coordinator to correct it");
    }
    // Keyed by the trimmed text, so an address and the same one with a trailing blank collide. One
    // system listed twice with one address is left out here, having been reported as a duplicate
    // above.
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
  // Collected in a pass of its own, since a HOST line may name a system whose group comes further
  // down.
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
        // Keyed by the hosted system, so each has one host at most: if system 3 and then system 5
        // host 7, hostOf[7] ends as 5. Unreadable and unlisted entries do not get in, so the cycle
        // search sees listed systems only.
        hostOf[hosted] = g.system;
      }
    }
  }
  return hostOf;
}

// Walks from each hosted system to its host, that one's host and so on, until a system has no host
// or one turns up again. The set of systems seen ends the walk even when it runs into a cycle.
void checkRoutingCycles(const std::map<int, int>& hostOf, Problems& problems) {
  std::set<int> reported;
  for (const auto& [start, unused] : hostOf) {
    std::vector<int> chain{start};
    std::set<int> seen{start};
    for (auto it = hostOf.find(start); it != hostOf.end(); it = hostOf.find(it->second)) {
      if (seen.contains(it->second)) {
        // A walk may run into a cycle that start is not part of: with 9 hosted by 2, 2 by 3 and 3
        // by 2, the walk from 9 stops here and the one from 2 tells of the cycle. That one marks 2
        // and 3 as reported, so the walk from 3 adds nothing.
        if (it->second != start || reported.contains(start)) break;
        std::string text;
        for (const int s : chain) {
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

// A line the loader takes: "hold" or "direct", one separator, then "*" or
// a system number; anything else it ignores without a word.
bool isHoldLine(std::string_view line) {
  for (const std::string_view keyword : {std::string_view("hold"), std::string_view("direct")}) {
    // The extra 1 is the separator, so a keyword with nothing after it is refused. In "hold 12"
    // the keyword takes 4 characters, the fifth is skipped and "12" is the argument.
    if (line.size() <= keyword.size() + 1 || !equalsIgnoreCase(line.substr(0, keyword.size()), keyword)) continue;
    const std::string_view argument = line.substr(keyword.size() + 1);
    return argument == "*" || nodelistSystemNumber(argument) != 0;
  }
  return false;
}

void checkHoldFile(RunContext& ctx, Problems& problems) {
  const std::string path = ctx.gameFile(kHoldFile);
  std::optional<File> file = ctx.fs.openIfExists(path, OpenMode::Input, Share::DenyNone);
  if (!file) return;
  const std::string content = file->readAll();
  file.reset();
  TextInput input(content);
  // Blank lines are counted too, so a warning gives the line's true place in the file.
  for (int n = 1; !input.atEnd(); ++n) {
    const std::string line = trim(input.readLine());
    if (line.empty() || isHoldLine(line)) continue;
    addWarning(problems, shownHostPath(ctx, path),
               lineLabel(n) + "\"" + cp437ToUtf8(line) +
                   "\" is no line km2tools knows, so it is ignored; write hold N or direct N (N a system number "
                   "from 1 to 99, or *)");
  }
}

}  // namespace

// Without a nodelist none of the other checks run, that of hold.kmr included. With one, the groups
// are read once and shared by the nodelist checks; checkHostLines has to run before
// checkRoutingCycles, which searches the map it returns.
void checkNodelist(RunContext& ctx, Problems& problems) {
  const std::string path = ctx.gameFile(kNodelistFile);
  std::optional<File> file = ctx.fs.openIfExists(path, OpenMode::Input, Share::DenyNone);
  if (!file) {
    problem(problems, "missing in " + shownHostPath(ctx, ctx.gamePath.empty() ? "." : ctx.gamePath) +
                          "; the coordinator sends it with the league's packets, or copy it from the coordinator");
    return;
  }
  const std::vector<NodelistGroup> groups = readNodelistGroups(file->readAll());
  file.reset();
  checkGroups(groups, problems);
  checkOwnSystem(ctx, groups, problems);
  checkRoutingCycles(checkHostLines(groups, problems), problems);
  checkHoldFile(ctx, problems);
}

}  // namespace km2
