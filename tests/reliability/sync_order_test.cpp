// The real km2tools makes its writes in an order a power cut cannot undo:
// each run of the league's exchange is traced and every call checked against
// the sync rules. Each rule is first shown to catch a trace that breaks it.
#include "tests/reliability/sync_order.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/reliability/fault_sweep.h"
#include "tests/reliability/league_fixture.h"
#include "tests/reliability/syscall_census.h"
#include "tests/reliability/tool_runner.h"

namespace km2::reliability {
namespace {

// ---- Traces written by hand, as strace -f -y writes them.

const CaseDir kHandCase{"/tmp/km2rel-abc/c000001"};

// Builds the absolute host path that strace prints, because DiskModel compares whole normalized
// paths and shortens them only to find a file's role.
std::string at(const std::string& relative) { return (kHandCase.root / relative).string(); }
// Every file gets descriptor 3. That does no harm, since an Op carries no descriptor and files are
// told apart by the path between the angle brackets.
std::string fd(const std::string& relative) { return "3<" + at(relative) + ">"; }
// With the default flags the model notes only the line at which the file came into the run.
// Nothing becomes pending, because neither O_CREAT nor O_TRUNC is there.
std::string open(const std::string& relative, const std::string& flags = "O_RDWR|O_CLOEXEC") {
  return "7 openat(AT_FDCWD<" + at("game") + ">, \"" + at(relative) + "\", " + flags + ", 0664) = " + fd(relative) +
         "\n";
}
// Leaves the new name pending until its directory is synced, but only if the model does not know
// the file yet.
std::string create(const std::string& relative) { return open(relative, "O_RDWR|O_CREAT|O_CLOEXEC"); }
// The bytes must already be in strace's quoting, as quotedBytes unescapes them. The default "x"
// still counts as a real journal entry: onlyMarks needs at least 9 bytes for a mark.
std::string write(const std::string& relative, const std::string& bytes = "x") {
  return "7 pwrite64(" + fd(relative) + ", \"" + bytes + "\", 1, 0) = 1\n";
}
std::string fsync(const std::string& relative) { return "7 fsync(" + fd(relative) + ") = 0\n"; }
// The open is needed as well as the fsync: its O_DIRECTORY makes the model remember the path as a
// directory. Without it the fsync would count as a file's and keep no names.
std::string syncDirectory(const std::string& relative) {
  return open(relative, "O_RDONLY|O_CLOEXEC|O_DIRECTORY") + fsync(relative);
}
std::string rename(const std::string& from, const std::string& to) {
  return "7 rename(\"" + at(from) + "\", \"" + at(to) + "\") = 0\n";
}
std::string unlink(const std::string& relative) { return "7 unlink(\"" + at(relative) + "\") = 0\n"; }
// The length 0 makes this a letting go of the file; a truncation to another length would be a
// plain change.
std::string empty(const std::string& relative) { return "7 ftruncate(" + fd(relative) + ", 0) = 0\n"; }

const std::string kPacketTemp = "game/outbound/K2KM0201.000.km2tmp";
const std::string kPacket = "game/outbound/K2KM0201.000";
// The log's line that starts the handling of a received packet.
std::string handling(const std::string& packet) {
  // The model looks for "> File " in a write to this log and takes the first packet name after it.
  // Changes that follow are charged to that packet until another such line comes.
  return write("game/kmtools.log", "22:00:00 > File " + packet + " from Keep 3 (3)\\r\\n");
}
// A packet and its message built, and the list written, all kept.
std::string commitBuilt() {
  // One sync of game/outbound at the end keeps both building names, the packet's and the list's.
  // The message's temporary name in mail stays pending on purpose: the list rule asks for building
  // names only below game/.
  return create(kPacketTemp) + write(kPacketTemp) + fsync(kPacketTemp) + create("mail/2.msg.km2tmp") +
         write("mail/2.msg.km2tmp") + fsync("mail/2.msg.km2tmp") + create("game/outbound/commit.lst.km2tmp") +
         write("game/outbound/commit.lst.km2tmp") + fsync("game/outbound/commit.lst.km2tmp") +
         syncDirectory("game/outbound");
}
// From this rename on the commit list stands, and its name is pending until game/outbound is
// synced.
std::string listNamed() { return rename("game/outbound/commit.lst.km2tmp", "game/outbound/commit.lst"); }

struct RuleCase {
  std::string rule;
  std::string broken;  // a trace that breaks the rule
  std::string kept;    // the same with the sync it lacks
};

// A broken trace must break its own rule and no other, so it holds the syncs the other rules ask
// for. For example, the incomplete commit list has its own bytes synced, which keeps "whole before
// named" quiet while the packet's bytes are still pending.
std::vector<RuleCase> ruleCases() {
  const std::string journal = "game/ibbs/infile.run", players = "game/players.kmr";
  // The packet name here must match the one given to handling(), since the rule asks only for
  // changes charged to the packet the line names. No journal is written in that case: a kept entry
  // would mark the players.kmr write as journaled and excuse it.
  const std::string line = "01-04-2027 K2KM0302.001\\r\\n";
  return {
      {"journal first", open(journal) + write(journal) + write(players),
       open(journal) + write(journal) + fsync(journal) + write(players)},
      {"whole before named",
       open("game/gamedata.kmr.km2tmp", "O_WRONLY|O_CREAT|O_TRUNC") + write("game/gamedata.kmr.km2tmp") +
           rename("game/gamedata.kmr.km2tmp", "game/gamedata.kmr"),
       open("game/gamedata.kmr.km2tmp", "O_WRONLY|O_CREAT|O_TRUNC") + write("game/gamedata.kmr.km2tmp") +
           fsync("game/gamedata.kmr.km2tmp") + rename("game/gamedata.kmr.km2tmp", "game/gamedata.kmr")},
      {"lines after changes", handling("K2KM0302.001") + write(players) + write("game/ibbs/infile.lst", line),
       handling("K2KM0302.001") + write(players) + fsync(players) + write("game/ibbs/infile.lst", line)},
      {"deleted after carried",
       rename("game/gold.net", "game/gold.out") + open("game/gold.out") + create(kPacketTemp) + write(kPacketTemp) +
           fsync(kPacketTemp) + rename(kPacketTemp, kPacket) + unlink("game/gold.out"),
       rename("game/gold.net", "game/gold.out") + open("game/gold.out") + create(kPacketTemp) + write(kPacketTemp) +
           fsync(kPacketTemp) + rename(kPacketTemp, kPacket) + syncDirectory("game/outbound") +
           unlink("game/gold.out")},
      {"list complete before named",
       create(kPacketTemp) + write(kPacketTemp) + create("game/outbound/commit.lst.km2tmp") +
           write("game/outbound/commit.lst.km2tmp") + fsync("game/outbound/commit.lst.km2tmp") + listNamed(),
       commitBuilt() + listNamed()},
      {"list named before carried out", commitBuilt() + listNamed() + rename(kPacketTemp, kPacket),
       commitBuilt() + listNamed() + syncDirectory("game/outbound") + rename(kPacketTemp, kPacket)},
      {"packets before messages",
       commitBuilt() + listNamed() + syncDirectory("game/outbound") + rename(kPacketTemp, kPacket) +
           rename("mail/2.msg.km2tmp", "mail/2.msg"),
       commitBuilt() + listNamed() + syncDirectory("game/outbound") + rename(kPacketTemp, kPacket) +
           syncDirectory("game/outbound") + rename("mail/2.msg.km2tmp", "mail/2.msg")},
      {"records go last", open(journal) + write(journal) + fsync(journal) + write(players) + empty(journal),
       open(journal) + write(journal) + fsync(journal) + write(players) + fsync(players) + empty(journal)},
  };
}

std::string violationsText(const std::vector<SyncViolation>& violations) {
  std::string text;
  for (const SyncViolation& v : violations) text += "\n  " + v.rule + " at " + v.call + ": " + v.detail;
  return text;
}

TEST(SyncOrder, EachRuleCatchesTheTraceThatBreaksItAndOnlyThatOne) {
  // These files count as kept from the start. The journal must be among them: opening it without
  // O_CREAT does not make it exist for the model, and "records go last" ignores a file that does
  // not exist.
  const std::set<std::string> before = {at("game/ibbs/infile.run"), at("game/players.kmr"), at("game/gamedata.kmr"),
                                        at("game/ibbs/infile.lst"), at("game/gold.net"),    at("in/K2KM0302.001")};
  const std::vector<RuleCase> cases = ruleCases();
  ASSERT_EQ(cases.size(), syncRules().size()) << "a rule without its case";
  for (const RuleCase& c : cases) {
    const std::vector<SyncViolation> broken = checkSyncOrder(c.broken, kHandCase, before);
    ASSERT_FALSE(broken.empty()) << c.rule << " is not caught";
    for (const SyncViolation& v : broken) EXPECT_EQ(v.rule, c.rule) << violationsText(broken);
    EXPECT_TRUE(checkSyncOrder(c.kept, kHandCase, before).empty())
        << c.rule << violationsText(checkSyncOrder(c.kept, kHandCase, before));
  }
}

TEST(SyncOrder, ASyncKeepsTheBytesOfItsFileOrOfEveryFileAndADirectoryOnlyTheNames) {
  const std::string journal = "game/ibbs/infile.run";
  const struct {
    std::string name;
    std::string sync;
    bool keepsTheEntry;
  } cases[] = {
      {"the journal synced", fsync(journal), true},
      {"its file system synced", "7 syncfs(" + fd(journal) + ") = 0\n", true},
      {"every file system synced", "7 sync() = 0\n", true},
      {"its directory synced", syncDirectory("game/ibbs"), false},
      {"another file synced", fsync("game/players.kmr"), false},
  };
  const std::set<std::string> before = {at(journal), at("game/players.kmr")};
  for (const auto& c : cases) {
    // The last write serves as the probe: it breaks "journal first" exactly when the journal's
    // bytes are still pending after the sync under test.
    const std::string trace = open(journal) + write(journal) + c.sync + write("game/players.kmr");
    EXPECT_EQ(checkSyncOrder(trace, kHandCase, before).empty(), c.keepsTheEntry) << c.name;
  }
}

// ---- The runs.

struct TracedRun {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  std::string name;
  std::string command;
  // Called twice when killAt is set, so it must write the same case each time, or the call found
  // by the census may not come up in the run to be killed.
  void (*writeCase)(const CaseDir& dir);
  // The call of a first run to kill it at, chosen from its census; none for
  // a plain run.
  std::function<bool(const TracedCall&)> killAt;
};

std::ostream& operator<<(std::ostream& out, const TracedRun& run) { return out << run.name; }

const std::vector<TracedRun>& tracedRuns() {
  static const std::vector<TracedRun> runs = {
      {"OUTBOUND", "OUTBOUND", writeOutboundCase, nullptr},
      {"INBOUND", "INBOUND", writeInboundCase, nullptr},
      // The stopped run's commit list is carried out by the next.
      {"OUTBOUNDAfterAStopWithItsCommitListNamed", "OUTBOUND", writeOutboundCase,
       [](const TracedCall& call) { return call.kind == "rename" && call.target.ends_with("K2KM0201.000"); }},
      // In the last packet, after one was forwarded: the journal is replayed.
      {"INBOUNDAfterAStopInItsLastPacket", "INBOUND", writeInboundCase,
       [](const TracedCall& call) { return call.kind == "pwrite64" && call.target == "game/players.kmr"; }},
  };
  return runs;
}

// The last call the predicate takes.
std::optional<TracedCall> lastCall(const Census& census, const std::function<bool(const TracedCall&)>& takes) {
  // Later matches overwrite earlier ones, which is how a predicate that fits many writes to
  // players.kmr lands in the last packet.
  std::optional<TracedCall> found;
  for (const TracedCall& call : census.calls) {
    if (takes(call)) found = call;
  }
  return found;
}

class SyncOrderOfRun : public ::testing::TestWithParam<TracedRun> {};

TEST_P(SyncOrderOfRun, KeepsEveryRule) {
  ASSERT_FALSE(straceBinary().empty()) << "strace is not installed (scripts/install-deps installs it)";
  const TracedRun& run = GetParam();
  ScratchArea scratch;
  const CaseDir dir = scratch.newCase();
  run.writeCase(dir);
  if (run.killAt) {
    // The census gets a case of its own, so dir is still fresh when the run to be killed starts.
    const CaseDir censusCase = scratch.newCase();
    run.writeCase(censusCase);
    const std::optional<TracedCall> call = lastCall(takeCensus(censusCase, run.command), run.killAt);
    ASSERT_TRUE(call) << "the run makes no such call";
    const RunResult killed = runInCase(dir, toolsCommand(run.command, injectionPrefix({FaultKind::Kill, *call})));
    // Without a real kill the traced run would follow a finished one, and the recovery would not
    // be tested.
    ASSERT_TRUE(killed.killed()) << "the first run " << killed.describe();
  }
  // Listed after any killed run, so what that run left behind counts as kept.
  std::set<std::string> before;
  for (const fs::path& file : filesBelow(dir.root)) before.insert(file.string());
  const fs::path trace = dir.root / "order.trace";
  // The rules depend on these options: -y gives the paths behind descriptors, and -s 4096 keeps
  // packet names and journal entries from being cut at strace's short default.
  const RunResult traced =
      runInCase(dir, toolsCommand(run.command, {straceBinary(), "-f", "-qq", "-y", "-s", "4096", "-o", trace.string(),
                                                "-e", "trace=" + traceSet(syncOrderKinds())}));
  ASSERT_TRUE(traced.endedNormally()) << run.command << " " << traced.describe() << "\n" << traced.console;

  const std::vector<SyncViolation> violations = checkSyncOrder(readFile(trace), dir, before);
  // The pointers stay valid because violations is not changed after this. A check returns at most
  // one finding for a call, so the size of each group is a number of calls: 40 violations of one
  // rule give one failure that says 40 and shows three.
  std::map<std::string, std::vector<const SyncViolation*>> byRule;
  for (const SyncViolation& v : violations) byRule[v.rule].push_back(&v);
  for (const auto& [rule, all] : byRule) {
    std::string examples;
    for (std::size_t i = 0; i < std::min<std::size_t>(all.size(), 3); ++i) {
      examples += "\n    " + all[i]->call + ": " + all[i]->detail;
    }
    ADD_FAILURE() << run.name << " breaks \"" << rule << "\" at " << all.size() << " calls, e.g." << examples;
  }
  scratch.discard(dir);
}

INSTANTIATE_TEST_SUITE_P(Runs, SyncOrderOfRun, ::testing::ValuesIn(tracedRuns()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace km2::reliability
