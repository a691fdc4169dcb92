// km2_league_page_check: does the league page of system 1, as a browser
// built it (the DOM Chromium dumped), show every system, the king, one point
// for every structure that system 1 knows of with its name as a label, a
// button to pick each system that owns one, and the axis labels over them?
//
//   km2_league_page_check ROOT N DOM.html
//
// The structures are read here from the files themselves: the owned slots of
// ROOT/s1/castles2.kmr and the lists of systems 2 to N in ibbs/castles.net up
// to their ends; one held in both (captured and claimed) is one structure.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/coding.h"

namespace {

namespace fs = std::filesystem;
using Point = std::tuple<int, int, int, std::string>;  // x, y, owner's system, owner

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file ends the whole check through the catch in main. It is not taken for an empty
  // one, which would pass for a league without structures.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string trimmed(std::string text) {
  // Cuts at the first zero byte, then drops the padding spaces. With no zero byte find gives npos
  // and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Slots count from 1 and are 128 bytes apart: slot 3 is bytes 256 to 383 and needs a file of at
// least 384. A slot the file does not fully hold is decoded from zero bytes, so reading past the
// end needs no check by the caller.
km2::CastleRecord slot(const std::string& file, int n) {
  std::string bytes = file.size() >= static_cast<std::size_t>(n) * 128 ? file.substr((n - 1) * 128, 128) : "";
  bytes.resize(km2::CastleRecord::kSize, '\0');
  return km2::decodeCastle(km2::asBytes(bytes));
}

std::set<Point> structuresOf(const fs::path& dir, int systems) {
  const km2::GameState state = km2::decodeGameState(readFile(dir / "gamedata.kmr"));
  const std::string players = readFile(dir / "players.kmr");
  // Player numbers count from 1. Slots lie kSlotSize apart, but only the first kSize bytes are
  // decoded. If the slot starts beyond the end of players.kmr, substr throws and the check ends in
  // main.
  auto playerName = [&](int p) {
    return trimmed(km2::decodePlayer(
                       km2::asBytes(players.substr((p - 1) * km2::PlayerRecord::kSlotSize, km2::PlayerRecord::kSize)))
                       .characterName);
  };
  // A structure found in both files merges only when position, system and owner all agree, which
  // is why the names are trimmed in both loops.
  std::set<Point> points;
  const std::string local = readFile(dir / "castles2.kmr");
  for (int n = 1; n <= 99; ++n) {
    const km2::CastleRecord r = slot(local, n);
    // The local player is tested first, so a slot with a valid player number counts for system 1
    // whatever its ownerSystem holds. A slot that passes neither test is skipped.
    if (r.ownerPlayer >= 1 && r.ownerPlayer <= state.playerCount) {
      points.emplace(r.x, r.y, 1, playerName(r.ownerPlayer));
    } else if (r.ownerSystem >= 1 && r.ownerSystem <= 99) {
      points.emplace(r.x, r.y, r.ownerSystem, trimmed(r.ownerCharacter));
    }
  }
  const std::string league = readFile(dir / "ibbs" / "castles.net");
  for (int s = 2; s <= systems; ++s) {
    for (int k = 1; k <= 100; ++k) {
      // Each system has a block of 100 slots: system 2 has slots 101 to 200, system 3 has 201 to
      // 300. The loop starts at 2 because the local file supplies system 1's own.
      const km2::CastleRecord r = slot(league, (s - 1) * 100 + k);
      // Ends only this system's list; the outer loop goes on with the next block. Slots after the
      // end mark are not looked at, even if they hold data.
      if (r.ownerSystem <= 0 || r.ownerCharacter[0] == ' ' || r.ownerCharacter[0] == '\0') break;
      points.emplace(r.x, r.y, r.ownerSystem, trimmed(r.ownerCharacter));
    }
  }
  return points;
}

std::string withoutTags(const std::string& html) { return std::regex_replace(html, std::regex("<[^>]*>"), ""); }

// Works character by character, so the "&" of an entity just added is not escaped again: "a<b"
// becomes "a&lt;b". Needed because withoutTags leaves the entities of the page as they are.
std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

int check(const fs::path& root, int systems, const std::string& dom) {
  int failures = 0;
  // Failures are printed and counted without stopping, so one run shows all that is wrong with the
  // page.
  auto expect = [&failures](bool ok, const std::string& what) {
    if (!ok) {
      std::cout << "FAILED  " << what << "\n";
      ++failures;
    }
  };
  const fs::path dir = root / "s1";

  for (int s = 1; s <= systems; ++s) {
    // The class may have more words after "node". In the search below "." does not match a line
    // break, so the name must stand on the same line as its node.
    const std::string node = "<span class=\"node[^\"]*\" data-system=\"" + std::to_string(s) + "\">";
    expect(
        std::regex_search(dom, std::regex(node + ".*?<b>" + std::to_string(s) + " Keep " + std::to_string(s) + "</b>")),
        "system " + std::to_string(s) + " in the league's tree");
  }

  std::string king = readFile(dir / "king.kmr");
  // Takes the first line only and drops the colour-like codes of a tilde and two digits: "~11Brom"
  // becomes "Brom".
  king = std::regex_replace(king.substr(0, king.find('\r')), std::regex("~[0-9][0-9]"), "");
  std::smatch shown;
  // The match must come first, since shown[1] holds the king's text only after it succeeds.
  expect(std::regex_search(dom, shown, std::regex("<p class=\"king\" id=\"king\">(.*?)</p>")) &&
             withoutTags(shown[1]) == escaped(king),
         "the king: " + king);

  // A multiset, so that a structure drawn twice is counted as 2 and fails below; a set would hide
  // it.
  std::multiset<Point> drawn;
  // The four groups are x, y, system and owner, in the order of Point. Coordinates may be
  // negative.
  const std::regex point(
      "<g class=\"structure s[0-9]+\" data-x=\"(-?[0-9]+)\" data-y=\"(-?[0-9]+)\" data-kind=\"[0-9]+\" "
      "data-system=\"([0-9]+)\" data-owner=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), point); it != std::sregex_iterator(); ++it) {
    drawn.emplace(std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), (*it)[4]);
  }
  const std::set<Point> structures = structuresOf(dir, systems);
  // A floor on the total, 6 for three systems. Without it, empty structure files would leave the
  // loop below nothing to check.
  expect(structures.size() >= static_cast<std::size_t>(2 * systems), "system 1 knows the structures of all");
  for (const Point& p : structures) {
    const auto [x, y, system, owner] = p;
    expect(drawn.count(p) == 1, "one point for the structure of " + owner + " of system " + std::to_string(system) +
                                    " at " + std::to_string(x) + ", " + std::to_string(y) + " (" +
                                    std::to_string(drawn.count(p)) + " drawn)");
  }
  // Catches points for structures that the files do not hold, which the loop over the known ones
  // cannot see.
  expect(drawn.size() == structures.size(),
         std::to_string(drawn.size()) + " points drawn for " + std::to_string(structures.size()) + " structures");
  // The lookahead keeps a match inside one group, so a label of the next structure cannot count
  // for this one. The label must not be empty and must be the last element before the closing tag.
  const std::regex labelled("<g class=\"structure[^>]*>(?:(?!</g>).)*<text class=\"label\"[^>]*>[^<]+</text></g>");
  const auto labels = std::distance(std::sregex_iterator(dom.begin(), dom.end(), labelled), std::sregex_iterator());
  expect(static_cast<std::size_t>(labels) == drawn.size(),
         std::to_string(labels) + " of " + std::to_string(drawn.size()) + " structures labelled");
  std::set<int> owners;
  for (const Point& p : structures) owners.insert(std::get<2>(p));
  for (const int s : owners) {
    expect(dom.find("<input type=\"radio\" name=\"pick\" id=\"pick-" + std::to_string(s) + "\">") != std::string::npos,
           "a button to pick system " + std::to_string(s));
  }
  // SVG paints in document order, so what comes later in the page lies on top; hence the
  // comparison of positions.
  expect(dom.find("<text class=\"axis\"") > dom.rfind("<g class=\"structure"), "the axis labels over the structures");
  std::cout << (failures == 0 ? "ok: the page shows " + std::to_string(systems) + " systems, the king and " +
                                    std::to_string(drawn.size()) + " structures\n"
                              : std::to_string(failures) + " checks of the page failed\n");
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: km2_league_page_check ROOT N DOM.html\n";
    return 2;
  }
  try {
    // An N that does not start with a number makes stoi throw, which gives status 1 like a failed
    // check; status 2 is for a wrong number of arguments.
    return check(argv[1], std::stoi(argv[2]), readFile(argv[3]));
  } catch (const std::exception& e) {
    std::cerr << "km2_league_page_check: " << e.what() << "\n";
    return 1;
  }
}
