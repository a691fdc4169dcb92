// One battle of an attacking army against the garrison and defences of a
// structure: exchanges of catapult fire, emplacement fire, the army's strikes
// and the garrison's strikes, every chance drawn through randomInt.
#pragma once

#include <cstdint>

#include "tools/core/run_context.h"

namespace km2 {

// Guards, commanders ("Cmd's"), bowmen and catapults, in this order everywhere.
struct Army {
  std::int32_t guards = 0;
  std::int32_t commanders = 0;
  std::int32_t bowmen = 0;
  std::int32_t catapults = 0;
};

// What of the structure a battle changes (in place), and its level.
struct Defences {
  std::int32_t guards = 0;
  std::int32_t commanders = 0;
  std::int32_t bowmen = 0;
  std::int16_t emplacements = 0;  // 0 to 4
  std::int16_t damage = 0;        // 0 to 100
  std::int16_t featureValue = 0;  // 2 x construction1 + construction2
  std::int16_t level = 1;         // kind + 1: 1 outpost, 2 fort, 3 castle
};

struct BattleOutcome {
  bool captured = false;        // the army still has men
  std::int32_t experience = 0;  // 0 to 5000
  // Neither side won: the battle could not end, or not soon enough. The
  // structure holds and the army's survivors go home.
  bool brokenOff = false;
};

// Fights until one side has no men (a side with fewer than 0 men has none);
// army and defences are left as the battle left them.
BattleOutcome resolveBattle(RunContext& ctx, Army& army, Defences& defences);

}  // namespace km2
