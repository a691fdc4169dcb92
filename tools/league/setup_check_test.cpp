#include "tools/league/setup_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "tests/support/league_setup.h"
#include "tools/league/league_command.h"
#include "tools/packets/netmail.h"
#include "tools/packets/stored_message.h"

namespace km2 {
namespace {

using testing::LeagueSetUp;

struct CheckRun {
  int status;
  std::vector<std::string> lines;
  std::string text;
};

CheckRun runCheck(LeagueSetUp& game, bool withMailer = true) {
  std::vector<std::string> args{"check"};
  if (withMailer) args.insert(args.end(), {"--binkd", game.binkdPath(), "--crashmail", game.crashmailPath()});
  std::ostringstream out, err;
  CheckRun run{runLeague(args, game.platform, game.gameUser(), out, err), {}, out.str() + err.str()};
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

std::string blockQueue(std::string_view date, int destination) {
  return std::string(date) + "V2.16     1" + "01" + (destination < 10 ? "0" : "") + std::to_string(destination) +
         "\r\n\xff\xcd\xff\xff\xff\xff\xff\r\n";
}

std::string leagueMessage(std::string_view subject) {
  StoredMessage m;
  m.fromName = kNetmailName;
  m.toName = kNetmailName;
  m.subject = subject;
  m.attributes = StoredMessage::Attribute::fileAttached | StoredMessage::Attribute::local;
  return encodeStoredMessage(m);
}

void changeMode(const LeagueSetUp& game, std::string_view file, mode_t mode) {
  ASSERT_EQ(::chmod(game.path(file).c_str(), mode), 0);
}

void giveToRoot(const LeagueSetUp& game, std::string_view file) {
  ASSERT_EQ(::chown(game.path(file).c_str(), 0, 0), 0);
  changeMode(game, file, 0644);
}

TEST(SetUpCheck, ASetUpAsTheGuideTellsHasNoProblem) {
  LeagueSetUp game;
  // Forwarded blocks of yesterday and a message 1 that is the mailer's own.
  game.write("outbound/outbound.3", blockQueue("12-21-2026", 3));
  StoredMessage highWater;
  highWater.fromName = "CrashMail II";
  highWater.subject = "High water mark";
  game.write("mail/1.msg", encodeStoredMessage(highWater));
  game.handOver();
  const CheckRun run = runCheck(game);
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(run.lines, std::vector<std::string>{"No problems found."}) << run.text;
}

// Each problem km2league check knows, in a set-up that has only it: the
// change made before the files are handed to the game's user, the change
// after it (for the owners and modes of files), and the line expected.
struct Case {
  std::string name;
  std::function<void(LeagueSetUp&)> change;
  std::function<void(LeagueSetUp&)> afterHandOver;
  std::string line;   // the one line reported contains it
  bool disk = false;  // owners and modes are the host's
  bool root = false;  // only root can give a file to another user
};

std::vector<Case> cases() {
  auto none = [](LeagueSetUp&) {};
  auto cfg = [](std::function<void(ConfigRecord&)> edit) {
    return [edit](LeagueSetUp& g) {
      edit(g.config);
      g.writeConfig();
      g.writeMailerFiles();
    };
  };
  auto nodelist = [](std::string text) { return [text](LeagueSetUp& g) { g.writeNodelist(text); }; };
  auto G = &LeagueSetUp::group;
  const std::string one = G("1", "Keep 1", "1:100/1"), two = G("2 HOST 3", "Keep 2", "1:100/2"),
                    three = G("3", "Keep 3", "1:100/3");
  auto file = [](std::string name, std::string bytes) {
    return [name, bytes](LeagueSetUp& g) { g.write(name, bytes); };
  };
  auto binkd = [](std::string from, std::string to) {
    return [from, to](LeagueSetUp& g) {
      std::string text = g.binkdConfig();
      text.replace(text.find(from), from.size(), to);
      g.write("ftn/binkd.cfg", text);
    };
  };
  auto crashmail = [](std::string from, std::string to) {
    return [from, to](LeagueSetUp& g) {
      std::string text = g.crashmailPrefs();
      text.replace(text.find(from), from.size(), to);
      g.write("ftn/crashmail.prefs", text);
    };
  };
  return {
      // km2.cfg
      {"ConfigMissing", [](LeagueSetUp& g) { g.removeAll("km2.cfg"); }, none, "km2.cfg: missing in "},
      {"ConfigShort", [](LeagueSetUp& g) { g.write("km2.cfg", g.read("km2.cfg").substr(0, 368)); }, none,
       "km2.cfg: 368 bytes, not 370; run km2tools setup"},
      {"InboundMissing", [](LeagueSetUp& g) { g.removeAll("in"); }, none,
       "km2.cfg: the inbound path in does not exist; make it (mkdir -p "},
      {"MailPathAFile", [](LeagueSetUp& g) { g.removeAll("mail"), g.write("mail", "x"); }, none,
       "km2.cfg: the mail path mail is a file, not a directory"},
      {"InboundNotWritable", none, [](LeagueSetUp& g) { changeMode(g, "in", 0555); }, "km2.cfg: the inbound path in (",
       true},
      {"BlankInPath",
       [cfg](LeagueSetUp& g) {
         g.makeDirectories("mail box");
         cfg([&g](ConfigRecord& c) { c.outboundMailPath = g.path("mail box").string(); })(g);
       },
       none, "holds a blank, which a DOS path cannot hold"},
      {"SubjectTooLong",
       [cfg](LeagueSetUp& g) {
         // The longest game path km2.cfg holds: "^", 50 bytes and
         // "/outbound/K2KM0102.003" make 73.
         const std::string deep(ConfigRecord::Offset::bbsName - g.dir.path().string().size() - 1, 'k');
         g.makeDirectories(deep + "/outbound");
         g.write(deep + "/km2nodes.kmr", g.nodelist);
         cfg([&g, deep](ConfigRecord& c) { c.gamePath = g.path(deep).string(); })(g);
       },
       none, "the packet path makes the mail subject 73 bytes long"},
      {"NoLeagueTag", cfg([](ConfigRecord& c) { c.leagueTag = "  "; }), none, "km2.cfg: no league tag is set"},
      {"LowerCaseTag", cfg([](ConfigRecord& c) { c.leagueTag = "km"; }), none,
       "km2.cfg: the league tag \"km\" is not two capital letters or digits"},
      // km2nodes.kmr
      {"NodelistMissing", [](LeagueSetUp& g) { g.removeAll("km2nodes.kmr"); }, none, "km2nodes.kmr: missing in "},
      {"OwnAddressNearlyListed", cfg([](ConfigRecord& c) { c.bbsAddress = "1:100/02"; }), none,
       "km2nodes.kmr: 1:100/02 is not listed; did you mean 1:100/2?"},
      {"OwnAddressNotListed", cfg([](ConfigRecord& c) { c.bbsAddress = "2:5020/1234.7"; }), none,
       "km2nodes.kmr: this system's address 2:5020/1234.7 is not listed"},
      {"CoordinatorNotListed", nodelist(two + three), none, "system 1, the coordinator, is not listed"},
      {"GroupCutShort", nodelist(one + two + three + "4\r\nKeep 4\r\n"), none,
       "km2nodes.kmr: line 13: the last group has 2 of its 4 lines"},
      {"IllegalNumber", nodelist(one + two + three + G("100", "Keep 100", "1:100/100")), none,
       "km2nodes.kmr: line 13: \"100\" holds no system number from 1 to 99"},
      {"SystemTwice", nodelist(one + two + three + G("3", "Keep Three", "1:100/33")), none,
       "km2nodes.kmr: system 3 is listed twice (lines 9 and 13)"},
      {"AddressTwice", nodelist(one + two + three + G("4", "Keep 4", "1:100/3")), none,
       "km2nodes.kmr: systems 3 and 4 both have the address 1:100/3"},
      {"HostOfUnlisted", nodelist(one + G("2 HOST 3 7", "Keep 2", "1:100/2") + three), none,
       "km2nodes.kmr: line 5: system 2 hosts 7, which is not listed"},
      {"HostOfNoNumber", nodelist(one + G("2 HOST 3 three", "Keep 2", "1:100/2") + three), none,
       "km2nodes.kmr: line 5: HOST names \"THREE\", which is no system number"},
      {"RoutingCycle", nodelist(G("1 HOST 2", "Keep 1", "1:100/1") + G("2 HOST 1 3", "Keep 2", "1:100/2") + three),
       none, "km2nodes.kmr: the HOST lines form a cycle (2 hosts 1, 1 hosts 2)"},
      {"AddressWithTrailingBlanks", nodelist(one + two + G("3", "Keep 3", "1:100/3  ")), none,
       "km2nodes.kmr: line 11: the address of system 3 ends in blanks"},
      // files
      {"GameFileReadOnly", none, [](LeagueSetUp& g) { changeMode(g, "castles2.kmr", 0444); }, "castles2.kmr: ", true},
      {"GameFileOfRoot", none, [](LeagueSetUp& g) { giveToRoot(g, "ibbs"); }, "ibbs: root:root 0644", true, true},
      {"RunLockOfAnotherUser", file("km2tools.lck", ""), [](LeagueSetUp& g) { giveToRoot(g, "km2tools.lck"); },
       "km2tools.lck: owned by root", true, true},
      {"StrayTemporaryFile", file("ibbs/castles.net.km2tmp", "half"), none,
       "ibbs/castles.net.km2tmp: left by a run that died"},
      {"StoppedInboundRun", file("ibbs/infile.run", "KM2J"), none,
       "ibbs/infile.run: holds the progress of an INBOUND run that stopped"},
      {"StoppedCommit", file("outbound/commit.lst", "D\tgold.net\r\n"), none,
       "outbound/commit.lst: the commit list of a run that stopped"},
      {"OldForwardedBlocks", file("outbound/outbound.3", blockQueue("12-19-2026", 3)), none,
       "outbound/outbound.3: blocks for system 3 have waited since 12-19-2026; run km2tools outbound"},
      {"ForwardedBlocksForAnUnlistedHop", file("outbound/outbound.9", blockQueue("12-01-2026", 9)), none,
       "system 9 has no address in km2nodes.kmr, so OUTBOUND never sends them"},
      // the mailer
      {"LeagueMessageOne", file("mail/1.msg", leagueMessage("^/bbs/km2/outbound/K2KM0201.004")), none,
       "mail/1.msg: a league message (\"^/bbs/km2/outbound/K2KM0201.004\"), but crashmail keeps message 1"},
      {"LeagueMessageBelowHighWater",
       [](LeagueSetUp& g) {
         StoredMessage highWater;
         highWater.fromName = "CrashMail II";
         highWater.replyTo = 7;
         g.write("mail/1.msg", encodeStoredMessage(highWater));
         g.write("mail/8.msg", leagueMessage("^/bbs/km2/outbound/K2KM0201.005"));
         g.write("mail/5.msg", leagueMessage("^/bbs/km2/outbound/K2KM0201.004"));
       },
       none,
       "mail/5.msg: a league message (\"^/bbs/km2/outbound/K2KM0201.004\"), but crashmail sends no message at or "
       "below its high-water mark 7 in 1.msg; rename it to 8.msg or above"},
      {"BinkdInboundElsewhere", binkd("inbound \"", "inbound \"/var/spool/binkd"), none,
       "binkd.cfg: the inbound is /var/spool/binkd"},
      {"BinkdInboundForAnyCaller",
       [](LeagueSetUp& g) {
         std::string text = g.binkdConfig();
         const std::string secure = g.path("ftn/insecure").string();
         text.replace(text.find(secure), secure.size(), g.config.inboundPath);
         g.write("ftn/binkd.cfg", text);
       },
       none, "binkd.cfg: the inbound for callers without a password is the game's inbound"},
      {"BinkdExecMissesPackets", binkd("*K2KM* *.pkt", "*.pkt *.PKT"), none,
       "binkd.cfg: line 6: the exec line's masks match no league packet"},
      {"BinkdConfigUnreadable", [](LeagueSetUp& g) { g.removeAll("ftn/binkd.cfg"); }, none,
       "binkd.cfg: cannot be read"},
      {"CrashmailNetmailElsewhere", crashmail("MSG \"", "MSG \"/var/spool/netmail"), none,
       "crashmail.prefs: line 5: the NETMAIL area is /var/spool/netmail"},
      {"CrashmailNoNetmail", crashmail("NETMAIL", "AREA"), none, "crashmail.prefs: no NETMAIL area"},
      {"CrashmailExportsElsewhere", crashmail("outb\"", "other\""), none,
       "crashmail.prefs: line 2: crashmail exports into"},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EachProblem : public ::testing::TestWithParam<Case> {};

TEST_P(EachProblem, IsFoundAloneWithItsFix) {
  const Case& c = GetParam();
  if (c.disk) KM2_NEEDS_DISK();
  if (c.root && geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  LeagueSetUp game;
  c.change(game);
  game.handOver();
  c.afterHandOver(game);
  const CheckRun run = runCheck(game);
  EXPECT_EQ(run.status, 1) << run.text;
  ASSERT_EQ(run.lines.size(), 1u) << run.text;
  EXPECT_NE(run.lines[0].find(c.line), std::string::npos) << run.lines[0];
}

INSTANTIATE_TEST_SUITE_P(SetUpCheck, EachProblem, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(SetUpCheck, WithoutTheMailerFilesTheirLinesAreNotChecked) {
  LeagueSetUp game;
  game.write("ftn/binkd.cfg", "inbound /elsewhere\n");
  game.handOver();
  const CheckRun run = runCheck(game, false);
  EXPECT_EQ(run.status, 0) << run.text;
}

}  // namespace
}  // namespace km2
