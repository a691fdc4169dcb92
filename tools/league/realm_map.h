// The map of the realm: every structure of castles2.kmr and of the league's
// castle lists in ibbs\castles.net, as a point on the 1000 x 1000 map in an
// inline SVG, coloured by the owner's system and shaped by kind.
#pragma once

#include <string>
#include <vector>

#include "tools/core/run_context.h"

namespace km2 {

inline constexpr int kMapSize = 1000;

struct MapStructure {
  int x = 0;
  int y = 0;
  int kind = 0;
  int ownerSystem = 0;
  std::string name;   // code page 437, trailing blanks removed
  std::string owner;  // the owner display name, trailing blanks removed
  // Where it stands: "castles2.kmr slot 3", "list of system 5 entry 2". A
  // structure on its way between two lists is one structure in both.
  std::vector<std::string> sources;
};

// The owned slots 1 to 99 of castles2.kmr, then the lists of the other
// listed systems up to the end of each; a structure held in two places
// (captured, claimed, not yet released) once.
std::vector<MapStructure> readRealm(RunContext& ctx);

// A colour for each system number, far apart for neighbouring numbers.
std::string systemColour(int system);

// The map: a picker of the systems that own structures (radio buttons, no
// script), the SVG element with one <g class="structure sN"> per structure
// of system N, its name and owner as a tooltip and its name as a label that
// shows when N is picked; the legend of kinds beside it.
std::string realmMapHtml(const std::vector<MapStructure>& structures, const LeagueTables& league);
// The rules that make the picker work, for the page's style sheet.
std::string realmMapStyle(const std::vector<MapStructure>& structures);

}  // namespace km2
