/*
 * Turns the rows of a LeagueStatus into nested HTML lists with each system below its host. The
 * rows are first parted into tops and hosted systems, then each top is written with everything
 * below it by recursion. The set of placed systems is shared by all branches and keeps a system
 * from being written twice, even where hosts run in a circle.
 */
#include "tools/league/league_tree.h"

#include <set>

#include "tools/league/page_text.h"
#include "tools/league/realm_map.h"

namespace km2 {

namespace {

struct Tree {
  const LeagueStatus& status;
  // These point into status.systems, which must stay unchanged while the tree is in use.
  std::map<int, const SystemStatus*> rows;
  std::map<int, std::vector<int>> hosted;
  std::set<int> placed;
};

std::string nodeHtml(const SystemStatus& row, const Tree& tree) {
  std::string html = "<span class=\"node" + std::string(row.self ? " self" : "") + (row.silent ? " silent" : "") +
                     "\" data-system=\"" + std::to_string(row.system) +
                     "\"><span class=\"swatch\" style=\"background:" + systemColour(row.system) + "\"></span><b>" +
                     std::to_string(row.system) + " " + htmlText(row.name) + "</b> <span class=\"address\">" +
                     htmlText(row.address) + "</span>";
  if (row.self) return html + " <span class=\"hop\">this system</span></span>";
  std::string hop = "direct";
  if (row.hop != row.system) {
    // The hop may have no row of its own; it is then shown by number alone.
    const auto it = tree.rows.find(row.hop);
    hop = "via " + std::to_string(row.hop) + (it != tree.rows.end() ? " " + htmlText(it->second->name) : "");
  }
  html += " <span class=\"hop\">" + hop + "</span> <span class=\"last\">";
  html += row.lastPacket.empty() ? "never heard from" : "last packet " + row.lastPacket;
  // Without a day count there is no number to add, and the text before it already says what is
  // known.
  if (row.silent && row.daysSinceLastPacket) html += " (silent " + std::to_string(*row.daysSinceLastPacket) + " days)";
  return html + "</span></span>";
}

std::string branchHtml(int system, Tree& tree) {
  // Marked before going down: if 3 and 4 host each other, the branch of 3 holds 4 and stops there.
  tree.placed.insert(system);
  std::string html = "<li>" + nodeHtml(*tree.rows.at(system), tree);
  std::string below;
  // Looking up a system that hosts none adds an empty list. The recursion does so while this loop
  // runs, which is sound because a std::map leaves references to its other entries valid.
  for (const int child : tree.hosted[system]) {
    if (!tree.placed.contains(child)) below += branchHtml(child, tree);
  }
  if (!below.empty()) html += "<ul>" + below + "</ul>";
  return html + "</li>";
}

}  // namespace

std::map<int, int> hostOfSystems(const std::vector<NodelistGroup>& groups) {
  std::map<int, int> hostOf;
  for (const NodelistGroup& g : groups) {
    if (g.system == 0) continue;
    for (const std::string& word : g.hostWords) {
      if (const int hosted = nodelistSystemNumber(word)) hostOf[hosted] = g.system;
    }
  }
  return hostOf;
}

std::string leagueTreeHtml(const LeagueStatus& status, const std::map<int, int>& hostOf) {
  Tree tree{status, {}, {}, {}};
  for (const SystemStatus& row : status.systems) tree.rows[row.system] = &row;
  std::vector<int> tops;
  for (const SystemStatus& row : status.systems) {
    const auto host = hostOf.find(row.system);
    // A system whose host has no row, or that hosts itself, becomes a top, so it is not lost from
    // the page.
    if (host != hostOf.end() && tree.rows.contains(host->second) && host->second != row.system) {
      tree.hosted[host->second].push_back(row.system);
    } else {
      tops.push_back(row.system);
    }
  }
  std::string html = "<ul class=\"tree\">";
  for (const int top : tops) html += branchHtml(top, tree);
  // Systems whose HOST lines run in a circle have no top of their own.
  for (const SystemStatus& row : status.systems) {
    // The first of a circle in row order serves as its top, and the others are then placed below
    // it.
    if (!tree.placed.contains(row.system)) html += branchHtml(row.system, tree);
  }
  return html + "</ul>";
}

}  // namespace km2
