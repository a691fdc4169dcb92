#include "tools/castles/battle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_util.h"
#include "tools/core/program_end.h"
#include "tools/core/shared_routines.h"

namespace km2 {

namespace {

constexpr std::int64_t kExperienceCap = 5000;
// The draw bound of catapult fire is a 16-bit value; a larger bound would wrap.
constexpr std::int64_t kCatapultBoundLimit = 32767;
// The counts arrive as received, up to the 32-bit limits, and a battle takes
// a draw per strike: armies of two thousand million would take minutes and a
// packet of such attacks days. Armies of a few hundred thousand men a side
// still end within this many draws; a battle that reaches it is broken off.
// The fuzzer makes such armies from a few bytes; its build breaks battles off
// sooner, so that they cost it little, and still takes every path.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr std::int64_t kMostDraws = 2'000;
#else
constexpr std::int64_t kMostDraws = 200'000;
#endif

// Each count may lie near the int32 limits (transfers saturate there), so sums of counts are taken in 64 bits.
std::int64_t menOf(std::int32_t guards, std::int32_t commanders, std::int32_t bowmen) {
  return std::int64_t{guards} + commanders + bowmen;
}

std::int64_t powerOf(std::int32_t guards, std::int32_t commanders, std::int32_t bowmen) {
  return std::int64_t{guards} + 6 * std::int64_t{commanders} + 2 * std::int64_t{bowmen};
}

// A count lowered by a loss ends at 0 at the lowest, also when it was below 0 already.
void lose(std::int32_t& count, std::int64_t loss) {
  count = static_cast<std::int32_t>(std::max<std::int64_t>(0, count - loss));
}

class Battle {
 public:
  Battle(RunContext& ctx, Army& army, Defences& defences)
      : ctx_(ctx),
        army_(army),
        d_(defences),
        base_(std::min(powerOf(army.guards, army.commanders, army.bowmen),
                       powerOf(defences.guards, defences.commanders, defences.bowmen))),
        bowmanLoss_(defences.level > 0 ? 1 : 3) {}

  // Counts below 0 (a garrison lowered by transfers, an army from a packet) can leave a side with fewer than 0
  // men: it has no men to fight with, as a side of 0.
  BattleOutcome fight() {
    while (armyMen() > 0 && garrisonMen() > 0) {
      if (brokenOff()) return breakOff(" after" + signedText(kMostDraws) + " draws");
      const std::int64_t drawsBefore = draws_;
      exchange();
      // Counts below 0 can leave both sides without strike points. An exchange without a draw changed nothing,
      // and every later one would be the same.
      if (draws_ == drawsBefore) return breakOff(", neither side can strike");
    }
    return {armyMen() > 0, experience(), false};
  }

 private:
  BattleOutcome breakOff(std::string_view why) {
    ctx_.console.setColour(12);
    logLine(ctx_, "# *** Battle broken off" + std::string(why) + " - the structure holds, the army returns");
    return {false, experience(), true};
  }
  std::int32_t experience() const { return static_cast<std::int32_t>(std::min(experience_, kExperienceCap)); }
  std::int64_t armyMen() const { return menOf(army_.guards, army_.commanders, army_.bowmen); }
  std::int64_t garrisonMen() const { return menOf(d_.guards, d_.commanders, d_.bowmen); }
  int draw(int n) {
    ++draws_;
    return randomInt(ctx_, n);
  }
  bool brokenOff() const { return draws_ >= kMostDraws; }

  void exchange() {
    catapultFire();
    emplacementFire();
    const std::int64_t rate = army_.catapults > 0 && d_.level > 0 && d_.damage > 60 ? 10 : 20;
    const std::int64_t armyPoints = base_ / rate + 1;
    // Halves round to even (the default rounding mode). Far inside int64 even for int16 defences out of range.
    const double scaled = std::nearbyint(static_cast<double>(base_) * strikeMultiplier());
    const std::int64_t garrisonPoints = static_cast<std::int64_t>(scaled) / rate + 1;
    // Below 1 when counts below 0 make the base negative or the defences lie outside their ranges: that side
    // does not strike.
    armyStrikes(armyPoints);
    garrisonStrikes(garrisonPoints);
  }

  void catapultFire() {
    if (army_.catapults <= 0 || d_.level < 1 || d_.level > 3) return;
    // At least 1: the level is 1 to 3 and there are catapults.
    const std::int64_t bound = std::min((4 - d_.level) * std::int64_t{army_.catapults}, kCatapultBoundLimit);
    const int damage = d_.damage + draw(static_cast<int>(bound)) - 1;
    if (damage > 100) {
      d_.damage = 100;
      d_.emplacements = 0;
      d_.featureValue = static_cast<std::int16_t>(d_.featureValue & 1);
    } else {
      d_.damage = static_cast<std::int16_t>(damage);
    }
    if (draw((110 - d_.damage) / 10) == 1) {
      const int hit = draw(5);
      if (hit == 1 && d_.emplacements > 0) {
        --d_.emplacements;
      } else if (hit == 2 && (d_.featureValue & 2) != 0) {
        d_.featureValue = static_cast<std::int16_t>(d_.featureValue & 1);
      }
    }
  }

  // Each emplacement first has to get ready (one turn in three), then fires every turn. All four take part
  // whatever the number of emplacements.
  void emplacementFire() {
    if (d_.emplacements <= 0) return;
    for (bool& ready : ready_) {
      if (!ready) {
        ready = draw(3) == 1;
      } else if (army_.catapults > 0) {
        if (draw(2) == 1) --army_.catapults;
      } else if (army_.bowmen > 0) {
        lose(army_.bowmen, draw(60));
      } else {
        lose(army_.guards, draw(60));
        lose(army_.commanders, draw(20));
      }
    }
  }

  // Formed in double precision from the float constants, then stored as a float: the float, not the exact
  // value, decides how the garrison's points round. The two products are separate statements so that the
  // compiler cannot fuse them with the sum into a multiply-add.
  float strikeMultiplier() const {
    const double features = d_.featureValue * static_cast<double>(0.1f);
    const double levels = d_.level * static_cast<double>(0.2f);
    const double sum = features + levels;
    return static_cast<float>(sum * (100 - d_.damage) / 100 + 1);
  }

  // A strike aimed at a troop the other side does not have is drawn again without spending points.
  void armyStrikes(std::int64_t points) {
    while (points > 0 && garrisonMen() > 0 && !brokenOff()) {
      const int aim = draw(7);
      std::int32_t& troop = aim == 1 ? d_.commanders : aim == 2 ? d_.bowmen : d_.guards;
      if (troop == 0) continue;
      lose(troop, aim == 1 ? 2 : aim == 2 ? bowmanLoss_ : 6);
      points -= 6;
      experience_ += 6;
    }
  }

  void garrisonStrikes(std::int64_t points) {
    while (armyMen() > 0 && points > 0 && !brokenOff()) {
      const int aim = draw(7);
      std::int32_t& troop = aim == 1 ? army_.commanders : aim == 2 ? army_.bowmen : army_.guards;
      if (troop == 0) continue;
      lose(troop, aim == 1 ? 1 : aim == 2 ? 3 : 6);
      points -= 6;
    }
  }

  RunContext& ctx_;
  Army& army_;
  Defences& d_;
  const std::int64_t base_;  // fixed from the powers before the first exchange
  const int bowmanLoss_;
  std::array<bool, 4> ready_{};
  std::int64_t experience_ = 0;  // capped only at the end
  std::int64_t draws_ = 0;
};

}  // namespace

BattleOutcome resolveBattle(RunContext& ctx, Army& army, Defences& defences) {
  return Battle(ctx, army, defences).fight();
}

}  // namespace km2
