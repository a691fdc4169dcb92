#include "tools/castles/battle.h"

namespace km2 {

BattleOutcome resolveBattle(RunContext&, Army&, Defences&) { return {}; }

}  // namespace km2
