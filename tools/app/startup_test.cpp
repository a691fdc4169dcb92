/*
 * Runs start-up as a whole through runTools and checks what a sysop or a batch job sees of it:
 * exit status, console, log and the files left behind. Most tests run inside the test process on a
 * Game, a prepared directory with a test console and a clock that stands at 12-22-2026 10:30:15,
 * so log lines are compared word for word. Tests marked KM2_NEEDS_DISK need real locks, file modes
 * or separate output streams: they use a DiskFileSystem against a forked child, or start the built
 * program through runProgram. Several tests tell by the exit status or the last lines how far
 * through the fixed order of start-up a run came.
 */
#include "tools/app/startup.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/errors.h"
#include "tests/support/denied_files.h"
#include "tests/support/game_fixture.h"
#include "tests/support/packet_builder.h"
#include "tests/support/test_game.h"
#include "tools/core/config_record.h"
#include "tools/core/program_end.h"
#include "tools/inbound/received_packets.h"

namespace km2 {
namespace {

// The whole summary, compared line by line where a run shows nothing else. Index 11 is its last
// line; tests that only need to know that a run got as far as the summary compare the last console
// line with it.
const char* const kSummary[] = {
    "",
    "KESTRELMOOR II TOOLS V2.16 COMMAND SUMMARY",
    "",
    "Format: KM2TOOLS [Command]",
    "",
    "Commands:",
    "",
    "CREATE         - Create/Re-start Kestrelmoor II",
    "SETUP          - Change Kestrelmoor II Setup",
    "INBOUND        - Inbound Inter-BBS routine for Kestrelmoor II",
    "MSG [filename] - Sends Inter-BBS message [filename] to all BBS's",
    "OUTBOUND       - Outbound Inter-BBS routine for Kestrelmoor II",
};

// Game's km2.cfg gives the address 1:2/3, so a nodelist that holds this member alone leaves the
// own system out.
const fixture::LeagueMember kHub = {1, "Hub BBS", "1:2/1", "-"};

std::string gameStateText(int players) {
  std::string text = " " + std::to_string(players) + " \r\n";
  for (int line = 2; line <= 16; ++line) text += " 0 \r\n";
  return text;
}

// A game directory with a configuration naming it as game path (written the
// way a sysop might: blanks around it, no final backslash), two players and a
// nodelist that lists this system as 2.
struct Game : testing::TestGame {
  // The league tag is a parameter because a tag of blanks must count as missing. The constructor
  // makes no mail directory; a test whose run needs one makes it itself.
  explicit Game(std::string leagueTag = "KM") {
    ConfigRecord config = defaultConfig();
    config.gamePath = " " + dir.path().string() + " ";
    config.inboundPath = dir.path().string() + "/in/";
    config.outboundMailPath = dir.path().string() + "/mail";
    config.leagueTag = std::move(leagueTag);
    // The address ends in 3 while the nodelist numbers this system 2. The number comes from the
    // nodelist entry with this address, so a mix-up of the two shows in the tests that expect
    // system 2.
    config.bbsAddress = "1:2/3";
    writeConfig(config);
    write("gamedata.kmr", gameStateText(2));
    // Two player records of 1000 bytes each, blank but for the name, which starts 200 bytes into
    // its record: at 200 for the first player and at 1200 for the second. The size has to fit the
    // count of 2 in gamedata.kmr.
    std::string players(2000, ' ');
    players.replace(200, 17, "Brom             ");
    players.replace(1200, 17, "Aldra            ");
    write("players.kmr", players);
    write("km2nodes.kmr", fixture::nodelistText({kHub, {2, "Our BBS", "1:2/3", "-"}}));
  }
  // Replaces the whole file. A test that wants to change one field of a Game's configuration
  // decodes the present file first, or the paths and the address set by the constructor are lost.
  void writeConfig(const ConfigRecord& config) {
    const auto bytes = encodeConfig(config);
    write("km2.cfg", std::string(bytes.begin(), bytes.end()));
  }
  // Uses the default options: no league page, and the default limit for lock waits.
  int run(std::string_view tail) { return runTools(tail, platform); }
  // Splits at each CR LF and returns the lines without it. For "\r\nabc\r\n" the loop takes an
  // empty line at 0, then "abc" from 2 to 5, and ends with start at 7, the size of the text.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    const std::string log = read("kmtools.log");
    std::size_t start = 0;
    for (std::size_t at; (at = log.find("\r\n", start)) != std::string::npos; start = at + 2) {
      lines.push_back(log.substr(start, at - start));
    }
    // After the loop start is just past the last CR LF, so anything between it and the end of the
    // log is a line left unterminated.
    EXPECT_EQ(start, log.size()) << "every log line ends with CR LF";
    return lines;
  }
};

// Follows the summary only when help was asked for with --help; a run that shows the summary
// instead of a command prints kSummary alone.
const char* const kExitStatuses[] = {
    "",
    "Exit status:",
    "",
    "0              - Done",
    "64             - Command summary shown instead of a command",
    "66             - No km2nodes.kmr nodelist",
    "67             - This system is not in the km2nodes.kmr listing",
    "78             - KM2.CFG not found or empty, or no League Tag",
    "other          - The number of the \"Error #\" line (53 File Not Found, 76 Path Not Found, ...)",
};

// The tails also cover lower case and a trailing blank: runTools upper-cases the tail, and
// commandWordOf trims its end before it compares the two options. An empty directory afterwards
// shows that neither the run lock nor the log was made.
TEST(StartupTest, HelpAndVersionOptionsTouchNoFile) {
  std::vector<std::string> help(std::begin(kSummary), std::end(kSummary));
  help.insert(help.end(), std::begin(kExitStatuses), std::end(kExitStatuses));
  for (const char* tail : {"--help", "--HELP ", "--version"}) {
    testing::TestGame game;
    EXPECT_EQ(runTools(tail, game.platform), 0) << tail;
    const std::vector<std::string> expected =
        std::string_view(tail).starts_with("--v") ? std::vector<std::string>{"Kestrelmoor II Tools V2.16"} : help;
    EXPECT_EQ(game.console.lines(), expected) << tail;
    EXPECT_EQ(game.console.errorLines(), std::vector<std::string>{}) << tail;
    EXPECT_EQ(game.files(""), std::vector<std::string>{}) << tail;
  }
}

// Blanks alone trim to no command word, and the summary ends the run before startAndDispatch. That
// is why the screen is not cleared: showTitle, which clears it, is not reached.
TEST(StartupTest, EmptyCommandShowsTheSummaryAndTouchesNothing) {
  testing::TestGame game;
  EXPECT_EQ(runTools("   ", game.platform), kExitCommandSummary);
  EXPECT_EQ(game.console.lines(), std::vector<std::string>(std::begin(kSummary), std::end(kSummary)));
  EXPECT_EQ(game.console.errorLines(), game.console.lines()) << "the summary instead of a command is an error";
  EXPECT_EQ(game.console.clears(), 0);
  EXPECT_FALSE(game.exists("km2.cfg"));
  EXPECT_FALSE(game.exists("kmtools.log"));
}

TEST(StartupTest, MissingConfigurationStopsEveryCommandButSetup) {
  testing::TestGame game;
  EXPECT_EQ(runTools("outbound", game.platform), kExitNotConfigured);
  const auto lines = game.console.lines();
  // Two lines of title, the second one blank, then the two error lines. Only the latter count as
  // errors on the console.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Kestrelmoor II Tools V2.16");
  EXPECT_EQ(lines[2], "KM2.CFG not found - Run KM2TOOLS SETUP");
  EXPECT_EQ(lines[3], "Looked for km2.cfg in " + game.fs.currentDir().string() + ", the current directory");
  EXPECT_EQ(game.console.errorLines(), (std::vector<std::string>{lines[2], lines[3]}));
  EXPECT_EQ(game.console.colourOf("Kestrelmoor II Tools"), 15);
  EXPECT_EQ(game.console.segments().front().background, 4);
  // For a command other than SETUP the read itself creates the missing file, and it stays behind
  // empty. A later run finds it empty and stops with the same message and status. The log is not
  // there because its place is known only from the configuration.
  EXPECT_TRUE(game.exists("km2.cfg"));
  EXPECT_EQ(game.read("km2.cfg"), "");
  EXPECT_FALSE(game.exists("kmtools.log"));
}

// The files a command only reads may be read-only to the user the BBS runs
// the tools as (km2.cfg set up once by another): each command runs as it
// does when it may write them, and leaves them as they were.
TEST(StartupTest, FilesACommandOnlyReadsMayBeReadOnly) {
  // A command and the files it must leave alone. Files that it does write, such as the log, are
  // not listed, and the check at the end looks at the listed names only.
  struct Case {
    std::string command;
    std::vector<std::string> readOnly;
  };
  const Case cases[] = {
      {"outbound", {"km2.cfg", "versions.net", "kmusers.net"}},
      {"msg news.txt", {"km2.cfg", "versions.net", "news.txt"}},
      {"inbound", {"km2.cfg"}},
      {"create", {"km2.cfg"}},
  };
  for (const Case& c : cases) {
    Game game;
    game.makeDirectories("mail");
    game.makeDirectories("in");
    game.write("versions.net", "  1.Hub BBS" + std::string(36, ' ') + "V2.16 KM2TOOLS      \r\n");
    game.write("kmusers.net", "");
    game.write("news.txt", "The bridge is open.\r\n");
    const std::map<std::string, std::string> before = game.tree();
    // Wraps the game's own file system, so the run meets the read-only files while the test still
    // writes and reads the directory directly. The snapshot is taken before the run for the
    // comparison after it.
    testing::ReadOnlyFiles fs(game.fs, c.readOnly);
    Platform platform{fs, game.console, game.clock, game.random};
    EXPECT_EQ(runTools(c.command, platform), 0) << c.command;
    EXPECT_EQ(game.console.errorLines(), std::vector<std::string>{}) << c.command;
    const std::map<std::string, std::string> after = game.tree();
    for (const std::string& name : c.readOnly) {
      EXPECT_EQ(after.at(name), before.at(name)) << c.command << ": " << name;
    }
  }
}

// The banner has no blank between the time and its asterisk, unlike the other timed lines of the
// log. The empty line before it sets each run apart from the one above.
TEST(StartupTest, StartBannerFollowsTheSecondsDirectly) {
  Game game;
  game.run("OUTBOUND");
  const auto log = game.logLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "");
  EXPECT_EQ(log[1], "12-22-2026 10:30:15* KMTOOLS OUTBOUND fired up *");
}

// An unknown word is turned down only after the lock, the configuration, the log and the game
// files, so the banner is in the log already. The summary then ends the run without normalEnd,
// hence no "Program terminated normally" line.
TEST(StartupTest, UnknownCommandIsLoggedThenShowsTheSummaryWithoutEndLine) {
  Game game;
  EXPECT_EQ(game.run("frobnicate now"), kExitCommandSummary);
  EXPECT_EQ(game.logLines(), (std::vector<std::string>{"", "12-22-2026 10:30:15* KMTOOLS FROBNICATE NOW fired up *"}));
  EXPECT_EQ(game.console.lines().back(), kSummary[11]);
}

// The end counts as normal although the status is not 0: the log gets its closing line and the
// console its "Complete!", and the status alone tells a batch job that nothing was done.
TEST(StartupTest, MissingLeagueTagEndsNormally) {
  Game game("  ");
  EXPECT_EQ(game.run("INBOUND"), kExitNotConfigured);
  const auto log = game.logLines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2], "10:30:15 # You must have a League Tag for Inter-BBS operation");
  EXPECT_EQ(log[3], "12-22-2026 10:30:15 Program terminated normally");
  EXPECT_EQ(game.console.lines().back(), "\xfe Complete!");
  EXPECT_EQ(game.console.colourOf("\xfe Complete!"), 10);
}

// There is no packet from the coordinator here to take a nodelist from, so the run stops. The
// outbound directory exists all the same, since it is made before the league tables are loaded.
TEST(StartupTest, SystemMissingFromTheNodelistEndsNormally) {
  Game game;
  game.write("km2nodes.kmr", fixture::nodelistText({kHub}));
  EXPECT_EQ(game.run("OUTBOUND"), kExitNotInNodelist);
  const auto log = game.logLines();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2], "10:30:15 # Your system is not in the km2nodes.kmr listing - ABORTING!");
  EXPECT_EQ(log[3], "10:30:15 Looked for 1:2/3, the BBS address of km2.cfg, in " +
                        game.fs.resolve(game.dir.path().string() + "/km2nodes.kmr").string());
  EXPECT_EQ(log[4], "12-22-2026 10:30:15 Program terminated normally");
  EXPECT_EQ(game.console.colourOf("# Your system"), 14);
  EXPECT_TRUE(game.fs.isDirectory("outbound"));
}

// A nodelist that gave this system a wrong address reached it; the mended
// one waits in a packet that a run stopped at start-up would never read.
struct LeftOutGame : Game {
  // The wrong address 1:2/33 starts with the right one, 1:2/3. A lookup that compared only the
  // beginning would find this system and never turn to the waiting packet.
  LeftOutGame() {
    makeDirectories("mail");
    write("km2nodes.kmr", fixture::nodelistText({kHub, {2, "Our BBS", "1:2/33", "-"}}));
  }
  // A packet from the coordinator with its nodelist and time data.
  void receiveNodelist(const std::string& nodelist) {
    // One block from system 1 to system 2 with two things in it: the nodelist, which start-up may
    // take ahead of time, and the time data, which only INBOUND applies. The second lets a test
    // see whether more than the nodelist was taken; date.net appears once it is applied.
    write("in/K2KM0102.001",
          packet_builder::signedPacket(packet_builder::block(
              "12-21-2026", 1, 2,
              packet_builder::listSection(203, nodelist) + packet_builder::code(212) + "12-21-202610:00:00")));
  }
  // Looks for the whole line with its time, anywhere in the log, because the number of lines
  // around it differs between the commands.
  bool logged(const std::string& line) const {
    const std::vector<std::string> log = logLines();
    return std::find(log.begin(), log.end(), "10:30:15 " + line) != log.end();
  }
};

// Both commands must get past the wrong nodelist. INBOUND goes on to apply the packet in the same
// run, while OUTBOUND takes only the list and leaves the rest for a later INBOUND.
TEST(StartupTest, AMemberLeftOutOfTheNodelistTakesTheCoordinatorsFromAWaitingPacketAndGoesOn) {
  const std::string mended = fixture::nodelistText({kHub, {2, "Our BBS", "1:2/3", "-"}});
  for (const char* first : {"INBOUND", "OUTBOUND"}) {
    LeftOutGame game;
    game.receiveNodelist(mended);
    // Kept from before the run because INBOUND removes the packet from the directory, and its
    // contents are needed later for the fingerprint in infile.lst.
    const std::string packet = game.read("in/K2KM0102.001");
    EXPECT_EQ(game.run(first), 0) << first;
    EXPECT_EQ(game.read("km2nodes.kmr"), mended) << first;
    EXPECT_TRUE(game.logged("> 1:2/3 is not in km2nodes.kmr - the coordinator's nodelist taken from K2KM0102.001"))
        << first;
    EXPECT_TRUE(game.logged("> 1:2/3 is system 2 in the new km2nodes.kmr")) << first;
    if (std::string_view(first) == "OUTBOUND") {
      EXPECT_EQ(game.read("in/K2KM0102.001"), packet) << "nothing else of the packet is taken";
      EXPECT_FALSE(game.exists("date.net"));
      EXPECT_EQ(game.run("INBOUND"), 0);
    }
    // The rest of the packet, applied by INBOUND as any packet is: once.
    const std::string timeData = " 1 \r\n12-21-202610:00:00\r\n";
    EXPECT_EQ(game.read("date.net"), timeData) << first;
    EXPECT_EQ(game.read("ibbs/infile.lst"),
              "12-22-2026 " + packetFingerprint(packetIdentity("K2KM0102.001", packet)) + " K2KM0102.001\r\n")
        << first;
    EXPECT_EQ(game.files("in"), std::vector<std::string>{}) << first;
    // The packet is gone and recorded by now, so one more INBOUND must leave the time data and the
    // nodelist as they are.
    EXPECT_EQ(game.run("INBOUND"), 0) << first;
    EXPECT_EQ(game.read("date.net"), timeData) << first;
    EXPECT_EQ(game.read("km2nodes.kmr"), mended) << first;
  }
}

// The coordinator's list is written even when it does not help. The run then stops before INBOUND
// reads packets, so the packet stays in place unchanged and no time data is written.
TEST(StartupTest, ACoordinatorsNodelistThatStillLeavesThisSystemOutIsTakenAndTheRunStops) {
  LeftOutGame game;
  const std::string without = fixture::nodelistText({kHub, {4, "Other BBS", "1:2/4", "-"}});
  game.receiveNodelist(without);
  const std::string packet = game.read("in/K2KM0102.001");
  EXPECT_EQ(game.run("INBOUND"), kExitNotInNodelist);
  EXPECT_EQ(game.read("km2nodes.kmr"), without);
  EXPECT_TRUE(game.logged("> 1:2/3 is not in km2nodes.kmr - the coordinator's nodelist taken from K2KM0102.001"));
  const std::vector<std::string> told = {"# Your system is not in the km2nodes.kmr listing - ABORTING!",
                                         "Looked for 1:2/3, the BBS address of km2.cfg, in " +
                                             game.fs.resolve(game.dir.path().string() + "/km2nodes.kmr").string()};
  EXPECT_EQ(game.console.errorLines(), told);
  EXPECT_EQ(game.read("in/K2KM0102.001"), packet);
  EXPECT_FALSE(game.exists("date.net"));
}

// The first error line is the same for both kinds of stop. The second line and the status tell
// them apart: the system's cause and 66 for a missing file, the address looked for and 67 for a
// list without this system.
TEST(StartupTest, AMissingNodelistIsToldFromOneWithoutThisSystem) {
  Game game;
  game.removeAll("km2nodes.kmr");
  EXPECT_EQ(game.run("INBOUND"), kExitNoNodelist);
  const std::vector<std::string> told = {"# Your system is not in the km2nodes.kmr listing - ABORTING!",
                                         "km2nodes.kmr: No such file or directory"};
  EXPECT_EQ(game.console.errorLines(), told);
  const auto log = game.logLines();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2], "10:30:15 " + told[0]);
  EXPECT_EQ(log[3], "10:30:15 " + told[1]);
  EXPECT_EQ(game.console.colourOf("km2nodes.kmr: No"), 14);
}

// Both files fail while they are read: the first has four lines only, the second is complete but
// counts 201 players. The error number is the exit status as well, and there is no cause line
// because no file operation failed.
TEST(StartupTest, BadGameFilesEndInTheErrorTrapAndChangeNothing) {
  struct Case {
    const char* name;
    std::string gamedata;
    int code;
    const char* line;
  } cases[] = {
      {"ends before line 15", " 2 \r\n\r\n 0 \r\n 0 \r\n", 62, "Error # 62 in KM2Tools"},
      {"player count above 200", gameStateText(201), 9, "Error # 9 in KM2Tools"},
  };
  for (const auto& c : cases) {
    Game game;
    game.write("gamedata.kmr", c.gamedata);
    const std::string cfg = game.read("km2.cfg");
    EXPECT_EQ(game.run("INBOUND"), c.code) << c.name;
    EXPECT_EQ(game.console.lines().back(), c.line) << c.name;
    const auto log = game.logLines();
    EXPECT_EQ(log.back(), "12-22-2026 10:30:15 Error # " + std::to_string(c.code) + " - Aborting!") << c.name;
    EXPECT_EQ(game.read("gamedata.kmr"), c.gamedata) << c.name;
    EXPECT_EQ(game.read("km2.cfg"), cfg) << c.name;
  }
}

TEST(StartupTest, MissingGameFilesAndDirectoriesNameTheirReason) {
  Game game;
  game.removeAll("gamedata.kmr");
  EXPECT_EQ(game.run("OUTBOUND"), 53);
  const std::vector<std::string> missingFile = {"Error # 53 in KM2Tools (File Not Found)",
                                                "gamedata.kmr: No such file or directory"};
  EXPECT_EQ(game.console.errorLines(), missingFile);
  // The cause stands just before the last line, which is the one with the error number and
  // "Aborting!".
  EXPECT_EQ(game.logLines().end()[-2], "10:30:15 gamedata.kmr: No such file or directory");

  // km2.cfg is read from the current directory, so it is found, but the game path it names does
  // not exist. The log is the first file opened there, which is why it is the file named and why
  // the reason reaches the console only. The system's text is the same as for a missing file; the
  // number 76 instead of 53 tells that the directory is missing.
  Game noDir;
  ConfigRecord config = defaultConfig();
  config.gamePath = (noDir.dir.path() / "missing").string();
  config.leagueTag = "KM";
  noDir.writeConfig(config);
  EXPECT_EQ(noDir.run("OUTBOUND"), 76);
  const std::vector<std::string> missingPath = {"Error # 76 in KM2Tools (Path Not Found)",
                                                "missing/kmtools.log: No such file or directory"};
  EXPECT_EQ(noDir.console.errorLines(), missingPath);
}

// The name is shortened by path components, not by text: /srv/bbs/km2x starts with the letters of
// /srv/bbs/km2 but is not below it and stays whole. A "." in the path and a slash at the end of
// the directory make no difference, and no file with no cause gives an empty line.
TEST(StartupTest, TheCauseLineNamesAFileBelowTheCurrentDirectoryFromThere) {
  const std::filesystem::path here = "/srv/bbs/km2";
  EXPECT_EQ(causeLine(here / "daily.log", "Permission denied", here), "daily.log: Permission denied");
  EXPECT_EQ(causeLine(here / "maps/./notices.3", "Is a directory", here / ""), "maps/notices.3: Is a directory");
  EXPECT_EQ(causeLine("/srv/ftn/in/K2KM0102.000", "Input/output error", here),
            "/srv/ftn/in/K2KM0102.000: Input/output error");
  EXPECT_EQ(causeLine("/srv/bbs/km2x/a", "Is a directory", here), "/srv/bbs/km2x/a: Is a directory");
  EXPECT_EQ(causeLine({}, "", here), "");
}

// Only error 53 takes the file name, without its trailing blanks. Error 76 has a text but leaves
// the name out, and 61 has neither.
TEST(StartupTest, ErrorLineNamesTheCurrentMessageFile) {
  EXPECT_EQ(errorLine(53, "D:\\KM2\\OUTBOUND\\K2KM0201.003  "),
            "Error # 53 in KM2Tools (File Not Found D:\\KM2\\OUTBOUND\\K2KM0201.003)");
  EXPECT_EQ(errorLine(53, ""), "Error # 53 in KM2Tools (File Not Found)");
  EXPECT_EQ(errorLine(76, "NEWS.TXT"), "Error # 76 in KM2Tools (Path Not Found)");
  EXPECT_EQ(errorLine(61, "NEWS.TXT"), "Error # 61 in KM2Tools");
}

TEST(StartupTest, AFileLockedByAnotherProcessIsWaitedFor) {
  Game game;
  KM2_NEEDS_DISK();
  // LIST is an unknown command, which still reads gamedata.kmr before it shows the summary. It
  // therefore runs into the child's lock without needing any league files.
  const pid_t child = testing::holdLockInChild(game.path("gamedata.kmr"), F_WRLCK, [] { sleep(2); });
  ASSERT_GT(child, 0);

  DiskFileSystem fs(game.dir.path());
  const auto start = std::chrono::steady_clock::now();
  const int status = runTools("LIST", Platform{fs, game.console, game.clock, game.random});
  const auto waited = std::chrono::steady_clock::now() - start;
  waitpid(child, nullptr, 0);

  EXPECT_EQ(status, kExitCommandSummary);
  // Less than the two seconds that the child sleeps, because part of them has passed before the
  // clock is read here.
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
  const std::string shown = game.console.text();
  const auto first = shown.find("Waiting for ");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(shown.find("Waiting for ", first + 1), std::string::npos) << "told once";
  EXPECT_EQ(game.console.lines().back(), kSummary[11]) << "completed after the wait";
}

// A run behind a hung one (or a game node that keeps a file) waits at most
// KM2_LOCK_WAIT seconds, says so in the log once, and ends with error 70 and
// the file's cause. The waiting goes by the clock: no test time passes.
TEST(StartupTest, AWaitForALockIsLoggedOnceAndEndsAfterTheSetTime) {
  // The two files stand for the two sides of the log's opening. With the run lock held, the wait
  // is told before there is a log, and takeRunLock opens it just to report giving up; with
  // gamedata.kmr held, the log is open already.
  for (const char* held : {"km2tools.lck", "gamedata.kmr"}) {
    Game game;
    game.write("km2tools.lck", "");
    const std::filesystem::path path = game.path(held);
    // Passed to the file system in place of a real sleep. Each second waited moves the test clock
    // on, so five seconds from 10:30:15 end at 10:30:20, the time checked below.
    const auto sleepOneSecond = [&] { game.clock.sleepSeconds(1); };
    // In memory the other program is a second file system over the same store that keeps the file
    // open exclusively. On the disk it is a child process, since the lock has to belong to another
    // program.
    std::optional<MemoryFileSystem> otherProcess;
    std::optional<File> holding;
    pid_t child = -1;
    std::unique_ptr<FileSystem> files;
    if (game.onDisk()) {
      child = testing::holdLockInChild(path, F_WRLCK, [] { pause(); });
      ASSERT_GT(child, 0);
      files = std::make_unique<DiskFileSystem>(game.dir.path(), FileSystem::WaitNotice{}, sleepOneSecond);
    } else {
      const auto& store = dynamic_cast<MemoryFileSystem&>(game.fs).store();
      otherProcess.emplace(store, game.dir.path());
      holding.emplace(otherProcess->open(held, OpenMode::Binary, Share::Exclusive));
      files = std::make_unique<MemoryFileSystem>(store, game.dir.path(), FileSystem::WaitNotice{}, sleepOneSecond);
    }
    ToolsOptions options;
    options.lockWaitSeconds = 5;
    const int status = runTools("OUTBOUND", Platform{*files, game.console, game.clock, game.random}, options);
    if (child > 0) {
      // The child pauses until a signal comes, so without this the waitpid after it would not
      // return.
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }

    EXPECT_EQ(status, kFileLocked) << held;
    EXPECT_EQ(game.clock.time(), "10:30:20") << held;
    const std::string waiting = "Waiting for " + std::string(held) + " - locked by another program...";
    const std::string log = game.read("kmtools.log");
    EXPECT_NE(log.find(waiting), std::string::npos) << held << ":\n" << log;
    // The first and the last place found are the same, so the text is there once although the wait
    // went on for several seconds.
    EXPECT_EQ(log.find(waiting), log.rfind(waiting)) << held << ": told once";
    const std::string given = path.filename().string() + ": still locked by another program after 5 seconds of waiting";
    EXPECT_NE(log.find(given), std::string::npos) << held << ":\n" << log;
    EXPECT_NE(log.find(" Error # 70 - Aborting!"), std::string::npos) << held << ":\n" << log;
    std::string errors;
    for (const std::string& line : game.console.errorLines()) errors += line + "\n";
    EXPECT_NE(errors.find(given), std::string::npos) << held << ":\n" << errors;
  }
}

TEST(StartupTest, ASecondRunInTheGameDirectoryWaitsForTheFirstBeforeItTouchesAnything) {
  Game game;
  KM2_NEEDS_DISK();
  // The first run holds the run lock and, before it ends, changes the game.
  game.write("km2tools.lck", "");
  // The file is removed while the child still holds the lock. A second run that read the game
  // before it had the lock would find gamedata.kmr and end with the summary's 64 instead of 53.
  const pid_t child = testing::holdLockInChild(game.path("km2tools.lck"), F_WRLCK, [&] {
    sleep(2);
    std::filesystem::remove(game.path("gamedata.kmr"));
  });
  ASSERT_GT(child, 0);

  DiskFileSystem fs(game.dir.path());
  const int status = runTools("LIST", Platform{fs, game.console, game.clock, game.random});
  waitpid(child, nullptr, 0);

  const std::string shown = game.console.text();
  EXPECT_NE(shown.find("Waiting for km2tools.lck - locked by another program..."), std::string::npos) << shown;
  // It read the game as the first run left it: without its game-state file.
  EXPECT_EQ(status, 53);
}

// The real program as a batch job runs it: standard output and standard
// error each into a file of their own, no standard input.
struct ProgramRun {
  // Stays -1 when the child could not be started or did not exit by itself, for instance when a
  // signal ended it. No expected status is negative, so such a run fails the check.
  int status = -1;
  std::string output;
  std::string errors;
};

// Another user to run the program as, and the status of a child that could not become them.
struct RunAs {
  uid_t uid;
  gid_t gid;
};
// Differs from the 127 that runProgram's child uses for its other failures, so a test can skip
// itself for this reason alone and still fail for the rest.
constexpr int kCannotBecomeTheUser = 126;

// Starts the program in dir in a child process, waits for its end and returns its status and both
// outputs. The program may also be another one that starts the tools, as strace does below.
ProgramRun runProgram(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::optional<RunAs>& user = std::nullopt,
                      const std::filesystem::path& program = KM2_TOOLS_BINARY) {
  const std::filesystem::path out = dir / "stdout.txt";
  const std::filesystem::path err = dir / "stderr.txt";
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // The pointers are taken only when argv is complete, because a vector that grows moves its
  // strings. argv must outlive execv, and the list ends with the null pointer that execv needs.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // Both files are opened before the change of user. The child keeps the open descriptors, so
    // the program can write to them even as a user who could not create files here.
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || chdir(dir.c_str()) != 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) {
      _exit(127);
    }
    // The user comes last: once setuid has given up root, the process may no longer change its
    // groups.
    if (user && (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)) {
      _exit(kCannotBecomeTheUser);
    }
    execv(pointers[0], pointers.data());
    // Reached only when execv fails. _exit ends the child at once, without running the test
    // program's own exit code a second time.
    _exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.output = testing::readFile(out);
  run.errors = testing::readFile(err);
  // Leaves the game directory without the two capture files, so a test that looks at it afterwards
  // sees only what the program did.
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

// Ends each line with a newline, the last one too, to match the whole of standard error. No lines
// give an empty text, which stands for a run that reported nothing.
std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What a cron job or a mailer's exec hook can tell from the status alone, and
// what reaches it on standard error when standard output is thrown away.
TEST(StartupTest, EveryRunThatDidNotDoItsJobEndsNonZeroAndSaysWhyOnStandardError) {
  // Standard error is compared as a whole, so an extra line fails as well as a missing one. Two
  // cases expect status 0 together with an error line: a rejected packet and a missing inbound
  // directory are reported, but the run counts as done.
  KM2_NEEDS_DISK();
  const std::vector<std::string> summary(std::begin(kSummary), std::end(kSummary));
  struct Case {
    const char* name;
    std::function<void(Game&)> prepare;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"a normal end", [](Game& g) { g.makeDirectories("mail"); }, {"outbound"}, 0, {}},
      {"--help", [](Game&) {}, {"--help"}, 0, {}},
      {"--version", [](Game&) {}, {"--version"}, 0, {}},
      {"no command word", [](Game&) {}, {}, 64, summary},
      {"an unknown command word", [](Game&) {}, {"frobnicate"}, 64, summary},
      {"MSG without a file", [](Game&) {}, {"msg"}, 64, summary},
      {"no km2.cfg",
       [](Game& g) { g.removeAll("km2.cfg"); },
       {"inbound"},
       78,
       {"KM2.CFG not found - Run KM2TOOLS SETUP", "Looked for km2.cfg in @, the current directory"}},
      {"an empty km2.cfg",
       [](Game& g) { g.write("km2.cfg", ""); },
       {"outbound"},
       78,
       {"KM2.CFG not found - Run KM2TOOLS SETUP", "Looked for km2.cfg in @, the current directory"}},
      {"no league tag",
       [](Game& g) {
         ConfigRecord config = decodeConfig(asBytes(g.read("km2.cfg")));
         config.leagueTag = "  ";
         g.writeConfig(config);
       },
       {"outbound"},
       78,
       {"# You must have a League Tag for Inter-BBS operation"}},
      {"no nodelist",
       [](Game& g) { g.removeAll("km2nodes.kmr"); },
       {"inbound"},
       66,
       {"# Your system is not in the km2nodes.kmr listing - ABORTING!", "km2nodes.kmr: No such file or directory"}},
      {"this system not in the nodelist",
       [](Game& g) { g.write("km2nodes.kmr", "1\r\nHub\r\n1:2/1\r\n-\r\n"); },
       {"msg", "news.txt"},
       67,
       {"# Your system is not in the km2nodes.kmr listing - ABORTING!",
        "Looked for 1:2/3, the BBS address of km2.cfg, in @/km2nodes.kmr"}},
      {"a league option that the packets cannot carry, on the coordinator",
       [](Game& g) {
         // The own address stands at number 1 here, which makes this system the coordinator. The
         // 300 jousts are above the 255 that the error line gives as the limit, so the run stops
         // with error 6.
         g.makeDirectories("mail");
         g.write("km2nodes.kmr", fixture::nodelistText({{1, "Our BBS", "1:2/3", "-"}, {2, "Member", "1:2/4", "-"}}));
         ConfigRecord config = decodeConfig(asBytes(g.read("km2.cfg")));
         config.joustsPerDay = 300;
         g.writeConfig(config);
       },
       {"outbound"},
       6,
       {"Error # 6 in KM2Tools",
        "km2.cfg: jousts per day 300 does not fit the league's packets (0 to 255): set it with KM2TOOLS "
        "SETUP"}},
      {"a rejected packet, in a run that did its job",
       [](Game& g) { g.write("in/K2KM0102.001", "not a packet"); },
       {"inbound"},
       0,
       {"# *** Signature does not match *** - kept as bad/000001-K2KM0102.001"}},
      {"no inbound directory, in a run that did its job",
       [](Game&) {},
       {"inbound"},
       0,
       {"# Inbound file path in not found - no packet read"}},
      {"a file missing",
       [](Game& g) { g.removeAll("gamedata.kmr"); },
       {"outbound"},
       53,
       {"Error # 53 in KM2Tools (File Not Found)", "gamedata.kmr: No such file or directory"}},
      {"a file that cannot be written",
       [](Game& g) { g.makeDirectories("kmtools.log"); },
       {"inbound"},
       75,
       {"Error # 75 in KM2Tools", "kmtools.log: Is a directory"}},
      {"a failure of no file",
       [](Game& g) { g.write("gamedata.kmr", " 2 \r\n"); },
       {"inbound"},
       62,
       {"Error # 62 in KM2Tools"}},
  };
  for (const Case& c : cases) {
    Game game;
    c.prepare(game);
    const ProgramRun run = runProgram(game.dir.path(), c.args);
    // "@" in an expected line stands for the game directory.
    std::vector<std::string> errors = c.errors;
    for (std::string& line : errors) {
      if (const std::size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, game.dir.path().string());
    }
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_EQ(run.errors, joinedLines(errors)) << c.name;
    for (const std::string& line : errors) {
      // An empty line is found in any text, so the check that errors stay off standard output
      // would fail on the blank lines of the summary.
      if (!line.empty()) {
        EXPECT_EQ(run.output.find(line), std::string::npos) << c.name << ": " << line;
      }
    }
    // Only runs that got as far as a command's own work or its failure are checked for the title.
    // The options and a missing command word do not show it, and runs that end in the summary are
    // left out by their 64.
    if (c.status != 64 && !c.args.empty() && !c.args[0].starts_with("--")) {
      EXPECT_TRUE(run.output.starts_with("Kestrelmoor II Tools V2.16\n"))
          << c.name << ": the rest stays on standard output";
    }
  }
}

// The real check of a km2.cfg the run may not write: its mode on the disk,
// for a user whom the mode binds. Root, as CI runs the tests, may write any
// file, so a test run by root runs the program as nobody.
TEST(StartupTest, ARunOnTheDiskReadsAKm2CfgItMayNotWrite) {
  KM2_NEEDS_DISK();
  namespace fs = std::filesystem;
  std::optional<RunAs> user;
  // Without root the test's own user is bound by the file mode already, so user stays empty and
  // runProgram changes nothing.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody to run the program as";
    user = RunAs{nobody->pw_uid, nobody->pw_gid};
  }
  // Where any user may run it, whatever the modes of the build tree.
  testing::TempDir bin;
  const fs::path program = bin.path() / "km2tools";
  fs::copy_file(KM2_TOOLS_BINARY, program);
  // The directory must be open to others too, or nobody could not reach the copied program in it.
  fs::permissions(bin.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  for (const char* command : {"setup", "outbound"}) {
    Game game;
    game.makeDirectories("mail");
    // Everything but km2.cfg the run's user may change, as on a BBS set up for it.
    fs::permissions(game.dir.path(), fs::perms::all);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(game.dir.path())) {
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all
                                                         : fs::perms::owner_read | fs::perms::owner_write |
                                                               fs::perms::group_read | fs::perms::group_write |
                                                               fs::perms::others_read | fs::perms::others_write);
    }
    // Has to come after the loop, which would make km2.cfg writable again with the other files.
    fs::permissions(game.path("km2.cfg"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = game.read("km2.cfg");
    const ProgramRun run = runProgram(game.dir.path(), {command}, user, program);
    // This can be known only after the attempt, for example where root in a container may not
    // change its user. SETUP, the first command, has nothing to read on standard input and must
    // end with 0 without saving.
    if (run.status == kCannotBecomeTheUser) GTEST_SKIP() << "this process cannot run the program as nobody";
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output << run.errors;
    EXPECT_EQ(run.errors, "") << command;
    EXPECT_EQ(game.read("km2.cfg"), before) << command;
  }
}

// A file system that takes no locks (a network share without its lock
// service) stops the run with the cause and what to do: for the run lock,
// which is taken in every setting, and for a game file after it.
TEST(StartupTest, AFileSystemThatRefusesLocksIsNamedWithTheWayOut) {
  KM2_NEEDS_DISK();
  const std::filesystem::path strace = "/usr/bin/strace";
  ASSERT_TRUE(std::filesystem::exists(strace)) << "strace is not installed (scripts/install-deps installs it)";
  // Runs the tools under strace, which passes on their exit status. The options have to come
  // before the program's name, since strace hands everything after it to the program.
  const auto underStrace = [&](Game& game, const std::vector<std::string>& options) {
    // The leak check of a sanitized build cannot run under strace.
    std::vector<std::string> args = {"-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e", "trace=fcntl"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {KM2_TOOLS_BINARY, "outbound"});
    return runProgram(game.dir.path(), args, std::nullopt, strace);
  };
  // Which of the program's fcntl calls takes the run lock, the first lock it takes.
  int runLockCall = 0;
  {
    Game game;
    underStrace(game, {"-o", game.path("trace").string()});
    std::istringstream trace(game.read("trace"));
    int call = 0;
    for (std::string line; std::getline(trace, line) && runLockCall == 0;) {
      // Counts the call before looking at what it does, so the lock's own line is included. If the
      // third fcntl line is the first with F_OFD_SETLK, runLockCall becomes 3 and the loop ends.
      if (line.starts_with("fcntl(")) ++call;
      if (line.find("F_OFD_SETLK") != std::string::npos) runLockCall = call;
    }
    ASSERT_GT(runLockCall, 0) << game.read("trace");
  }
  struct Case {
    std::string refused;  // the fcntl calls that fail
    std::string shown;
  };
  // With a run lock at call 3, the first case fails call 3 alone and the second, "4+", fails each
  // one from the fourth on. In the second the run lock is taken and km2.cfg is the first file
  // refused. Only that message offers KM2_FILE_LOCKS=run-only, because the setting does not do
  // away with the run lock.
  const std::vector<Case> cases = {
      {std::to_string(runLockCall),
       "km2tools.lck: No locks available - this file system takes no locks, not even the one that keeps two runs "
       "apart: put the game directory on one that does (on NFS, with its lock service running)"},
      {std::to_string(runLockCall + 1) + "+",
       "km2.cfg: No locks available - this file system takes no locks: where the game takes none there either, set "
       "KM2_FILE_LOCKS=run-only (see km2tools(1))"},
  };
  for (const Case& c : cases) {
    Game game;
    // The trace goes to /dev/null because strace writes it to standard error otherwise, where it
    // would mix with the two lines compared below.
    const ProgramRun run = underStrace(game, {"-o", "/dev/null", "-e", "inject=fcntl:error=ENOLCK:when=" + c.refused});
    EXPECT_EQ(run.status, kPathFileAccess) << c.refused;
    EXPECT_EQ(run.errors, "Error # 75 in KM2Tools\n" + c.shown + "\n") << c.refused;
  }
}

}  // namespace
}  // namespace km2
