/*
 * Checks where the bad folder lies and which files it holds on to. Each test that keeps files
 * writes them into the inbound directory, hands them to keepInBadFolder and then looks at both
 * directories. The number before a name gives a file's age, and the limits on file count and total
 * size push out the lowest numbers first.
 */
#include "tools/inbound/bad_folder.h"

#include <gtest/gtest.h>

#include "tests/support/inbound_test_game.h"

namespace km2 {
namespace {

using testing::InboundGame;

TEST(BadFolder, LiesBesideTheInboundDirectory) {
  // The last directory name is replaced whichever separator stands before it, and a doubled
  // separator at the end counts as one. With no separator before the name the result is relative,
  // so "C:IN\" loses its drive too.
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/ftn/in\\", "/srv/ftn/bad\\"},
      {"/srv/ftn/in/\\", "/srv/ftn/bad\\"},
      {"C:\\FD\\IN\\", "C:\\FD\\bad\\"},
      {"in\\", "bad\\"},
      {"C:IN\\", "bad\\"},
      {"\\", "\\bad\\"},
      {"/srv/ftn\\in\\", "/srv/ftn\\bad\\"},
  };
  for (const auto& [inbound, bad] : cases) EXPECT_EQ(badFolderOf(inbound), bad) << inbound;
}

TEST(BadFolder, NumbersFilesByAgeAndKeepsTheNewest50) {
  InboundGame game;
  auto& ctx = *game.ctx;
  // Asking for a path uses up no number: the first file kept below still gets 000001, so packet 50
  // lands at 000050.
  EXPECT_EQ(nextBadPath(ctx, "K2KM0402.001"), ctx.gamePath + "bad\\000001-K2KM0402.001");
  for (int n = 1; n <= 50; ++n) {
    game.write("in/K2KM0402.001", "packet " + std::to_string(n));
    keepInBadFolder(ctx, ctx.inboundPath + "K2KM0402.001", "K2KM0402.001");
  }
  // Neither name has digits before a dash, so these two count towards no limit and are never
  // removed: 50 + 2 = 52 here, and 51 - 1 + 2 = 52 at the end.
  game.write("bad/notes.txt", "the sysop's");
  game.write("bad/a-b", "not numbered");
  EXPECT_EQ(game.files("bad").size(), 52u);
  EXPECT_EQ(game.read("bad/000050-K2KM0402.001"), "packet 50");

  game.write("in/K2KM0502.007.1", "the 51st");
  const std::string path = nextBadPath(ctx, "K2KM0502.007.1");
  EXPECT_EQ(path, ctx.gamePath + "bad\\000051-K2KM0502.007.1");
  const BadFolderResult kept = keepInBadFolder(ctx, ctx.inboundPath + "K2KM0502.007.1", "K2KM0502.007.1");
  EXPECT_EQ(kept.outcome, BadFolderResult::Outcome::Kept);
  EXPECT_EQ(kept.path, path);
  EXPECT_EQ(kept.failure, "");
  EXPECT_FALSE(game.exists("in/K2KM0502.007.1"));
  EXPECT_EQ(game.read("bad/000051-K2KM0502.007.1"), "the 51st");
  EXPECT_FALSE(game.exists("bad/000001-K2KM0402.001")) << "the oldest goes";
  EXPECT_EQ(game.read("bad/000002-K2KM0402.001"), "packet 2");
  EXPECT_TRUE(game.exists("bad/notes.txt"));
  EXPECT_TRUE(game.exists("bad/a-b"));
  EXPECT_EQ(game.files("bad").size(), 52u);
}

TEST(BadFolder, KeepsAtMost64MegabytesTheOldestGoingFirst) {
  InboundGame game;
  auto& ctx = *game.ctx;
  constexpr std::size_t kMegabyte = 1 << 20;
  const auto keep = [&](const std::string& name, std::size_t size) {
    game.write("in/" + name, std::string(size, 'p'));
    return keepInBadFolder(ctx, ctx.inboundPath + name, name).outcome;
  };
  using Outcome = BadFolderResult::Outcome;
  EXPECT_EQ(keep("K2KM0402.001", kMegabyte), Outcome::Kept);
  // 1 MB + 63 MB is exactly the limit, which still fits.
  EXPECT_EQ(keep("K2KM0402.002", 63 * kMegabyte), Outcome::Kept);
  EXPECT_EQ(game.files("bad"), (std::vector<std::string>{"000001-K2KM0402.001", "000002-K2KM0402.002"}))
      << "64 MB in all are kept";
  // One byte over the limit costs the whole oldest file, which leaves 63 MB and 1 byte.
  EXPECT_EQ(keep("K2KM0402.003", 1), Outcome::Kept);
  EXPECT_EQ(game.files("bad"), (std::vector<std::string>{"000002-K2KM0402.002", "000003-K2KM0402.003"}));
  // This file exceeds the limit even alone, so the two before it go, then the file itself, and it
  // leaves the inbound directory as well.
  EXPECT_EQ(keep("K2KM0402.004", 64 * kMegabyte + 1), Outcome::Deleted);
  EXPECT_TRUE(game.files("bad").empty()) << "a file larger than the folder keeps goes too";
  EXPECT_TRUE(game.files("in").empty());
}

TEST(BadFolder, TheNumberFollowsTheHighestEvenPastSixDigits) {
  InboundGame game;
  game.write("bad/000007-K2KM0402.001", "");
  // Six digits are a minimum width, not a cap: 1234567 + 1 gives 1234568.
  game.write("bad/1234567-K2KM0402.002", "");
  EXPECT_EQ(nextBadPath(*game.ctx, "K2KM0402.003"), game.ctx->gamePath + "bad\\1234568-K2KM0402.003");
}

}  // namespace
}  // namespace km2
