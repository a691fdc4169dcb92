/*
 * Checks path resolution, splitting and directory extraction against fixed examples. Tests that
 * depend on existing names make them in a temporary directory; the others run tables of cases and
 * print the input that failed.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include "tests/support/test_game.h"

namespace km2 {
namespace {
namespace fs = std::filesystem;

TEST(DosPathTest, ExistingComponentsAreFoundIgnoringCase) {
  testing::TempDir dir;
  testing::writeFile(dir.path() / "IBBS" / "Castles.NET", "x");
  // The result carries the spelling on disk, not the one asked for, with either separator.
  EXPECT_EQ(resolveDosPath(dir.path(), "ibbs\\castles.net"), dir.path() / "IBBS" / "Castles.NET");
  EXPECT_EQ(resolveDosPath(dir.path(), "IBBS/CASTLES.NET"), dir.path() / "IBBS" / "Castles.NET");
}

TEST(DosPathTest, NewNamesAreLowerCaseUnlessKept) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "outbound");
  // maps does not exist, so both names take the lower-case form; in the next check the existing
  // outbound is found and only the file name is new.
  EXPECT_EQ(resolveDosPath(dir.path(), "MAPS\\NOTICES.1"), dir.path() / "maps" / "notices.1");
  EXPECT_EQ(resolveDosPath(dir.path(), "OUTBOUND\\K2AB0105.017", NewNameCase::Keep),
            dir.path() / "outbound" / "K2AB0105.017");
  // Only the final component keeps its case; a missing directory is still lower case.
  EXPECT_EQ(resolveDosPath(dir.path(), "NEW\\K2AB0105.017", NewNameCase::Keep), dir.path() / "new" / "K2AB0105.017");
}

TEST(DosPathTest, SeparatorsAndDrivesFollowTheDocumentedRules) {
  // Lookups below a directory that does not exist find nothing, so these results follow from the
  // text alone.
  const fs::path cwd = "/nonexistent-km2-cwd";
  struct Case {
    const char* dos;
    fs::path host;
  } cases[] = {
      {"a\\\\b\\", cwd / "a" / "b"},     {"\\srv\\km2\\x.kmr", "/srv/km2/x.kmr"}, {"C:\\KM2\\GAME\\", "/km2/game"},
      {"c:game\\x", cwd / "game" / "x"}, {"/abs/mixed\\sep", "/abs/mixed/sep"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveDosPath(cwd, c.dos), c.host) << c.dos;
}

TEST(DosPathTest, ComponentsAreTheNamesBetweenSeparatorsOfEitherKind) {
  using Parts = std::vector<std::string>;
  // splitComponents knows no drives: "C:game" stays one name, because resolveDosPath removes the
  // drive before it splits.
  const std::pair<const char*, Parts> cases[] = {
      {"", {}},
      {"\\", {}},
      {"km2.cfg", {"km2.cfg"}},
      {"\\srv//km2\\\\OUTBOUND\\", {"srv", "km2", "OUTBOUND"}},
      {"/mnt/a-long-directory-name/OUTBOUND\\K2AB0102.001",
       {"mnt", "a-long-directory-name", "OUTBOUND", "K2AB0102.001"}},
      {"C:game\\x", {"C:game", "x"}},
  };
  for (const auto& [path, parts] : cases) EXPECT_EQ(splitComponents(path), parts) << path;
}

TEST(DosPathTest, TheDirectoryOfAPathKeepsItsSeparator) {
  // The last separator of either kind decides, and it is returned as written, even where a path
  // mixes both.
  const std::pair<const char*, const char*> cases[] = {
      {"ibbs\\castles.net", "ibbs\\"},
      {"/srv/km2/OUTBOUND\\K2AB0102.001", "/srv/km2/OUTBOUND\\"},
      {"/srv/km2/mail/2.msg", "/srv/km2/mail/"},
      {"km2.cfg", "."},
      {"C:km2.cfg", "C:"},
  };
  for (const auto& [path, directory] : cases) EXPECT_EQ(dosDirectoryOf(path), directory) << path;
}

}  // namespace
}  // namespace km2
