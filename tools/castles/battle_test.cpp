#include "tools/castles/battle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "platform/random.h"
#include "tests/support/tools_game.h"

namespace km2 {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A draw of randomInt(n) that gives k.
struct Draw {
  int k;
  int n;
};
// The aim of a strike, randomInt(7): 1 commanders, 2 bowmen, 3 to 7 guards.
constexpr Draw kAtCommanders{1, 7};
constexpr Draw kAtBowmen{2, 7};
constexpr Draw kAtGuards{3, 7};

struct ScriptEnd {};

// Hands out, draw by draw, the fraction (k - 0.5) / n, the middle of the fractions that randomInt(n) turns into
// k, so that a draw made with another bound mostly gives another number. The first draw past the end stops the
// battle with ScriptEnd, leaving the army and defences as they stood at that draw.
class DrawScript : public Random {
 public:
  void then(std::initializer_list<Draw> draws) {
    for (const Draw& d : draws) fractions_.push_back((d.k - 0.5) / d.n);
  }
  void repeat(Draw d, int times) {
    for (int i = 0; i < times; ++i) then({d});
  }
  void seedFromTime(double) override {}
  double draw() override {
    if (next_ == fractions_.size()) throw ScriptEnd{};
    return fractions_[next_++];
  }
  std::size_t unused() const { return fractions_.size() - next_; }

 private:
  std::vector<double> fractions_;
  std::size_t next_ = 0;
};

struct ScriptedBattle {
  // The counts then show the battle at the first draw past the script.
  void fightUntilScriptEnds() { EXPECT_THROW(resolveBattle(ctx, army, defences), ScriptEnd); }
  // The battle has to end exactly with the last draw of the script.
  BattleOutcome fightToTheEnd() {
    const BattleOutcome outcome = resolveBattle(ctx, army, defences);
    EXPECT_EQ(script.unused(), 0u);
    return outcome;
  }

  testing::TestGame game;
  DrawScript script;
  Platform platform{game.fs, game.console, game.clock, script};
  RunContext ctx{platform};
  Army army;
  Defences defences;
};

void expectArmy(const Army& army, std::int32_t guards, std::int32_t commanders, std::int32_t bowmen,
                std::int32_t catapults) {
  EXPECT_EQ(army.guards, guards);
  EXPECT_EQ(army.commanders, commanders);
  EXPECT_EQ(army.bowmen, bowmen);
  EXPECT_EQ(army.catapults, catapults);
}

TEST(BattleTest, ACastleGarrisonOf200StrikesFourTimesForTheArmysTwo) {
  // Base 200 (the garrison's power), A = 11, multiplier 1.9, G = 20; the base stays while the garrison shrinks.
  ScriptedBattle b;
  b.army = {.guards = 300, .commanders = 10, .bowmen = 50};
  b.defences = {.guards = 200, .featureValue = 3, .level = 3};
  b.script.then({kAtGuards, kAtGuards});
  b.script.then({kAtCommanders, kAtBowmen, kAtGuards, kAtGuards});
  b.script.then({kAtGuards, kAtGuards});
  b.script.then({kAtGuards, kAtGuards, kAtGuards, kAtGuards});
  b.script.then({kAtGuards});  // the army's first strike of the third exchange
  b.fightUntilScriptEnds();
  EXPECT_EQ(b.defences.guards, 170);
  expectArmy(b.army, 264, 9, 47, 0);
}

TEST(BattleTest, AStrikeAimedAtATroopOfNoneIsDrawnAgainWithoutSpendingPoints) {
  ScriptedBattle b;
  b.army = {.guards = 300, .bowmen = 50};
  b.defences = {.guards = 200, .featureValue = 3, .level = 3};
  b.script.then({kAtCommanders, kAtBowmen, kAtGuards, kAtCommanders, kAtGuards});
  b.script.then({kAtCommanders, kAtGuards, kAtGuards, kAtCommanders, kAtBowmen, kAtBowmen});
  b.script.then({kAtGuards});  // the next exchange
  b.fightUntilScriptEnds();
  EXPECT_EQ(b.defences.guards, 182);
  expectArmy(b.army, 288, 0, 44, 0);
}

TEST(BattleTest, AStrikeOnBowmenKillsOneOrThreeByLevel) {
  const struct {
    std::int16_t level;
    std::int32_t bowmenLeft;
  } cases[] = {{3, 29}, {1, 29}, {0, 27}, {-1, 27}};
  for (const auto& c : cases) {
    ScriptedBattle b;
    b.army = {.guards = 100};
    b.defences = {.bowmen = 30, .level = c.level};
    b.script.then({kAtBowmen});
    b.fightUntilScriptEnds();
    EXPECT_EQ(b.defences.bowmen, c.bowmenLeft) << c.level;
  }
}

TEST(BattleTest, GarrisonPointsComeFromTheFloatMultiplierRoundedToTheNearest) {
  // The garrison holds base guards, the army more power; every strike is aimed at guards.
  const struct {
    std::int32_t base;
    std::int16_t featureValue, level, damage;
    int armyStrikes, garrisonStrikes;
  } cases[] = {
      // 257 x 1.4 = 359.8 rounds to 360, G = 19 (truncated: 359, G = 18, three strikes).
      {257, 0, 2, 0, 3, 4},
      // The float 1.29999995 gives 1319.49995, G = 66; kept exact, 1.3 would give 1320, G = 67.
      {1015, 1, 1, 0, 9, 11},
      // Sum and products in double precision give 1.17999995 and 1799.49992, G = 90; in float arithmetic
      // 1.18000007 and 1800, G = 91.
      {1525, 0, 1, 10, 13, 15},
      // The float constant 0.2 gives 1.16200006 and 5519.50029, G = 277; the double 0.2 gives 1.16199994 and
      // 5519, G = 276.
      {4750, 0, 1, 19, 40, 47},
      // Likewise the float constant 0.1: 1.31000006 and 14999.50071, G = 751; with the double 0.1, 1.30999994
      // and 14999, G = 750.
      {11450, 3, 1, 38, 96, 126},
  };
  for (const auto& c : cases) {
    ScriptedBattle b;
    b.army = {.guards = 20000};
    b.defences = {.guards = c.base, .damage = c.damage, .featureValue = c.featureValue, .level = c.level};
    b.script.repeat(kAtGuards, c.armyStrikes + c.garrisonStrikes + 1);  // and the next exchange's first strike
    b.fightUntilScriptEnds();
    EXPECT_EQ(b.defences.guards, c.base - 6 * (c.armyStrikes + 1)) << c.base;
    EXPECT_EQ(b.army.guards, 20000 - 6 * c.garrisonStrikes) << c.base;
  }
}

TEST(BattleTest, DamageAbove60AfterCatapultFireHalvesTheRateWhileTheArmyHasCatapults) {
  // Base 200 at level 1: two strikes a side at rate 20, four at rate 10.
  const struct {
    std::int16_t level;
    std::int32_t catapults;
    std::int16_t damage;
    std::vector<Draw> catapultDraws;  // the damage added + 1, then a missed lucky-hit draw
    std::int16_t damageAfter;
    int strikesEach;
  } cases[] = {
      {1, 1, 60, {{1, 3}, {2, 5}}, 60, 2},
      {1, 1, 61, {{1, 3}, {2, 4}}, 61, 4},
      {1, 1, 60, {{2, 3}, {2, 4}}, 61, 4},  // raised to 61 in this exchange
      {1, 0, 70, {}, 70, 2},
      {0, 1, 70, {}, 70, 2},  // no catapult fire and no faster rate at level 0
  };
  for (const auto& c : cases) {
    ScriptedBattle b;
    b.army = {.guards = 200, .catapults = c.catapults};
    b.defences = {.guards = 200, .damage = c.damage, .level = c.level};
    for (const Draw& d : c.catapultDraws) b.script.then({d});
    b.script.repeat(kAtGuards, 2 * c.strikesEach);
    b.fightUntilScriptEnds();
    EXPECT_EQ(b.defences.guards, 200 - 6 * c.strikesEach) << c.damage << "/" << c.catapults;
    EXPECT_EQ(b.army.guards, 200 - 6 * c.strikesEach) << c.damage << "/" << c.catapults;
    EXPECT_EQ(b.defences.damage, c.damageAfter) << c.damage << "/" << c.catapults;
  }
}

TEST(BattleTest, CatapultDamageReaching100SilencesTheEmplacementsAtOnce) {
  ScriptedBattle b;
  b.army = {.guards = 100, .catapults = 10};
  b.defences = {.guards = 100, .emplacements = 2, .damage = 95, .featureValue = 3, .level = 1};
  // 95 + 9 is held at 100, the lucky-hit draw is out of 1 and its hit 2 finds the feature of value 2 gone.
  b.script.then({{10, 30}, {1, 1}, {2, 5}});
  // No emplacement draws; rate 10 and multiplier 1: A = G = 11.
  b.script.repeat(kAtGuards, 4);
  b.fightUntilScriptEnds();
  EXPECT_EQ(b.defences.damage, 100);
  EXPECT_EQ(b.defences.emplacements, 0);
  EXPECT_EQ(b.defences.featureValue, 1);
  EXPECT_EQ(b.defences.guards, 88);
  expectArmy(b.army, 88, 0, 0, 10);
}

TEST(BattleTest, ALuckyCatapultHitTakesAnEmplacementOrTheFeatureOfValue2) {
  const struct {
    bool lucky;
    int hit;
    std::int16_t emplacements, featureValue, emplacementsLeft, featureLeft;
  } cases[] = {
      {true, 1, 2, 3, 1, 3}, {true, 1, 0, 3, 0, 3}, {true, 2, 2, 3, 2, 1},
      {true, 2, 2, 1, 2, 1}, {true, 3, 2, 2, 2, 2}, {false, 0, 2, 3, 2, 3},
  };
  for (const auto& c : cases) {
    ScriptedBattle b;
    b.army = {.guards = 100, .catapults = 1};
    b.defences = {.guards = 100, .emplacements = c.emplacements, .featureValue = c.featureValue, .level = 3};
    b.script.then({{1, 1}});  // no damage
    if (c.lucky) {
      b.script.then({{1, 11}, {c.hit, 5}});
    } else {
      b.script.then({{2, 11}});
    }
    b.fightUntilScriptEnds();
    EXPECT_EQ(b.defences.emplacements, c.emplacementsLeft) << c.hit << "/" << c.emplacements;
    EXPECT_EQ(b.defences.featureValue, c.featureLeft) << c.hit << "/" << c.featureValue;
    EXPECT_EQ(b.defences.damage, 0);
  }
}

TEST(BattleTest, CatapultsFireOnlyAtLevels1To3) {
  for (const std::int16_t level : {0, 4}) {
    ScriptedBattle b;
    b.army = {.guards = 100, .catapults = 1};
    b.defences = {.guards = 60, .level = level};
    b.script.then({kAtGuards});
    b.fightUntilScriptEnds();
    EXPECT_EQ(b.defences.guards, 54) << level;
    EXPECT_EQ(b.defences.damage, 0) << level;
  }
}

TEST(BattleTest, TheCatapultDrawBoundIsHeldAt32767) {
  const struct {
    std::int16_t level;
    std::int32_t catapults;
    int bound;
  } cases[] = {{1, 20000, 32767}, {1, kMax, 32767}, {3, 100, 100}, {2, 30, 60}};
  for (const auto& c : cases) {
    ScriptedBattle b;
    b.army = {.guards = 100, .catapults = c.catapults};
    b.defences = {.guards = 100, .level = c.level};
    // 51 of the bound; 60000 would give 93 and a wrapped bound of -5536 a draw below 1.
    b.script.then({{51, c.bound}});
    b.fightUntilScriptEnds();
    EXPECT_EQ(b.defences.damage, 50) << c.catapults;
  }
}

TEST(BattleTest, AllFourEmplacementsGetReadyAndFireWhateverTheirNumber) {
  for (const std::int16_t emplacements : {1, 4}) {
    ScriptedBattle b;
    // Base 70 (the army's power): one strike a side per exchange.
    b.army = {.guards = 20, .commanders = 5, .bowmen = 10};
    b.defences = {.guards = 100, .emplacements = emplacements, .featureValue = 3, .level = 2};
    // Emplacements 1 and 4 get ready.
    b.script.then({{1, 3}, {2, 3}, {3, 3}, {1, 3}, kAtGuards, kAtGuards});
    // 1 and 4 fire at the bowmen (10 - 4, then 6 - 10 held at 0), 2 gets ready.
    b.script.then({{4, 60}, {1, 3}, {2, 3}, {10, 60}, kAtGuards, kAtCommanders});
    // 1, 2 and 4 fire at guards and commanders, the last shots taking more than are left; 3 gets ready. The
    // army without men still strikes; the garrison does not.
    b.script.then({{5, 60}, {1, 20}, {7, 60}, {2, 20}, {1, 3}, {60, 60}, {20, 20}, kAtGuards});
    const BattleOutcome outcome = b.fightToTheEnd();
    EXPECT_FALSE(outcome.captured);
    EXPECT_EQ(outcome.experience, 18);
    expectArmy(b.army, 0, 0, 0, 0);
    EXPECT_EQ(b.defences.guards, 82);
    // Without catapults the structure itself takes no harm.
    EXPECT_EQ(b.defences.emplacements, emplacements);
    EXPECT_EQ(b.defences.damage, 0);
    EXPECT_EQ(b.defences.featureValue, 3);
  }
}

TEST(BattleTest, AReadyEmplacementAimsAtCatapultsFirstAndMayMiss) {
  ScriptedBattle b;
  b.army = {.guards = 20, .bowmen = 10, .catapults = 2};
  b.defences = {.guards = 100, .emplacements = 1, .level = 3};
  // Catapult fire out of 2 and a lucky-hit draw out of 11, 10, 10 (damage 0, 1, 2) before the emplacements.
  b.script.then({{1, 2}, {2, 11}, {1, 3}, {2, 3}, {2, 3}, {2, 3}, kAtGuards, kAtGuards});
  b.script.then({{2, 2}, {2, 10}, {2, 2}, {2, 3}, {2, 3}, {2, 3}, kAtGuards, kAtBowmen});  // the miss
  b.script.then({{2, 2}, {1, 10}, {2, 5}, {1, 2}, {3, 3}, {3, 3}, {3, 3}, kAtGuards, kAtGuards});
  b.fightUntilScriptEnds();
  expectArmy(b.army, 8, 0, 7, 1);
  EXPECT_EQ(b.defences.guards, 82);
  EXPECT_EQ(b.defences.damage, 2);
  EXPECT_EQ(b.defences.emplacements, 1);
}

TEST(BattleTest, BothSidesFallingInOneExchangeIsNoCapture) {
  ScriptedBattle b;
  b.army = {.guards = 6};
  b.defences = {.guards = 6, .level = 1};
  b.script.then({kAtCommanders, kAtGuards, kAtBowmen, kAtGuards});
  const BattleOutcome outcome = b.fightToTheEnd();
  EXPECT_FALSE(outcome.captured);
  EXPECT_EQ(outcome.experience, 6);
  EXPECT_EQ(b.defences.guards, 0);
  EXPECT_EQ(b.army.guards, 0);
}

TEST(BattleTest, ExperienceIsSixPerArmyStrikeUpTo5000) {
  // Every strike hits guards: a garrison of g guards takes g / 6 strikes, rounded up.
  const struct { std::int32_t garrison, experience; } cases[] = {{500, 504}, {4998, 4998}, {5004, 5000}, {6000, 5000}};
  for (const auto& c : cases) {
    testing::TestGame game;
    ScriptedRandom guardsOnly({2.5 / 7});
    RunContext ctx(Platform{game.fs, game.console, game.clock, guardsOnly});
    Army army{.guards = 100000};
    Defences defences{.guards = c.garrison, .level = 1};
    const BattleOutcome outcome = resolveBattle(ctx, army, defences);
    EXPECT_TRUE(outcome.captured) << c.garrison;
    EXPECT_EQ(outcome.experience, c.experience) << c.garrison;
    EXPECT_EQ(defences.guards, 0) << c.garrison;
  }
}

TEST(BattleTest, NoExchangeWhenASideHasNoMen) {
  const struct {
    Army army;
    Defences defences;
    bool captured;
  } cases[] = {
      {{.guards = 10}, {.level = 1}, true},
      {{.catapults = 5}, {.guards = 10, .emplacements = 4, .level = 1}, false},
      {{}, {}, false},
      {{.guards = 10}, {.guards = 10, .commanders = -10, .level = 1}, true},
      // Fewer than 0 men are no men: a garrison lowered below 0 falls to any army, emplacements or not.
      {{.guards = 10}, {.guards = -50, .emplacements = 4, .level = 3}, true},
      {{.guards = 1, .catapults = 9}, {.guards = 5, .bowmen = -6, .emplacements = 4, .level = 1}, true},
      {{.guards = -5}, {.guards = 100, .emplacements = 4, .level = 1}, false},
      {{.guards = -5}, {.guards = -5, .emplacements = 1, .level = 1}, false},
      {{.guards = 10, .bowmen = -15}, {.guards = -5, .emplacements = 4, .level = 1}, false},
  };
  for (const auto& c : cases) {
    ScriptedBattle b;  // an empty script: any draw fails the test
    b.army = c.army;
    b.defences = c.defences;
    const BattleOutcome outcome = b.fightToTheEnd();
    EXPECT_EQ(outcome.captured, c.captured) << c.army.guards << "/" << c.defences.guards;
    EXPECT_FALSE(outcome.brokenOff);
    EXPECT_EQ(outcome.experience, 0);
    expectArmy(b.army, c.army.guards, c.army.commanders, c.army.bowmen, c.army.catapults);
    EXPECT_EQ(b.defences.guards, c.defences.guards);
    EXPECT_EQ(b.defences.damage, c.defences.damage);
    EXPECT_EQ(b.defences.emplacements, c.defences.emplacements);
  }
}

TEST(BattleTest, HugeCountsDoNotOverflow) {
  {
    // The garrison's power and men lie above the int32 range; the base is the army's 60, A = G = 4.
    ScriptedBattle b;
    b.army = {.guards = 60};
    b.defences = {.guards = kMax, .bowmen = 1, .level = 1};
    b.script.then({kAtGuards, kAtGuards});
    b.fightUntilScriptEnds();
    EXPECT_EQ(b.defences.guards, kMax - 6);
    EXPECT_EQ(b.army.guards, 54);
  }
  {
    ScriptedBattle b;
    b.army = {.guards = kMax, .commanders = kMax, .bowmen = kMax};
    b.defences = {.guards = 6, .level = 1};
    b.script.then({kAtGuards, kAtGuards});
    const BattleOutcome outcome = b.fightToTheEnd();
    EXPECT_TRUE(outcome.captured);
    expectArmy(b.army, kMax - 6, kMax, kMax, 0);
  }
}

TEST(BattleTest, ASideWithoutStrikePointsDoesNotStrike) {
  // 100 guards and -19 commanders (power -14) against 200 guards in a fort: base -14, A = 1, and G = -20 / 20 + 1
  // = 0. One army strike per exchange and none of the garrison's take the fort in 34 exchanges.
  ScriptedBattle b;
  b.army = {.guards = 100, .commanders = -19};
  b.defences = {.guards = 200, .level = 2};
  b.script.repeat(kAtGuards, 34);
  const BattleOutcome outcome = b.fightToTheEnd();
  EXPECT_TRUE(outcome.captured);
  EXPECT_FALSE(outcome.brokenOff);
  EXPECT_EQ(outcome.experience, 204);
  EXPECT_EQ(b.defences.guards, 0);
  expectArmy(b.army, 100, -19, 0, 0);
}

TEST(BattleTest, ABattleInWhichNeitherSideCanStrikeIsBrokenOff) {
  // Garrison power 10 - 30 = -20: A = 0 and G = -24 / 20 + 1 = 0, and nothing else draws.
  ScriptedBattle b;
  b.army = {.guards = 10};
  b.defences = {.guards = 10, .commanders = -5, .level = 1};
  const BattleOutcome outcome = b.fightToTheEnd();
  EXPECT_FALSE(outcome.captured);
  EXPECT_TRUE(outcome.brokenOff);
  expectArmy(b.army, 10, 0, 0, 0);
  EXPECT_EQ(b.defences.guards, 10);
  EXPECT_EQ(b.defences.commanders, -5);
  EXPECT_NE(b.game.console.text().find(
                "# *** Battle broken off, neither side can strike - the structure holds, the army returns"),
            std::string::npos);
}

TEST(BattleTest, WithoutStrikesEmplacementFireStillWearsTheArmyDown) {
  // As above, but an emplacement gets ready and fires at the army until its men are gone.
  ScriptedBattle b;
  b.army = {.guards = 10};
  b.defences = {.guards = 10, .commanders = -5, .emplacements = 1, .level = 1};
  b.script.then({{1, 3}, {2, 3}, {2, 3}, {2, 3}});
  b.script.then({{4, 60}, {1, 20}, {2, 3}, {2, 3}, {2, 3}});
  b.script.then({{6, 60}, {1, 20}, {2, 3}, {2, 3}, {2, 3}});
  const BattleOutcome outcome = b.fightToTheEnd();
  EXPECT_FALSE(outcome.captured);
  EXPECT_FALSE(outcome.brokenOff);
  expectArmy(b.army, 0, 0, 0, 0);
  EXPECT_EQ(b.defences.guards, 10);
}

// The real generator, re-seeded from a clock that stands still unless a test moves it: many draws within one
// clock tick differ only through the lowest 8 bits of the state, which carry over from draw to draw.
struct RealBattle {
  // A moment of the clock second 10:30:15.
  void setHundredths(int hundredths) {
    DateTime t = testing::testDateTime();
    t.hundredths = hundredths;
    game.clock.set(t);
  }
  BattleOutcome fight(Army army, Defences defences) { return resolveBattle(*ctx, army, defences); }

  testing::TestGame game;
  std::unique_ptr<RunContext> ctx = testing::runContext(game);
};

TEST(BattleOddsTest, ABattleWithinOneClockTickStrikesEveryKindOfTroop) {
  RealBattle real;
  Army army{.guards = 300, .commanders = 50, .bowmen = 150};
  Defences defences{.guards = 200, .commanders = 30, .bowmen = 100, .level = 1};
  resolveBattle(*real.ctx, army, defences);
  EXPECT_LT(army.guards, 300);
  EXPECT_LT(army.commanders, 50);
  EXPECT_LT(army.bowmen, 150);
  EXPECT_LT(defences.guards, 200);
  EXPECT_LT(defences.commanders, 30);
  EXPECT_LT(defences.bowmen, 100);
}

TEST(BattleOddsTest, BattlesWithinOneClockSecondDiffer) {
  // A match that either side may win: about one battle in two is won.
  RealBattle real;
  std::set<std::tuple<bool, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int16_t>> outcomes;
  int captures = 0;
  for (int i = 0; i < 200; ++i) {
    real.setHundredths(i / 2);  // two battles per tick
    Army army{.guards = 96, .commanders = 16, .bowmen = 48, .catapults = 5};
    Defences defences{.guards = 60, .commanders = 10, .bowmen = 30, .level = 1};
    const BattleOutcome outcome = resolveBattle(*real.ctx, army, defences);
    captures += outcome.captured;
    outcomes.insert({outcome.captured, outcome.experience, army.guards + army.commanders + army.bowmen, army.catapults,
                     defences.guards + defences.commanders + defences.bowmen, defences.damage});
  }
  EXPECT_GE(outcomes.size(), 10u);
  EXPECT_GT(captures, 60);
  EXPECT_LT(captures, 140);
}

TEST(BattleOddsTest, AMuchLargerArmyCapturesFarMoreOften) {
  RealBattle real;
  const Army strong{.guards = 300, .commanders = 30, .bowmen = 90};
  const Army weak{.guards = 100, .commanders = 10, .bowmen = 30};
  const auto garrison = [](const Army& a) {
    return Defences{.guards = a.guards, .commanders = a.commanders, .bowmen = a.bowmen, .level = 2};
  };
  int strongCaptures = 0;
  int weakCaptures = 0;
  for (int i = 0; i < 200; ++i) {
    real.setHundredths(i / 2);
    strongCaptures += real.fight(strong, garrison(weak)).captured;
    weakCaptures += real.fight(weak, garrison(strong)).captured;
  }
  EXPECT_GE(strongCaptures, 180);
  EXPECT_LE(weakCaptures, 20);
}

TEST(BattleOddsTest, ABattleOfAbsurdArmiesIsBrokenOffAndTheStructureHolds) {
  RealBattle real;
  const Army huge{.guards = kMax, .commanders = kMax, .bowmen = kMax};
  const auto start = std::chrono::steady_clock::now();
  const BattleOutcome outcome =
      real.fight(huge, Defences{.guards = kMax, .commanders = kMax, .bowmen = kMax, .level = 3});
  EXPECT_FALSE(outcome.captured);
  EXPECT_TRUE(outcome.brokenOff);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_NE(real.game.console.text().find(
                "# *** Battle broken off after 200000 draws - the structure holds, the army returns"),
            std::string::npos);
}

}  // namespace
}  // namespace km2
