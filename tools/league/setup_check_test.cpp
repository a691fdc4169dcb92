/*
 * Runs km2league check through runLeague on made-up game directories and compares the exit status
 * and the lines printed. A LeagueSetUp starts as a set-up without problems; a test changes it,
 * calls handOver so that the files belong to the game's user, and then calls runCheck. The bulk of
 * the cases is a table: each row of cases makes one fault, and EachProblem demands that its line
 * is the only one reported. The other tests cover the hint for a mistyped address, the JSON form,
 * a run without the mailer options and binkd's include lines.
 */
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

// What one run gave back. text is the whole of standard output followed by standard error, so a
// failed expectation that prints it shows a usage or start-up message too.
struct CheckRun {
  int status;
  std::vector<std::string> lines;  // the problems, without the count after them
  std::string text;
};

// Builds the command line, runs it in this process and picks the problem lines out of the output.
// The lines are told by their severity between colons, as problemsText writes it, so the count at
// the end and "No problems found." are left out.
CheckRun runCheck(LeagueSetUp& game, bool withMailer = true, bool json = false) {
  std::vector<std::string> args{"check"};
  if (withMailer) args.insert(args.end(), {"--binkd", game.binkdPath(), "--crashmail", game.crashmailPath()});
  if (json) args.push_back("--json");
  std::ostringstream out, err;
  // Members in a braced list are initialised from left to right, so runLeague has filled both
  // streams before out.str() and err.str() are read. With text ahead of status in CheckRun it
  // would be empty.
  CheckRun run{runLeague(args, game.platform, game.gameUser(), out, err), {}, out.str() + err.str()};
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.find(": error: ") != std::string::npos || line.find(": warning: ") != std::string::npos) {
      run.lines.push_back(line);
    }
  }
  return run;
}

// The bytes of a file of forwarded blocks, as the check finds it in outbound/outbound.N. The date
// at the front is what the waiting time is judged by, and the destination is padded to two digits:
// 3 is written "03", 12 stays "12".
std::string blockQueue(std::string_view date, int destination) {
  return std::string(date) + "V2.16     1" + "01" + (destination < 10 ? "0" : "") + std::to_string(destination) +
         "\r\n\xff\xcd\xff\xff\xff\xff\xff\r\n";
}

// A stored netmail that isLeagueMessage should take for a packet's: both names are kNetmailName, a
// file is attached, and the subject carries the packet path behind its "^".
std::string leagueMessage(std::string_view subject) {
  StoredMessage m;
  m.fromName = kNetmailName;
  m.toName = kNetmailName;
  m.subject = subject;
  m.attributes = StoredMessage::Attribute::fileAttached | StoredMessage::Attribute::local;
  return encodeStoredMessage(m);
}

// crashmail's message 1 with its high-water mark.
std::string highWaterMark(int mark) {
  // The mark travels in the reply-to field: highWaterMark(5) says that messages up to and
  // including 5 are done with.
  StoredMessage m;
  m.fromName = "CrashMail II";
  m.toName = "All";
  m.subject = "HighWater mark";
  m.replyTo = mark;
  return encodeStoredMessage(m);
}

// A failed ASSERT_EQ returns from this helper only, not from the test that called it. The failure
// is still recorded, and the test runs on with the old mode.
void changeMode(const LeagueSetUp& game, std::string_view file, mode_t mode) {
  ASSERT_EQ(::chmod(game.path(file).c_str(), mode), 0);
}

// Root becomes the owner and the mode is fixed at 0644, whatever it was before, so that the
// expected "root:root 0644" does not depend on the umask. On a directory 0644 also takes away the
// search bit, so the game's user can neither write in it nor reach the files below it.
void giveToRoot(const LeagueSetUp& game, std::string_view file) {
  ASSERT_EQ(::chown(game.path(file).c_str(), 0, 0), 0);
  changeMode(game, file, 0644);
}

// The baseline for the table below: if the untouched set-up gave a line of its own, each row that
// expects exactly one line would fail with it. The two files added here look like findings but
// must not be reported.
TEST(SetUpCheck, ASetUpAsTheGuideTellsHasNoProblem) {
  LeagueSetUp game;
  // Forwarded blocks of yesterday and a message 1 that is the mailer's own.
  game.write("outbound/outbound.3", blockQueue("12-21-2026", 3));
  // Unlike highWaterMark this message leaves replyTo at its default, and its names differ from a
  // league message's, so its place as 1.msg is no error.
  StoredMessage highWater;
  highWater.fromName = "CrashMail II";
  highWater.subject = "High water mark";
  game.write("mail/1.msg", encodeStoredMessage(highWater));
  game.handOver();
  const CheckRun run = runCheck(game);
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(run.text, "No problems found.\n");
}

// Each problem km2league check knows, in a set-up that has only it: the
// change made before the files are handed to the game's user, the change
// after it (for the owners and modes of files), and the line expected.
struct Case {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters and
  // digits, as GoogleTest requires of parameter names.
  std::string name;
  // Runs while the files are still the test's own; what it writes is handed over with the rest.
  std::function<void(LeagueSetUp&)> change;
  // Owners and modes changed earlier could be undone by the hand-over, so rows about them do their
  // work here.
  std::function<void(LeagueSetUp&)> afterHandOver;
  std::string line;   // the one line reported contains it: "where: error: ..." or "where: warning: ..."
  bool disk = false;  // owners and modes are the host's
  bool root = false;  // only root can give a file to another user
};

// Builds the table from small factories, each returning a change to apply later. The factories
// capture their strings by value, because the changes run long after this function has returned. A
// row that leaves out the last members gets disk and root false.
std::vector<Case> cases() {
  auto none = [](LeagueSetUp&) {};
  // Edits the configuration in memory, then writes km2.cfg and the mailer files again. Both are
  // needed: a changed BBS address, for instance, would otherwise also disagree with the address in
  // binkd.cfg, and the row would report two problems instead of one.
  auto cfg = [](std::function<void(ConfigRecord&)> edit) {
    return [edit](LeagueSetUp& g) {
      edit(g.config);
      g.writeConfig();
      g.writeMailerFiles();
    };
  };
  // Replaces the whole nodelist, so a row has to repeat the groups it wants to keep.
  auto nodelist = [](std::string text) { return [text](LeagueSetUp& g) { g.writeNodelist(text); }; };
  auto G = &LeagueSetUp::group;
  const std::string one = G("1", "Keep 1", "1:100/1"), two = G("2 HOST 3", "Keep 2", "1:100/2"),
                    three = G("3", "Keep 3", "1:100/3");
  // Writes a file below the game directory before the hand-over, so it belongs to the game's user
  // like the others.
  auto file = [](std::string name, std::string bytes) {
    return [name, bytes](LeagueSetUp& g) { g.write(name, bytes); };
  };
  // Replaces the first occurrence of a text in the sound binkd.cfg. The text must occur there:
  // when find gives npos, replace throws std::out_of_range and the test fails, so a row cannot
  // pass over a change that was never made.
  auto binkd = [](std::string from, std::string to) {
    return [from, to](LeagueSetUp& g) {
      std::string text = g.binkdConfig();
      text.replace(text.find(from), from.size(), to);
      g.write("ftn/binkd.cfg", text);
    };
  };
  // The same for crashmail.prefs, with the same demand that the text occurs. Turning "ROUTE" into
  // "; ROUTE" makes a comment of the line, and an empty replacement removes it.
  auto crashmail = [](std::string from, std::string to) {
    return [from, to](LeagueSetUp& g) {
      std::string text = g.crashmailPrefs();
      text.replace(text.find(from), from.size(), to);
      g.write("ftn/crashmail.prefs", text);
    };
  };
  // Applies two changes in the order given, which matters when the second writes over what the
  // first wrote.
  auto both = [](std::function<void(LeagueSetUp&)> a, std::function<void(LeagueSetUp&)> b) {
    return [a, b](LeagueSetUp& g) { a(g), b(g); };
  };
  return {
      // km2.cfg
      {"ConfigMissing", [](LeagueSetUp& g) { g.removeAll("km2.cfg"); }, none, "km2.cfg: error: missing in "},
      {"ConfigShort", [](LeagueSetUp& g) { g.write("km2.cfg", g.read("km2.cfg").substr(0, 368)); }, none,
       "km2.cfg: error: 368 bytes, not 370; run km2tools setup"},
      {"InboundMissing", [](LeagueSetUp& g) { g.removeAll("in"); }, none,
       "km2.cfg: error: the inbound path in does not exist; make it (mkdir -p "},
      {"MailPathAFile", [](LeagueSetUp& g) { g.removeAll("mail"), g.write("mail", "x"); }, none,
       "km2.cfg: error: the mail path mail is a file, not a directory"},
      {"InboundNotWritable", none, [](LeagueSetUp& g) { changeMode(g, "in", 0555); },
       "km2.cfg: error: the inbound path in (", true},
      {"BlankInPath",
       [cfg](LeagueSetUp& g) {
         // The directory has to exist; otherwise the path would also be reported as missing, and
         // the row wants the blank alone.
         g.makeDirectories("mail box");
         // cfg only returns a change, so it is called with the set-up at once. The lambda may hold
         // g by reference because it runs before this one ends.
         cfg([&g](ConfigRecord& c) { c.outboundMailPath = g.path("mail box").string(); })(g);
       },
       none, "holds a blank, which a DOS path cannot hold"},
      {"SubjectTooLong",
       [cfg](LeagueSetUp& g) {
         // The longest game path km2.cfg holds: "^", 50 bytes and
         // "/outbound/K2KM0102.003" make 73.
         const std::string deep(ConfigRecord::Offset::bbsName - g.dir.path().string().size() - 1, 'k');
         // The game path moves one level down, so the files the check looks for there are made as
         // well: the outbound directory, the nodelist and gamedata.kmr. Without them their absence
         // would be reported beside the long subject. The name made of k's fills up what the
         // temporary directory leaves of the 50 bytes: a directory path of 20 bytes gives 29 of
         // them, with one byte for the slash.
         g.makeDirectories(deep + "/outbound");
         g.write(deep + "/km2nodes.kmr", g.nodelist);
         g.write(deep + "/gamedata.kmr", g.read("gamedata.kmr"));
         cfg([&g, deep](ConfigRecord& c) { c.gamePath = g.path(deep).string(); })(g);
       },
       none, "the packet path makes the mail subject 73 bytes long"},
      {"NoLeagueTag", cfg([](ConfigRecord& c) { c.leagueTag = "  "; }), none, "km2.cfg: error: no league tag is set"},
      {"LowerCaseTag", cfg([](ConfigRecord& c) { c.leagueTag = "km"; }), none,
       "km2.cfg: error: the league tag \"km\" is not two capital letters or digits"},
      {"MailerTypeNone", cfg([](ConfigRecord& c) { c.mailerType = "[None]"; }), none,
       "km2.cfg: error: the mailer type is \"[None]\", so the mail subject carries the bare packet path"},
      {"MailerTypeUnset", cfg([](ConfigRecord& c) { c.mailerType = ""; }), none,
       "km2.cfg: error: no mailer type is set"},
      {"JoustsBeyondAByte", cfg([](ConfigRecord& c) { c.joustsPerDay = 300; }), none,
       "km2.cfg: error: the jousts per day is 300, outside the 1 to 99"},
      {"NoTurns", cfg([](ConfigRecord& c) { c.turnsPerCharacter = 0; }), none,
       "km2.cfg: error: the turns per character is 0, outside the 1 to 9999"},
      {"DeadPlayersWaitNoLetter", cfg([](ConfigRecord& c) { c.deadPlayersWait = '\0'; }), none,
       "km2.cfg: error: \"dead players wait\" is neither Y nor N"},
      // km2nodes.kmr and hold.kmr
      {"NodelistMissing", [](LeagueSetUp& g) { g.removeAll("km2nodes.kmr"); }, none,
       "km2nodes.kmr: error: missing in "},
      {"OwnAddressNearlyListed", cfg([](ConfigRecord& c) { c.bbsAddress = "1:100/02"; }), none,
       "km2nodes.kmr: error: 1:100/02 is not listed; did you mean 1:100/2?"},
      {"OwnAddressNotListed", cfg([](ConfigRecord& c) {
         // Both the address and the name change. With the name still "Keep 2" the check would find
         // this system's group by its name and offer that address as a hint, which is the other
         // form of the message.
         c.bbsAddress = "2:5020/1234.7";
         c.bbsName = "Keep 9";
       }),
       none, "km2nodes.kmr: error: this system's address 2:5020/1234.7 is not listed"},
      {"CoordinatorNotListed", nodelist(two + three), none, "system 1, the coordinator, is not listed"},
      {"GroupCutShort", nodelist(one + two + three + "4\r\nKeep 4\r\n"), none,
       "km2nodes.kmr: error: line 13: the last group has 2 of its 4 lines"},
      {"IllegalNumber", nodelist(one + two + three + G("100", "Keep 100", "1:100/100")), none,
       "km2nodes.kmr: error: line 13: \"100\" holds no system number from 1 to 99"},
      {"SystemTwice", nodelist(one + two + three + G("3", "Keep Three", "1:100/3")), none,
       "km2nodes.kmr: error: system 3 is listed twice (lines 9 and 13)"},
      {"AddressTwice", nodelist(one + two + three + G("4", "Keep 4", "1:100/3")), none,
       "km2nodes.kmr: error: systems 3 and 4 both have the address 1:100/3"},
      {"HostOfUnlisted", nodelist(one + G("2 HOST 3 7", "Keep 2", "1:100/2") + three), none,
       "km2nodes.kmr: error: line 5: system 2 hosts 7, which is not listed"},
      {"HostOfNoNumber", nodelist(one + G("2 HOST 3 three", "Keep 2", "1:100/2") + three), none,
       "km2nodes.kmr: error: line 5: HOST names \"THREE\", which is no system number"},
      {"RoutingCycle", nodelist(G("1 HOST 2", "Keep 1", "1:100/1") + G("2 HOST 1 3", "Keep 2", "1:100/2") + three),
       none, "km2nodes.kmr: error: the HOST lines form a cycle (2 hosts 1, 1 hosts 2)"},
      {"AddressWithTrailingBlanks", nodelist(one + two + G("3", "Keep 3", "1:100/3  ")), none,
       "km2nodes.kmr: error: line 11: the address of system 3 ends in blanks"},
      {"AnotherSystemWithoutAddress", nodelist(one + two + G("3", "Keep 3", "")), none,
       "km2nodes.kmr: error: line 11: system 3 has no address, so no packet reaches it"},
      {"AnotherSystemsAddressMalformed", nodelist(one + two + G("3", "Keep 3", "1:100/3x")), none,
       "km2nodes.kmr: error: line 11: the address of system 3, \"1:100/3x\", is no FidoNet address"},
      {"HoldLineUnknown", file("hold.kmr", "hold 3\r\nHOLD *\r\ndirect 1\r\nhodl 3\r\n"), none,
       "hold.kmr: warning: line 4: \"hodl 3\" is no line km2tools knows, so it is ignored"},
      {"HoldOfNoSystem", file("hold.kmr", "hold 100\r\n"), none,
       "hold.kmr: warning: line 1: \"hold 100\" is no line km2tools knows"},
      // files
      {"GameNotMade", [](LeagueSetUp& g) { g.removeAll("gamedata.kmr"); }, none,
       "gamedata.kmr: error: missing, so the game is not made yet and every km2tools run stops with error 53"},
      {"GameFileReadOnly", none, [](LeagueSetUp& g) { changeMode(g, "castles2.kmr", 0444); },
       "castles2.kmr: error: ", true},
      {"GameFileOfRoot", none, [](LeagueSetUp& g) { giveToRoot(g, "ibbs"); }, "ibbs: error: root:root 0644", true,
       true},
      {"RunLockOfAnotherUser", file("km2tools.lck", ""), [](LeagueSetUp& g) { giveToRoot(g, "km2tools.lck"); },
       "km2tools.lck: error: owned by root", true, true},
      {"StrayTemporaryFile", file("ibbs/castles.net.km2tmp", "half"), none,
       "ibbs/castles.net.km2tmp: warning: left by a run that died"},
      {"StoppedInboundRun", file("ibbs/infile.run", "KM2J"), none,
       "ibbs/infile.run: warning: holds the progress of an INBOUND run that stopped"},
      {"StoppedCommit", file("outbound/commit.lst", "D\tgold.net\r\n"), none,
       "outbound/commit.lst: warning: the commit list of a run that stopped"},
      {"OldForwardedBlocks", file("outbound/outbound.3", blockQueue("12-19-2026", 3)), none,
       "outbound/outbound.3: warning: blocks for system 3 have waited since 12-19-2026; run km2tools outbound"},
      {"ForwardedBlocksForAnUnlistedHop", file("outbound/outbound.9", blockQueue("12-01-2026", 9)), none,
       "outbound/outbound.9: error: blocks for system 9 have waited since 12-01-2026; system 9 has no address"},
      {"PacketUnreadable", file("in/K2KM0102.000", "packet"),
       [](LeagueSetUp& g) { changeMode(g, "in/K2KM0102.000", 0); }, "in/K2KM0102.000: error: ", true},
      {"BadFolderAFile", file("bad", "x"), none,
       "bad: warning: a file, not the folder of rejected packets, so rejected packets stay in the inbound"},
      {"BadFolderOfRoot", [](LeagueSetUp& g) { g.makeDirectories("bad"); },
       [](LeagueSetUp& g) { giveToRoot(g, "bad"); },
       "bad: warning: the folder of rejected packets (root:root 0644) cannot be written by ", true, true},
      // the mailer
      {"LeagueMessageOne", file("mail/1.msg", leagueMessage("^/bbs/km2/outbound/K2KM0201.004")), none,
       "mail/1.msg: error: a league message (\"^/bbs/km2/outbound/K2KM0201.004\"), but crashmail keeps message 1"},
      {"MessageNumbersBeyond32Bits", file("mail/4294967295.msg", leagueMessage("^/bbs/km2/outbound/K2KM0201.004")),
       none, "mail/4294967295.msg: warning: numbered at the end of what crashmail can hold"},
      {"MessagesBelowTheHighWaterMark",
       both(crashmail("FORCEINTL\n", "FORCEINTL\nMSG_HIGHWATER\n"),
            [](LeagueSetUp& g) {
              // A mark of 5 with messages on both sides of it: 3 is below, 5 is equal and counts
              // as covered, and 6 is above and must stay out of the line reported.
              g.write("mail/1.msg", highWaterMark(5));
              g.write("mail/3.msg", leagueMessage("^/bbs/km2/outbound/K2KM0201.004"));
              g.write("mail/5.msg", leagueMessage("^/bbs/km2/outbound/K2KM0203.001"));
              g.write("mail/6.msg", leagueMessage("^/bbs/km2/outbound/K2KM0201.005"));
            }),
       none, ": error: 3.msg, 5.msg at or below crashmail's high-water mark 5 (in 1.msg, MSG_HIGHWATER)"},
      {"BinkdInboundElsewhere", binkd("inbound \"", "inbound \"/var/spool/binkd"), none,
       "binkd.cfg: error: the inbound is /var/spool/binkd"},
      {"BinkdInboundForAnyCaller",
       [](LeagueSetUp& g) {
         // The sound settings send callers without a password to ftn/insecure. Putting the game's
         // inbound in that place leaves the inbound for other callers as it was, so only the
         // insecure one is at fault.
         std::string text = g.binkdConfig();
         const std::string secure = g.path("ftn/insecure").string();
         text.replace(text.find(secure), secure.size(), g.config.inboundPath);
         g.write("ftn/binkd.cfg", text);
       },
       none, "binkd.cfg: error: the inbound for callers without a password is the game's inbound"},
      {"BinkdExecMissesPackets", binkd("*K2KM* *.pkt", "*.pkt *.PKT"), none,
       "binkd.cfg: error: line 6: the exec line's masks match no league packet"},
      {"BinkdRenamesIntoAnotherPacketsName", binkd("address 1:100/2@", "rename-style extension\naddress 1:100/2@"),
       none, ": binkd renames a second arrival of a packet's name by the last character of its extension"},
      {"BinkdOverwritesAWaitingPacket", binkd("address 1:100/2@", "overwrite *.pkt *K2*\naddress 1:100/2@"), none,
       ") over one of its name still waiting in the inbound, which is lost"},
      {"BinkdConfigUnreadable", [](LeagueSetUp& g) { g.removeAll("ftn/binkd.cfg"); }, none,
       "binkd.cfg: error: cannot be read"},
      {"BinkdAddressNotTheBbs", binkd("address 1:100/2@", "address 1:100/22@"), none,
       "binkd.cfg: error: the address is 1:100/22@fidonet, not the BBS address 1:100/2 of km2.cfg"},
      {"BinkdNoNodeForAHop", binkd("node 1:100/3@fidonet 127.0.0.1:24556 secret\n", ""), none,
       "binkd.cfg: error: no node line for 1:100/3 (system 3), the next hop of the mail for system 3,"},
      {"CrashmailNetmailElsewhere", crashmail("MSG \"", "MSG \"/var/spool/netmail"), none,
       "crashmail.prefs: error: line 7: the NETMAIL area is /var/spool/netmail"},
      {"CrashmailNoNetmail", crashmail("NETMAIL", "AREA"), none, "crashmail.prefs: error: no NETMAIL area"},
      {"CrashmailExportsElsewhere", crashmail("outb\"", "other\""), none,
       "crashmail.prefs: error: line 2: crashmail exports into"},
      {"CrashmailAkaNotTheBbs", crashmail("AKA 1:100/2\n", "AKA 1:100/20\n"), none,
       "crashmail.prefs: error: no AKA is the BBS address 1:100/2 of km2.cfg"},
      {"CrashmailNoRoute", crashmail("ROUTE", "; ROUTE"), none, "crashmail.prefs: error: no ROUTE line"},
      {"CrashmailNoAllowKillSent", crashmail("ALLOWKILLSENT\n", ""), none, "crashmail.prefs: error: no ALLOWKILLSENT"},
      {"CrashmailNoForceIntl", crashmail("FORCEINTL\n", ""), none, "crashmail.prefs: error: no FORCEINTL"},
      {"CrashmailSettingsOfRoot", none, [](LeagueSetUp& g) { giveToRoot(g, "ftn"); },
       "crashmail.prefs: error: crashmail makes its lock file beside its settings, but ", true, true},
  };
}

// GoogleTest finds this by its argument type when it prints a parameter. Without it a failure
// would show the raw bytes of the Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Holds no state: each test makes its own LeagueSetUp, so no row sees the changes of another.
class EachProblem : public ::testing::TestWithParam<Case> {};

// One row of the table from start to end: change, hand-over, the change after it, and the run. The
// exit status, the single line and the count at the end must all agree on the same one problem.
TEST_P(EachProblem, IsFoundAloneWithItsFix) {
  const Case& c = GetParam();
  if (c.disk) KM2_NEEDS_DISK();
  // Skipping returns from the test before any set-up is made. Without root the chown in giveToRoot
  // would fail and the row with it.
  if (c.root && geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  LeagueSetUp game;
  c.change(game);
  game.handOver();
  c.afterHandOver(game);
  const CheckRun run = runCheck(game);
  // The expected severity is read from the expected line itself. A row whose text names no
  // severity, such as "holds a blank, which a DOS path cannot hold", counts as an error and so
  // expects status 1.
  const bool warning = c.line.find(": warning: ") != std::string::npos;
  EXPECT_EQ(run.status, warning ? 0 : 1) << run.text;
  // An ASSERT, since lines[0] is read next. Exactly one line also proves that the fault sets off
  // no second finding elsewhere.
  ASSERT_EQ(run.lines.size(), 1u) << run.text;
  EXPECT_NE(run.lines[0].find(c.line), std::string::npos) << run.lines[0];
  // The leading line break ties the count to the start of its line, so "10 errors" cannot pass for
  // "0 errors".
  EXPECT_TRUE(run.text.ends_with(warning ? "\n0 errors, 1 warning.\n" : "\n1 error, 0 warnings.\n")) << run.text;
}

// The lambda names each test after its row, so a single problem can be run with a filter instead
// of by its index.
INSTANTIATE_TEST_SUITE_P(SetUpCheck, EachProblem, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The binkd.cfg written here would be full of problems if it were read. The run names no mailer
// files, so status 0 shows that their contents are not looked at merely because they lie in the
// game directory.
TEST(SetUpCheck, WithoutTheMailerFilesTheirLinesAreNotChecked) {
  LeagueSetUp game;
  game.write("ftn/binkd.cfg", "inbound /elsewhere\n");
  game.handOver();
  const CheckRun run = runCheck(game, false);
  EXPECT_EQ(run.status, 0) << run.text;
}

// The hint goes by the group named as km2.cfg names this system, whatever
// listed address the typo lies nearest to; without such a group, only the
// same numbers written otherwise are this system's.
TEST(SetUpCheck, TheHintIsTheAddressOfTheGroupOfThisSystemsName) {
  // One row: the address and name put into km2.cfg, and the message expected after "km2nodes.kmr:
  // error: ".
  struct Hint {
    std::string address, bbsName, line;
  };
  const std::string ask = " is not listed; ask the coordinator to list it";
  const std::string own = "this system's address ";
  // The first four rows name the system "Keep 2", so the hint is that group's address, even for
  // 1:100/4, which lies as near to other listed ones. "KEEP 2 " shows that case and trailing
  // blanks do not count. "Keep 9" matches no group: 1:100/002 still has the numbers of 1:100/2 and
  // gets the hint, while 1:100/4 and 1:100/11 differ in number and get the advice to ask the
  // coordinator.
  const Hint hints[] = {
      {"1:100/77", "Keep 2", "1:100/77 is not listed; did you mean 1:100/2?"},
      {"1:100/4", "Keep 2", "1:100/4 is not listed; did you mean 1:100/2?"},
      {"1:100/2.1", "Keep 2", "1:100/2.1 is not listed; did you mean 1:100/2?"},
      {"1:100/20", "KEEP 2 ", "1:100/20 is not listed; did you mean 1:100/2?"},
      {"1:100/002", "Keep 9", "1:100/002 is not listed; did you mean 1:100/2?"},
      {"1:100/4", "Keep 9", own + "1:100/4" + ask},
      {"1:100/11", "Keep 9", own + "1:100/11" + ask},
  };
  for (const Hint& h : hints) {
    // Names the row in each failure message, since all rows share the same lines of code.
    SCOPED_TRACE(h.address + " of " + h.bbsName);
    LeagueSetUp game;
    game.config.bbsAddress = h.address;
    game.config.bbsName = h.bbsName;
    game.writeConfig();
    // The mailer files follow the changed address, so the nodelist finding is the only line and
    // the ASSERT below can demand just one.
    game.writeMailerFiles();
    game.handOver();
    const CheckRun run = runCheck(game);
    ASSERT_EQ(run.lines.size(), 1u) << run.text;
    EXPECT_NE(run.lines[0].find("km2nodes.kmr: error: " + h.line), std::string::npos) << run.lines[0];
  }
}

// Pins the exact output in three steps on one set-up: a warning alone, an error added to it in
// JSON, and nothing left to report. A warning leaves the exit status at 0, an error makes it 1.
TEST(SetUpCheck, ErrorsAndWarningsTheirOwnAndAsJson) {
  LeagueSetUp game;
  game.write("ibbs/castles.net.km2tmp", "half");
  game.handOver();
  const CheckRun warned = runCheck(game);
  EXPECT_EQ(warned.status, 0) << warned.text;
  EXPECT_EQ(warned.text,
            "ibbs/castles.net.km2tmp: warning: left by a run that died; the next km2tools run deletes it, or delete it "
            "while none runs\n0 errors, 1 warning.\n");

  // The temporary file stays, so the next run has one error and one warning.
  game.config.mailerType = "[None]";
  game.writeConfig();
  const CheckRun run = runCheck(game, true, true);
  EXPECT_EQ(run.status, 1) << run.text;
  // The error comes first because km2.cfg is checked before the game files, not because problems
  // are sorted by severity. The quotes around [None] arrive escaped, as JSON demands, and each
  // problem stands on its own line.
  EXPECT_EQ(
      run.text,
      "{\"errors\":1,\"warnings\":1,\"problems\":[\n"
      "{\"severity\":\"error\",\"file\":\"km2.cfg\",\"text\":\"the mailer type is \\\"[None]\\\", so the mail "
      "subject carries the bare packet path and the mailer sends a copy of each packet that stays in the outbound "
      "directory; for crashmail and binkd choose Binkley in km2tools setup (Inter-BBS Details, Mailer Type)\"},\n"
      "{\"severity\":\"warning\",\"file\":\"ibbs/castles.net.km2tmp\",\"text\":\"left by a run that died; the "
      "next km2tools run deletes it, or delete it while none runs\"}\n]}\n");
  // With both faults taken back the list is empty, and then the brackets close on the same line,
  // without the line break that follows a last entry.
  game.removeAll("ibbs/castles.net.km2tmp");
  game.config.mailerType = "Binkley";
  game.writeConfig();
  EXPECT_EQ(runCheck(game, true, true).text, "{\"errors\":0,\"warnings\":0,\"problems\":[]}\n");
}

// binkd reads an included file in place: its lines count, and a problem in
// one names it.
TEST(SetUpCheck, FollowsBinkdIncludes) {
  LeagueSetUp game;
  std::string main = game.binkdConfig();
  // Cuts the sound settings at two landmarks. The lines from the first inbound line up to the
  // comment before the league's own part move to a file of their own; the first landmark must
  // stand before the second, as the difference is used as a length.
  const std::size_t inbound = main.find("inbound \""), exec = main.find("# the league's");
  game.write("ftn/inbound.inc", main.substr(inbound, exec - inbound));
  main.erase(inbound, exec - inbound);
  // The include line goes in at the offset the lines were cut from, so the settings are read in
  // the same order as before and the check must again find nothing.
  main.insert(inbound, "include " + game.path("ftn/inbound.inc").string() + "\n");
  game.write("ftn/binkd.cfg", main);
  game.handOver();
  const CheckRun run = runCheck(game);
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(run.text, "No problems found.\n");

  // Now the included file has a fault: its exec line names only *.pkt, which matches no league
  // packet. It is the second line of that file, and the message must give the included file's name
  // and its own count of lines, not those of binkd.cfg.
  game.write("ftn/inbound.inc", "inbound-nonsecure " + game.path("ftn/insecure").string() +
                                    "\nexec \"km2tools inbound\" *.pkt\ninbound \"" + game.config.inboundPath + "\"\n");
  const CheckRun included = runCheck(game);
  ASSERT_EQ(included.lines.size(), 1u) << included.text;
  EXPECT_NE(included.lines[0].find("ftn/inbound.inc: error: line 2: the exec line's masks match no league packet"),
            std::string::npos)
      << included.lines[0];
}

}  // namespace
}  // namespace km2
