#include "tools/core/run_directories.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/errors.h"
#include "tests/support/tools_game.h"

namespace km2 {
namespace {

// The game, inbound and mail directories apart, below the current directory.
std::unique_ptr<RunContext> apartDirectories(testing::TestGame& game) {
  auto ctx = testing::runContext(game);
  const std::string root = game.dir.path().string();
  ctx->gamePath = root + "\\game\\";
  ctx->inboundPath = root + "/spool/in\\";
  ctx->outboundMailPath = "spool\\mail\\";
  for (const char* dir : {"game/ibbs", "game/outbound", "spool/in", "spool/mail"}) game.makeDirectories(dir);
  return ctx;
}

TEST(RunDirectories, NamesEachFileFromTheDeepestDirectoryThatHoldsItAndFindsItThereAgain) {
  testing::TestGame game;
  const auto ctx = apartDirectories(game);
  const RunDirectories directories(*ctx);
  struct Case {
    std::string path;
    AnchoredPath anchored;
  };
  const std::string root = game.dir.path().string();
  const std::vector<Case> cases = {
      {root + "/game/ibbs/infile.lst", {PathBase::Game, "ibbs\\infile.lst"}},
      {ctx->gamePath + "OUTBOUND\\K2KM0205.000", {PathBase::Game, "outbound\\K2KM0205.000"}},
      {ctx->inboundPath + "K2KM0402.001", {PathBase::Inbound, "K2KM0402.001"}},
      {root + "/spool/mail/3.msg", {PathBase::Mail, "3.msg"}},
      {"km2.cfg", {PathBase::Current, "km2.cfg"}},
  };
  for (const Case& c : cases) {
    const std::optional<AnchoredPath> anchored = directories.anchor(c.path);
    ASSERT_TRUE(anchored) << c.path;
    EXPECT_EQ(*anchored, c.anchored) << c.path;
    EXPECT_EQ(game.fs.resolve(directories.place(*anchored, "list"), NewNameCase::Keep),
              game.fs.resolve(c.path, NewNameCase::Keep))
        << c.path;
  }
  for (const std::string& outside : std::vector<std::string>{root + "/../x.dat", std::string("/etc/passwd"), root}) {
    EXPECT_FALSE(directories.anchor(outside)) << outside;
    EXPECT_EQ(testing::errorOf([&] { directories.anchorOrFail(outside); }), kPathFileAccess) << outside;
  }
}

// A path read back from a list is refused, whatever it names, when it could
// lead out of the directories.
TEST(RunDirectories, RefusesAPathReadBackThatLeadsOutOfTheDirectories) {
  testing::TestGame game;
  const auto ctx = apartDirectories(game);
  const RunDirectories directories(*ctx);
  for (const std::string& relative :
       std::vector<std::string>{"/etc/passwd", "\\etc\\passwd", "..\\..\\etc\\passwd", "ibbs\\..\\..\\x.dat",
                                "C:\\x.dat", "C:x.dat", "", ".", std::string("a\0b", 3)}) {
    try {
      directories.place({PathBase::Game, relative}, game.path("game/ibbs/infile.run"));
      ADD_FAILURE() << relative << " was placed";
    } catch (const DosError& e) {
      EXPECT_EQ(e.code(), kPathFileAccess) << relative;
      EXPECT_EQ(e.file(), game.path("game/ibbs/infile.run")) << relative;
      EXPECT_NE(e.cause().find("outside the game directories; nothing was done: move the file aside"),
                std::string::npos)
          << e.cause();
    }
  }
  for (const std::string& named :
       std::vector<std::string>{std::string("/etc/passwd"), game.dir.path().string() + "/../x.dat"}) {
    EXPECT_EQ(testing::errorOf([&] { directories.placeNamed(named, "list"); }), kPathFileAccess) << named;
  }
}

// The sysop's links in the game tree (a log kept in a bulletin directory,
// the maps on another disk) are followed as every run follows them: only a
// name read back is checked, and it cannot leave the directories by itself.
TEST(RunDirectories, FollowsTheSysopsSymbolicLinksAsEveryRunDoes) {
  KM2_NEEDS_DISK();
  testing::TestGame game;
  const auto ctx = apartDirectories(game);
  const testing::TempDir elsewhere;
  namespace fs = std::filesystem;
  fs::create_directories(elsewhere.path() / "maps");
  fs::create_directory_symlink(elsewhere.path() / "maps", game.path("game/maps"));
  fs::create_symlink(elsewhere.path() / "daily.txt", game.path("game/daily.log"));
  const RunDirectories directories(*ctx);
  for (const char* relative : {"maps\\notices.1", "daily.log"}) {
    EXPECT_EQ(directories.place({PathBase::Game, relative}, "list"), ctx->gamePath + relative) << relative;
  }
}

}  // namespace
}  // namespace km2
