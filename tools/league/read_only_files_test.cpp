/*
 * Tests the read-only file system directly, and the argument handling of the league command
 * through runLeague. The first test opens an existing file in several ways, runs a table of
 * changes that must each throw, and compares the whole directory at the end. The second runs a
 * table of command lines and checks the status and the start of what is printed.
 */
#include "tools/league/read_only_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "platform/errors.h"
#include "tests/support/league_setup.h"
#include "tools/league/league_command.h"

namespace km2 {
namespace {

TEST(ReadOnlyFiles, ReadsAndRefusesEveryChange) {
  testing::TestGame game;
  game.write("castles2.kmr", "slots");
  ReadOnlyFileSystem files(game.fs);
  // Any mode and sharing reads, with a read lock only.
  EXPECT_EQ(files.open("CASTLES2.KMR", OpenMode::Binary, Share::Exclusive).readAll(), "slots");
  // Stays open through the rest of the test, so the DenyRead open below has to succeed beside
  // another reader; the write cases use it too.
  File again = files.open("castles2.kmr", OpenMode::Input, Share::Default);
  EXPECT_EQ(files.open("castles2.kmr", OpenMode::Binary, Share::DenyRead).size(), 5u);
  // A missing file opened for binary access reads as empty and is not made.
  EXPECT_EQ(files.open("ibbs\\status.net", OpenMode::Binary, Share::DenyNone).size(), 0u);
  EXPECT_FALSE(game.exists("ibbs/status.net"));
  EXPECT_FALSE(files.openIfExists("gold.net", OpenMode::Input, Share::DenyNone));

  // The closures hold references to files and again, and nothing is attempted until the loop calls
  // them.
  const std::vector<std::pair<std::string, std::function<void()>>> changes = {
      {"write", [&] { again.writeAt(0, asBytes("x")); }},
      {"append", [&] { again.append("x"); }},
      {"truncate", [&] { again.truncate(0); }},
      {"write to a missing file", [&] { files.open("new.net", OpenMode::Binary, Share::DenyNone).append("x"); }},
      {"output", [&] { files.open("castles2.kmr", OpenMode::Output, Share::DenyNone); }},
      {"append open", [&] { files.open("kmtools.log", OpenMode::Append, Share::DenyNone); }},
      {"run lock", [&] { files.openRunLock("km2tools.lck"); }},
      {"replace", [&] { files.replaceFile("castles2.kmr", "new"); }},
      {"remove", [&] { files.remove("castles2.kmr"); }},
      {"remove if exists", [&] { files.removeIfExists("castles2.kmr"); }},
      {"rename", [&] { files.rename("castles2.kmr", "moved.kmr"); }},
      {"make a directory", [&] { files.makeDirectory("ibbs"); }},
  };
  // An exception of another type is not caught here and fails the test.
  for (const auto& [what, change] : changes) {
    try {
      change();
      ADD_FAILURE() << what << " was made";
    } catch (const DosError& e) {
      EXPECT_EQ(e.code(), kPathFileAccess) << what;
    }
  }
  // Catches a change made before the throw, and a new.net or moved.kmr that should not have
  // appeared.
  EXPECT_EQ(game.tree(), (std::map<std::string, std::string>{{"castles2.kmr", "slots"}}));
}

TEST(LeagueCommandLine, UsageHelpAndVersion) {
  testing::LeagueSetUp game;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, kLeagueUsage, "usage: km2league check"},
      {{"frob"}, kLeagueUsage, "usage: km2league check"},
      {{"status", "--xml"}, kLeagueUsage, "usage: km2league check"},
      {{"check", "--binkd"}, kLeagueUsage, "usage: km2league check"},
      {{"report", "a.html", "b.html"}, kLeagueUsage, "usage: km2league check"},
      {{"--help"}, kLeagueDone, "usage: km2league check"},
      {{"--version"}, kLeagueDone, "km2league (Kestrelmoor II Tools V2.16)"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(runLeague(c.args, game.platform, game.gameUser(), out, err), c.status) << c.text;
    // The text is looked for in one stream: out when the status is kLeagueDone, err for a usage
    // error.
    const std::string& shown = c.status == kLeagueDone ? out.str() : err.str();
    EXPECT_TRUE(shown.starts_with(c.text)) << shown;
  }
  // None of these command lines, the report with two file names included, may leave a page behind.
  EXPECT_FALSE(game.exists("league.html"));
}

}  // namespace
}  // namespace km2
