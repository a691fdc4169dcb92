/*
 * Gathers the realm's structures from the game's files and draws them as an SVG map with a legend
 * and a system picker. readRealm merges the local castle file with the lists of the other systems
 * into one vector, which realmMapHtml turns into markup and realmMapStyle into CSS rules. Both
 * must be given the same structures: the rules find their targets by the "pick-N" ids and "sN"
 * classes that the markup carries, so the picking works without a script.
 */
#include "tools/league/realm_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "gamefiles/castle_record.h"
#include "platform/text_util.h"
#include "tools/league/page_text.h"

namespace km2 {

namespace {

// A missing file gives an empty text, so callers need no case of their own for it: slotOf then
// decodes zero bytes.
std::string readIfExists(RunContext& ctx, std::string_view name) {
  std::optional<File> file = ctx.fs.openIfExists(ctx.gameFile(name), OpenMode::Input, Share::DenyNone);
  return file ? file->readAll() : std::string();
}

// A fixed-width text up to its first zero byte, trailing blanks removed.
std::string fieldText(std::string_view field) { return trimRight(field.substr(0, field.find('\0'))); }

// Slot n of a castle file's bytes; zero bytes past its end.
CastleRecord slotOf(const std::string& file, int slot) {
  return decodeCastle(CastleSlotFile::recordIn(asBytes(file), static_cast<std::uint64_t>(slot)));
}

std::string kindLabel(int kind) {
  if (kind == kPendingOutpost) return "Outpost (approved, not yet built)";
  const std::string_view name = kindName(kind);
  return name.empty() ? "Structure of kind " + std::to_string(kind) : std::string(name);
}

// %g drops trailing zeros, so 4.0 comes out as "4". Its six significant digits are enough for
// positions held within the map.
std::string number(double n) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", n);
  return text;
}

// The shape of a kind around (x, y): outposts round, forts square, castles
// a triangle, an approved outpost an open ring, any other kind a cross. Small
// enough that a realm full of structures, 20 apart at the least, leaves land
// between them.
std::string shapeOf(int kind, double x, double y) {
  switch (kind) {
    case 0:
      return "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"4\"/>";
    case 1:
      return "<rect x=\"" + number(x - 4) + "\" y=\"" + number(y - 4) + "\" width=\"8\" height=\"8\"/>";
    case 2:
      return "<polygon points=\"" + number(x) + "," + number(y - 6) + " " + number(x + 6) + "," + number(y + 5) + " " +
             number(x - 6) + "," + number(y + 5) + "\"/>";
    case kPendingOutpost:
      return "<circle class=\"pending\" cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"4\"/>";
    default:
      // Relative steps: from the top left corner 8 right and down, then 8 up without drawing, then
      // 8 left and down, so the cross reaches 4 each way from (x, y).
      return "<path class=\"other\" d=\"M" + number(x - 4) + " " + number(y - 4) + "l8 8m0 -8l-8 8\"/>";
  }
}

std::string pickId(int system) { return "pick-" + std::to_string(system); }

// Where the name of a structure goes: to its right, or to its left near the
// east edge, so that it stays on the map.
std::string labelOf(const std::string& name, double x, double y) {
  // Near the east edge the text is anchored at its end, 8 left of the structure, and so grows away
  // from the edge.
  const bool left = x > kMapSize - 150;
  return "<text class=\"label\" x=\"" + number(left ? x - 8 : x + 8) + "\" y=\"" + number(y) + "\"" +
         (left ? " text-anchor=\"end\"" : "") + ">" + htmlText(name) + "</text>";
}

std::set<int> systemsOf(const std::vector<MapStructure>& structures) {
  std::set<int> systems;
  for (const MapStructure& s : structures) systems.insert(s.ownerSystem);
  return systems;
}

}  // namespace

std::vector<MapStructure> readRealm(RunContext& ctx) {
  std::vector<MapStructure> structures;
  // Holds the index into structures, not a pointer, because push_back may move the elements.
  std::map<std::tuple<int, int, int, std::string>, std::size_t> seen;
  auto add = [&](const CastleRecord& r, int ownerSystem, std::string owner, std::string source) {
    // Same place, system and owner make the same structure, whatever name or kind the records
    // give. The first record found supplies those two, and later ones add only their source: one
    // structure in the lists of systems 3 and 5 is drawn once, with both entries as sources.
    const auto key = std::make_tuple(int{r.x}, int{r.y}, ownerSystem, owner);
    if (const auto it = seen.find(key); it != seen.end()) {
      structures[it->second].sources.push_back(std::move(source));
      return;
    }
    // Must come before push_back: the size at this point is the index the new structure will get.
    seen.emplace(key, structures.size());
    structures.push_back({r.x, r.y, r.kind, ownerSystem, fieldText(r.name), std::move(owner), {std::move(source)}});
  };

  const int own = ctx.league.ownSystem;
  const std::string local = readIfExists(ctx, "castles2.kmr");
  for (int slot = 1; slot <= kStructureSlots; ++slot) {
    const CastleRecord r = slotOf(local, slot);
    // Slots in use may lie anywhere in the local file, so an unowned one is skipped, whereas a
    // league list below stops at its end mark.
    if (!isOwned(r, ctx.gameState.playerCount)) continue;
    // A local record without a valid system number is taken as this system's own.
    const int system = isSystemNumber(r.ownerSystem) ? r.ownerSystem : own;
    add(r, system, fieldText(ownerDisplayName(r, ctx.playerNames)), "castles2.kmr slot " + std::to_string(slot));
  }
  const std::string league = readIfExists(ctx, "ibbs\\castles.net");
  for (int s = 1; s <= kMaxSystem; ++s) {
    // This system's own structures are those of castles2.kmr.
    if (s == own || !ctx.league.hasName(s)) continue;
    for (int k = 1; k <= kLeagueBlockSlots; ++k) {
      const int slot = leagueCastleSlot(s, k);
      const auto bytes = CastleSlotFile::recordIn(asBytes(league), static_cast<std::uint64_t>(slot));
      // Tested on the ownership data before the whole record is decoded; entries after the end of
      // a list are not read.
      if (endsLeagueList(decodeCastleOwnership(bytes))) break;
      const CastleRecord r = decodeCastle(bytes);
      // The owner's system is the one in the record, not s, so an entry counts for the system it
      // names, whichever list it stands in.
      add(r, r.ownerSystem, fieldText(r.ownerCharacter),
          "list of system " + std::to_string(s) + " entry " + std::to_string(k));
    }
  }
  return structures;
}

std::string systemColour(int system) {
  // The golden angle keeps neighbouring numbers far apart on the wheel.
  const double hue = std::fmod(system * 137.508, 360.0);
  // Three lightness steps, 50, 60 and 70, separate hues that come out close. System 4: 4 * 137.508
  // is 550.032, less 360 gives hue 190, and 4 % 3 is 1, so the colour is hsl(190,75%,60%).
  const int lightness = 50 + (system % 3) * 10;
  return "hsl(" + number(std::round(hue)) + ",75%," + std::to_string(lightness) + "%)";
}

std::string realmMapStyle(const std::vector<MapStructure>& structures) {
  // One rule per system: the picked system's structures stand out, named,
  // and the rest fade.
  std::string css;
  for (const int system : systemsOf(structures)) {
    const std::string picked = ".map:has(#" + pickId(system) + ":checked) ";
    const std::string mine = ".s" + std::to_string(system);
    // For system 4 the first rule fades each structure without class s4 while the button pick-4 is
    // checked, and the second shows the labels of those with it.
    css += picked + ".structure:not(" + mine + "){opacity:.12}" + picked + mine + " .label{display:inline}";
  }
  return css;
}

std::string realmMapHtml(const std::vector<MapStructure>& structures, const LeagueTables& league) {
  // The view reaches 60 units beyond the land on each side, 1000 + 2 * 60 = 1120, which leaves
  // room for the axis numbers at -30.
  std::string svg =
      "<svg class=\"realm\" viewBox=\"-60 -60 1120 1120\" role=\"img\" "
      "aria-label=\"Map of the realm\"><rect class=\"land\" x=\"0\" y=\"0\" width=\"1000\" height=\"1000\"/>";
  std::string axes;
  for (int at = 0; at <= kMapSize; at += 100) {
    const std::string a = std::to_string(at);
    svg += "<line class=\"grid\" x1=\"" + a + "\" y1=\"0\" x2=\"" + a +
           "\" y2=\"1000\"/><line class=\"grid\" x1=\"0\" y1=\"" + a + "\" x2=\"1000\" y2=\"" + a + "\"/>";
    axes += "<text class=\"axis\" x=\"" + a + "\" y=\"-30\">" + a + "</text><text class=\"axis\" x=\"-30\" y=\"" + a +
            "\">" + a + "</text>";
  }
  std::map<int, int> counts;
  for (const MapStructure& s : structures) {
    // A position off the map is shown at its edge.
    const double x = std::clamp(s.x, 0, kMapSize), y = std::clamp(s.y, 0, kMapSize);
    // Counts merged structures, so one with several sources counts once. Only x and y are clamped:
    // a structure at -20 is drawn at 0, while its title and data-x still say -20.
    ++counts[s.ownerSystem];
    const std::string systemName = league.hasName(s.ownerSystem) ? league.name(s.ownerSystem) : "an unlisted system";
    std::string title = kindLabel(s.kind) + " " + s.name + " of " + s.owner + " (" + systemName + ", system " +
                        std::to_string(s.ownerSystem) + ") at " + std::to_string(s.x) + ", " + std::to_string(s.y);
    std::string sources;
    for (const std::string& source : s.sources) sources += (sources.empty() ? "" : "; ") + source;
    // Names, owners and sources are code page 437 and go through htmlText, also inside the
    // attribute, where a quote would otherwise end the value. The class "sN" is what the rules of
    // realmMapStyle select.
    svg += "<g class=\"structure s" + std::to_string(s.ownerSystem) + "\" data-x=\"" + std::to_string(s.x) +
           "\" data-y=\"" + std::to_string(s.y) + "\" data-kind=\"" + std::to_string(s.kind) + "\" data-system=\"" +
           std::to_string(s.ownerSystem) + "\" data-owner=\"" + htmlText(s.owner) +
           "\" style=\"fill:" + systemColour(s.ownerSystem) + ";stroke:" + systemColour(s.ownerSystem) + "\"><title>" +
           htmlText(title) + " [" + htmlText(sources) + "]</title>" + shapeOf(s.kind, x, y) +
           labelOf(s.name.empty() ? s.owner : s.name, x, y) + "</g>";
  }
  // Drawn last, so that no structure at an edge covers them.
  svg += axes + "</svg>";

  std::string legend = "<ul class=\"legend\">";
  const std::pair<int, const char*> kinds[] = {
      {2, "Castle"}, {1, "Fort"}, {0, "Outpost"}, {kPendingOutpost, "Outpost approved, not yet built"}};
  // The keys come from shapeOf, as on the map, so a changed shape changes here too. Drawn at (0,
  // 0), they fit the view from -8 to 8.
  for (const auto& [kind, label] : kinds) {
    legend += "<li><svg viewBox=\"-8 -8 16 16\" class=\"key\">" + shapeOf(kind, 0, 0) + "</svg>" + label + "</li>";
  }
  legend += "</ul>";

  // The buttons share the name "pick", so one at a time is checked. "pick-0", for all systems, is
  // checked at first, so no system is picked out until the reader chooses. The fieldset is closed
  // in the return statement.
  std::string picker =
      "<fieldset class=\"systems\"><legend>Pick a system to see its structures named</legend>"
      "<input type=\"radio\" name=\"pick\" id=\"" +
      pickId(0) + "\" checked><label for=\"" + pickId(0) + "\">All systems</label>";
  // In ascending system number, and only systems that own a structure here, the same ones
  // realmMapStyle writes rules for.
  for (const auto& [system, count] : counts) {
    const std::string name = league.hasName(system) ? htmlText(league.name(system)) : "an unlisted system";
    picker += "<input type=\"radio\" name=\"pick\" id=\"" + pickId(system) + "\"><label for=\"" + pickId(system) +
              "\"><span class=\"swatch\" style=\"background:" + systemColour(system) + "\"></span>" +
              std::to_string(system) + " " + name + " <span class=\"count\">(" + std::to_string(count) +
              ")</span></label>";
  }
  // Picker and drawing must stay inside the one "map" element, because the rules look for the
  // checked button and the structures within it.
  return "<div class=\"map\">" + picker + "</fieldset>" + svg + legend + "</div>";
}

}  // namespace km2
