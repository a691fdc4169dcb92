// km2league status and report of a full league of 99 systems take at most
// 0.2 s each. Timed in release builds on the disk only.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "tests/support/league_setup.h"
#include "tools/league/league_command.h"
#include "tools/rankings/ranking_files.h"
#include "tools/rankings/ranking_list.h"

namespace km2 {
namespace {

using testing::LeagueSetUp;

// Also serves as the number of local players and structures, as a full game has 99 of them.
constexpr int kSystems = 99;
constexpr double kMostSeconds = 0.2;

// Pads to two digits for the packet names and queue entries: 7 gives "07".
std::string two(int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); }

// System 1 of 99, every list full: 99 players here, 100 structures listed by
// each other system, every ranking 100 lines long, mail waiting for the hubs.
struct FullLeague : LeagueSetUp {
  // Makes system 1 the own system and writes the files in bulk, outside the timed part. Names and
  // positions are computed from the loop counters, so each run measures the same data.
  FullLeague() {
    config.bbsAddress = "1:100/1";
    writeConfig();
    std::string nodelist;
    for (int s = 1; s <= kSystems; ++s) {
      std::string number = std::to_string(s);
      // Systems 2, 12, 22 and so on up to 92 are hosts of the systems that follow. 2 hosts 3 to
      // 11; 92 is cut off at the end and hosts 93 to 99.
      if (s >= 2 && (s - 2) % 10 == 0) {
        number += " HOST";
        for (int t = s + 1; t <= std::min(s + 9, kSystems); ++t) number += " " + std::to_string(t);
      }
      nodelist += group(number, "Keep " + std::to_string(s), "1:100/" + std::to_string(s));
    }
    writeNodelist(nodelist);
    GameState state;
    state.playerCount = kSystems;
    write("gamedata.kmr", encodeGameState(state));
    std::string players(kSystems * PlayerRecord::kSlotSize, '\0');
    std::string local, league;
    // Slots count from 1; the file is lengthened with zeros before the record is put in, since
    // replace cannot start beyond the end.
    auto put = [](std::string& file, int slot, const CastleRecord& r) {
      const std::size_t at = static_cast<std::size_t>(slot - 1) * CastleRecord::kSlotSize;
      if (file.size() < at + CastleRecord::kSlotSize) file.resize(at + CastleRecord::kSlotSize, '\0');
      const auto bytes = encodeCastle(r);
      file.replace(at, bytes.size(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    // Player p owns the structure in slot p at 10p, 7p, so player 99 stands at 990, 693, which the
    // test looks for at the end.
    for (int p = 1; p <= kSystems; ++p) {
      const std::string name = "Player " + std::to_string(p);
      players.replace((p - 1) * PlayerRecord::kSlotSize + PlayerRecord::Offset::characterName, name.size(), name);
      CastleRecord r;
      r.name = "Keep of " + name + "       ";
      r.x = static_cast<std::int16_t>(p * 10);
      r.y = static_cast<std::int16_t>(p * 7);
      r.kind = static_cast<std::int16_t>(p % 3);
      r.ownerPlayer = static_cast<std::int16_t>(p);
      put(local, p, r);
    }
    // Starts at 2 because system 1 is the one being run, and its structures are in the local file.
    for (int s = 2; s <= kSystems; ++s) {
      for (int k = 1; k <= kLeagueBlockSlots; ++k) {
        CastleRecord r;
        r.name = "Tower " + std::to_string(k) + "             ";
        // The remainder keeps positions between 0 and 999 and scatters them: system 2, entry 1
        // lies at 85, 123.
        r.x = static_cast<std::int16_t>((s * 37 + k * 11) % 1000);
        r.y = static_cast<std::int16_t>((s * 53 + k * 17) % 1000);
        r.kind = static_cast<std::int16_t>(k % 3);
        r.ownerSystem = static_cast<std::int16_t>(s);
        r.ownerCharacter = "Lord " + std::to_string(s) + "-" + std::to_string(k) + "          ";
        put(league, leagueCastleSlot(s, k), r);
      }
    }
    write("players.kmr", players);
    write("castles2.kmr", local);
    write("ibbs/castles.net", league);
    for (const RankingFile& file : kRankingFiles) {
      std::string text = separatorLine() + "\r\n~07### ~14NAME               ~13EXP      ~15TYPE   ~12SYSTEM\r\n";
      for (int n = 1; n <= 100; ++n) {
        RankEntry entry;
        // Falls from 99999 to 99900, so the lines are in ranking order.
        entry.value = 100000 - n;
        entry.name = "Lord " + std::to_string(n) + "           ";
        entry.classCode = static_cast<std::uint8_t>(n % 7);
        text += valueRankingLine(n, entry, false, "Keep " + std::to_string(n % kSystems + 1)) + "\r\n";
      }
      // This ranking's name holds a DOS backslash, so it is written under the host's form of the
      // path.
      write(std::string(file.fileName) == "ibbs\\bounty.net" ? "ibbs/bounty.net" : std::string(file.fileName),
            text + separatorLine() + "\r\n");
    }
    write("king.kmr", "~07The ~14KING~07 of the realm is ~09<<*~11Lord 1~09*>>~07 of Keep 2\r\n");
    std::string versions, received;
    for (int s = 1; s <= kSystems; ++s) {
      const std::string number = std::to_string(s), name = "Keep " + number;
      versions += std::string(3 - number.size(), ' ') + number + "." + name + std::string(46 - name.size(), ' ') +
                  "V2.16     12-2" + std::to_string(s % 3) + "-2026\r\n";
    }
    for (int n = 0; n < 199; ++n)
      received += "12-21-2026 K2KM" + two(n % 98 + 2) + "01.00" + std::to_string(n % 10) + "\r\n";
    write("versions.net", versions);
    write("ibbs/infile.lst", received);
    // Steps through the same hosts as the nodelist above and gives each a waiting packet and a
    // queue of twenty entries.
    for (int hub = 2; hub <= kSystems; hub += 10) {
      write("outbound/K2KM01" + two(hub) + ".001", "packet");
      std::string queue;
      for (int b = 0; b < 20; ++b) {
        queue += "12-21-2026V2.16     1" + two(hub) + two(hub + b % 9) + "\r\n\xff\xcd\xff\xff\xff\xff\xff\r\n";
      }
      write("outbound/outbound." + std::to_string(hub), queue);
    }
  }

  // Times the whole command, from building its context to the last output. The streams are in
  // memory and set up before the clock starts, so no terminal slows the result.
  double secondsOf(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runLeague(args, platform, gameUser(), out, err), 0) << err.str();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

TEST(LeagueSpeed, StatusAndReportOfNinetyNineSystems) {
#ifndef NDEBUG
  // Returns from the test at once, so a debug build does not even create the league.
  GTEST_SKIP() << "timed in release builds";
#endif
  KM2_NEEDS_DISK();
  FullLeague game;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"status"}, {"report"}}) {
    double best = 1e9;
    // The fastest of three runs counts, which keeps a cold cache or a busy machine from failing
    // the limit. From the second report on, the page of the run before is recognised and replaced.
    for (int run = 0; run < 3; ++run) best = std::min(best, game.secondsOf(args));
    EXPECT_LE(best, kMostSeconds) << args[0];
    std::cout << "km2league " << args[0] << " of " << kSystems << " systems: " << best << " s\n";
  }
  // The last local structure is on the page, so the time was not reached by leaving data out.
  EXPECT_NE(game.read("league.html").find("data-x=\"990\" data-y=\"693\""), std::string::npos);
}

}  // namespace
}  // namespace km2
