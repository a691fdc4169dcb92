// The fixtures and the checks themselves: a plain run of each command meets
// every final invariant, and damage that a crash could leave is caught.
#include <gtest/gtest.h>

#include <functional>

#include "gamefiles/castle_record.h"
#include "tests/reliability/fault_sweep.h"
#include "tests/reliability/league_fixture.h"
#include "tests/reliability/tool_runner.h"

namespace km2::reliability {
namespace {

// Each violation starts with its own line break, so the text can follow a damage's name directly
// in a failure message; a report without violations gives an empty string.
std::string violationsText(const CheckReport& report) {
  std::string text;
  for (const Violation& v : report.violations) text += "\n  " + v.invariant + ": " + v.detail;
  return text;
}

// The invariant is compared as a whole string, so the texts in the damage tables must match the
// checker's wording exactly. Other violations in the same report do not matter.
bool breaks(const CheckReport& report, std::string_view invariant) {
  for (const Violation& v : report.violations) {
    if (v.invariant == invariant) return true;
  }
  return false;
}

// The parameter is the command's name; any value but "OUTBOUND" selects the inbound scenario.
class PlainRun : public ::testing::TestWithParam<std::string> {
 protected:
  const Scenario& scenario() const { return GetParam() == "OUTBOUND" ? outboundScenario() : inboundScenario(); }
  // A case after one normal run of the command.
  CaseDir ranCase() {
    const CaseDir dir = scratch.newCase();
    scenario().writeCase(dir);
    const RunResult run = runInCase(dir, toolsCommand(GetParam()));
    // EXPECT and not ASSERT: a fatal assertion needs a void function, and this one returns the
    // case. After a failed run the caller's checks still go on.
    EXPECT_TRUE(run.endedNormally()) << GetParam() << " " << run.describe() << "\n" << run.console;
    return dir;
  }
  ScratchArea scratch;
};

TEST_P(PlainRun, MeetsEveryFinalInvariant) {
  const CheckReport report = scenario().checkFinal(ranCase());
  EXPECT_TRUE(report.violations.empty()) << violationsText(report);
  // A checker that found nothing to check would also report no violations; this floor keeps such
  // an empty pass from counting.
  EXPECT_GT(report.recordsChecked, 20);
  EXPECT_EQ(report.recordsTwice, 0);
}

// The command becomes the last part of the test's name, so a new value may hold only letters,
// digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Commands, PlainRun, ::testing::Values("OUTBOUND", "INBOUND"),
                         [](const auto& info) { return info.param; });

// One change made to a case after a normal run, and what the check must then say: the invariant
// that breaks and the exact count of records found twice.
struct Damage {
  std::string name;
  std::function<void(const CaseDir&)> apply;
  std::string invariant;
  int recordsTwice;
};

// Without a packet the path is empty, and the file operations on it throw instead of damaging
// something else.
fs::path firstPacket(const CaseDir& dir) {
  const MailForPackets mail = mailForPackets(dir);
  return mail.packets.empty() ? fs::path() : mail.packets.front();
}

TEST(DamagedOutbound, IsCaught) {
  const std::vector<Damage> damages = {
      {"a packet losing its signature",
       [](const CaseDir& dir) { fs::resize_file(firstPacket(dir), fs::file_size(firstPacket(dir)) - 1); },
       "the mailer finds a dead file", 0},
      {"a message that is gone", [](const CaseDir& dir) { fs::remove(dir.mail() / "2.msg"); },
       "a packet is not named by exactly one message", 0},
      {"a packet sent twice",
       [](const CaseDir& dir) {
         // The copied message keeps its subject and so names the same file as 2.msg, not the new
         // packet. Further invariants may break along with the expected one.
         fs::copy_file(firstPacket(dir), dir.game() / "outbound" / "K2KM0201.077");
         fs::copy_file(dir.mail() / "2.msg", dir.mail() / "9.msg");
       },
       "a record is not sent exactly once", 10},
      {"a work copy left behind", [](const CaseDir& dir) { writeFile(dir.game() / "gold.out", "x"); },
       "an outgoing file is left", 0},
  };
  ScratchArea scratch;
  for (const Damage& damage : damages) {
    const CaseDir dir = scratch.newCase();
    writeOutboundCase(dir);
    // Every damage gets a fresh case, so none adds to another. A run that fails here ends the
    // whole test, leaving the later damages untried.
    ASSERT_TRUE(runInCase(dir, toolsCommand("OUTBOUND")).endedNormally());
    damage.apply(dir);
    const CheckReport report = checkOutboundFinal(dir);
    EXPECT_TRUE(breaks(report, damage.invariant)) << damage.name << violationsText(report);
    EXPECT_EQ(report.recordsTwice, damage.recordsTwice) << damage.name;
  }
}

TEST(DamagedInbound, IsCaught) {
  const auto appendTo = [](const CaseDir& dir, const std::string& name, const std::string& text) {
    writeFile(dir.game() / name, readFile(dir.game() / name) + text);
  };
  // One record applied twice is tolerated: it is counted as 1 and breaks nothing. Two repeated
  // bounty lines give a count of 2 and a violation.
  const std::vector<Damage> damages = {
      {"one gold notice twice", [&](const CaseDir& dir) { appendTo(dir, "maps/notices.1", "~30 107 gold"); }, "", 1},
      {"two bounty lines twice",
       [&](const CaseDir& dir) { appendTo(dir, "daily.log", "~14 301 gold\r\n~14 601 gold\r\n"); },
       "more than one received record is applied twice", 2},
      {"a lost army notice", [](const CaseDir& dir) { writeFile(dir.game() / "maps/daily.2", ""); },
       "a received record is lost", 0},
      {"a lost army transfer to a structure",
       [](const CaseDir& dir) {
         std::string castles = readFile(dir.game() / "castles2.kmr");
         // Four zero bytes replace four, so the file keeps its length and only the first
         // structure's guards drop to 0.
         castles.replace(CastleRecord::Offset::guards, 4, 4, '\0');
         writeFile(dir.game() / "castles2.kmr", castles);
       },
       "a player's total is not the sum of the records received", 0},
      {"a short configuration", [](const CaseDir& dir) { fs::resize_file(dir.game() / "km2.cfg", 369); },
       "a file written whole is short", 0},
  };
  ScratchArea scratch;
  for (const Damage& damage : damages) {
    const CaseDir dir = scratch.newCase();
    writeInboundCase(dir);
    ASSERT_TRUE(runInCase(dir, toolsCommand("INBOUND")).endedNormally());
    damage.apply(dir);
    const CheckReport report = checkInboundFinal(dir);
    // An empty invariant means the damage must pass without any violation, while the count below
    // must still show it.
    if (damage.invariant.empty()) {
      EXPECT_TRUE(report.violations.empty()) << damage.name << violationsText(report);
    } else {
      EXPECT_TRUE(breaks(report, damage.invariant)) << damage.name << violationsText(report);
    }
    EXPECT_EQ(report.recordsTwice, damage.recordsTwice) << damage.name;
  }
}

}  // namespace
}  // namespace km2::reliability
