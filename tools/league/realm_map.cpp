/*
 * Reads the castle files into one list of structures and draws that list as an SVG map with a
 * legend. readRealm takes the local slots first and the league lists second, and merges entries
 * that agree in position, system and owner, so the kind and name of the first one found are kept.
 * realmMapHtml works from the finished list and the league's names. Marks and legend both take
 * their shape from shapeOf and their colour from systemColour, which keeps the two in step.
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

// A missing file gives the same empty text as an empty one, so the slots read from it are zero
// bytes.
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
  // A kind without a name is still shown, by its number.
  return name.empty() ? "Structure of kind " + std::to_string(kind) : std::string(name);
}

// %g leaves out trailing zeros: 7 is written "7", where std::to_string would give "7.000000".
std::string number(double n) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", n);
  return text;
}

// The shape of a kind around (x, y): outposts round, forts square, castles
// a triangle, an approved outpost an open ring, any other kind a cross.
std::string shapeOf(int kind, double x, double y) {
  switch (kind) {
    case 0:
      return "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"7\"/>";
    case 1:
      return "<rect x=\"" + number(x - 7) + "\" y=\"" + number(y - 7) + "\" width=\"14\" height=\"14\"/>";
    case 2:
      return "<polygon points=\"" + number(x) + "," + number(y - 11) + " " + number(x + 10) + "," + number(y + 8) +
             " " + number(x - 10) + "," + number(y + 8) + "\"/>";
    case kPendingOutpost:
      return "<circle class=\"pending\" cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"7\"/>";
    default:
      // Two strokes make the cross: one to the lower right, then a jump up by 14 and one to the
      // lower left.
      return "<path class=\"other\" d=\"M" + number(x - 7) + " " + number(y - 7) + "l14 14m0 -14l-14 14\"/>";
  }
}

}  // namespace

std::vector<MapStructure> readRealm(RunContext& ctx) {
  std::vector<MapStructure> structures;
  std::map<std::tuple<int, int, int, std::string>, std::size_t> seen;
  auto add = [&](const CastleRecord& r, int ownerSystem, std::string owner, std::string source) {
    // Kind and name are not in the key, so records that differ only there are still merged. The
    // owner is copied here, before it is moved into the structure below.
    const auto key = std::make_tuple(int{r.x}, int{r.y}, ownerSystem, owner);
    if (const auto it = seen.find(key); it != seen.end()) {
      structures[it->second].sources.push_back(std::move(source));
      return;
    }
    // Holds an index and not a pointer, because push_back may move the structures.
    seen.emplace(key, structures.size());
    structures.push_back({r.x, r.y, r.kind, ownerSystem, fieldText(r.name), std::move(owner), {std::move(source)}});
  };

  const int own = ctx.league.ownSystem;
  const std::string local = readIfExists(ctx, "castles2.kmr");
  for (int slot = 1; slot <= kStructureSlots; ++slot) {
    const CastleRecord r = slotOf(local, slot);
    if (!isOwned(r, ctx.gameState.playerCount)) continue;
    // An owner system that isSystemNumber rejects counts as this one.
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
      // Only the ownership is decoded until the entry is known to belong to the list; whatever
      // follows the end in the block is left alone.
      if (endsLeagueList(decodeCastleOwnership(bytes))) break;
      const CastleRecord r = decodeCastle(bytes);
      add(r, r.ownerSystem, fieldText(r.ownerCharacter),
          "list of system " + std::to_string(s) + " entry " + std::to_string(k));
    }
  }
  return structures;
}

// The colour depends on the number alone, so map and legend agree without sharing a table. System
// 3 gives 412.524, less 360 is 52.524, so hue 53 with lightness 50; system 4 gets hue 190 and
// lightness 60.
std::string systemColour(int system) {
  // The golden angle keeps neighbouring numbers far apart on the wheel.
  const double hue = std::fmod(system * 137.508, 360.0);
  const int lightness = 50 + (system % 3) * 10;
  return "hsl(" + number(std::round(hue)) + ",75%," + std::to_string(lightness) + "%)";
}

std::string realmMapHtml(const std::vector<MapStructure>& structures, const LeagueTables& league) {
  std::string svg =
      "<svg class=\"realm\" viewBox=\"-40 -40 1080 1080\" role=\"img\" "
      "aria-label=\"Map of the realm\"><rect class=\"land\" x=\"0\" y=\"0\" width=\"1000\" height=\"1000\"/>";
  // Eleven lines each way, 0 and 1000 included; the view box starts at -40 to leave room for the
  // axis numbers at -12.
  for (int at = 0; at <= kMapSize; at += 100) {
    const std::string a = std::to_string(at);
    svg += "<line class=\"grid\" x1=\"" + a + "\" y1=\"0\" x2=\"" + a +
           "\" y2=\"1000\"/><line class=\"grid\" x1=\"0\" y1=\"" + a + "\" x2=\"1000\" y2=\"" + a +
           "\"/><text class=\"axis\" x=\"" + a + "\" y=\"-12\">" + a + "</text><text class=\"axis\" x=\"-12\" y=\"" +
           a + "\">" + a + "</text>";
  }
  for (const MapStructure& s : structures) {
    // A position off the map is shown at its edge.
    const double x = std::clamp(s.x, 0, kMapSize), y = std::clamp(s.y, 0, kMapSize);
    const std::string systemName = league.hasName(s.ownerSystem) ? league.name(s.ownerSystem) : "an unlisted system";
    std::string title = kindLabel(s.kind) + " " + s.name + " of " + s.owner + " (" + systemName + ", system " +
                        std::to_string(s.ownerSystem) + ") at " + std::to_string(s.x) + ", " + std::to_string(s.y);
    std::string sources;
    for (const std::string& source : s.sources) sources += (sources.empty() ? "" : "; ") + source;
    // The data attributes carry the position as read, while the shape is drawn at the clamped one:
    // an x of 1020 gives data-x 1020 and a mark at 1000.
    svg += "<g class=\"structure\" data-x=\"" + std::to_string(s.x) + "\" data-y=\"" + std::to_string(s.y) +
           "\" data-kind=\"" + std::to_string(s.kind) + "\" data-system=\"" + std::to_string(s.ownerSystem) +
           "\" data-owner=\"" + htmlText(s.owner) + "\" style=\"fill:" + systemColour(s.ownerSystem) +
           ";stroke:" + systemColour(s.ownerSystem) + "\"><title>" + htmlText(title) + " [" + htmlText(sources) +
           "]</title>" + shapeOf(s.kind, x, y) + "</g>";
  }
  svg += "</svg>";

  std::string legend = "<ul class=\"legend\">";
  const std::pair<int, const char*> kinds[] = {
      {2, "Castle"}, {1, "Fort"}, {0, "Outpost"}, {kPendingOutpost, "Outpost approved, not yet built"}};
  for (const auto& [kind, label] : kinds) {
    // The key's view box runs from -12 to 12, so a shape around (0, 0) is centred and the castle's
    // tip at -11 still fits.
    legend += "<li><svg viewBox=\"-12 -12 24 24\" class=\"key\">" + shapeOf(kind, 0, 0) + "</svg>" + label + "</li>";
  }
  // The set lists a system once, in rising order, and only if it has a structure on the map.
  std::set<int> systems;
  for (const MapStructure& s : structures) systems.insert(s.ownerSystem);
  for (const int system : systems) {
    legend += "<li><span class=\"swatch\" style=\"background:" + systemColour(system) + "\"></span>" +
              std::to_string(system) + " " + htmlText(league.name(system)) + "</li>";
  }
  return "<div class=\"map\">" + svg + legend + "</ul></div>";
}

}  // namespace km2
