// The structures of this system in castles2.kmr as the castle commands change
// them: found by position, read and written back one slot at a time with the
// file held exclusively, since the game works on the same file meanwhile.
#pragma once

#include <functional>

#include "gamefiles/castle_record.h"
#include "tools/core/run_context.h"

namespace km2 {

inline constexpr std::string_view kStructuresFile = "castles2.kmr";

CastleSlots lookUpStructure(RunContext& ctx, int x, int y);
CastleRecord readStructure(RunContext& ctx, int slot);
void writeStructure(RunContext& ctx, int slot, const CastleRecord& record);
// Reads the slot, changes it and writes it back under one exclusive open.
void changeStructure(RunContext& ctx, int slot, const std::function<void(CastleRecord&)>& change);

// A record of an owned structure within the minimum castle distance of
// (x, y), the nearest one, anywhere in the league: records of
// ibbs\castles.net count from 1, then those of castles2.kmr; 0 when none.
int nearestStructure(RunContext& ctx, int x, int y);

}  // namespace km2
