// A system restored from its backup of two nights earlier numbers its next
// packets from the counters of that night, under names the others have
// received: what those packets carry arrives all the same, and a packet that
// a mailer sends again still arrives once.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/disk_file_system.h"
#include "tests/support/game_fixture.h"
#include "tests/support/test_game.h"
#include "tools/app/startup.h"

namespace km2 {
namespace {

namespace fs = std::filesystem;

// System 4 sends, system 2 receives.
void writeGame(const fs::path& dir, const std::string& address, const std::string& player) {
  DiskFileSystem disk(dir.parent_path());
  fixture::GameFixture game;
  ConfigRecord& config = game.configureUnder(dir.string());
  config.leagueTag = "KM";
  config.bbsAddress = address;
  game.state.emplace();
  game.members = {{1, "Hub BBS", "1:2/1", "-"}, {2, "Our BBS", "1:2/2", "-"}, {4, "Four", "1:2/4", "-"}};
  game.addPlayer(player);
  game.write(disk, dir.string());
}

int run(const fs::path& dir, std::string_view command, int day) {
  testing::TestGame services;
  services.clock.set(DateTime{2026, 12, day, 22, 0, 0, 0});
  DiskFileSystem disk(dir);
  return runTools(command, Platform{disk, services.console, services.clock, services.random});
}

// The mailer: each packet system 4 left for system 2 goes into its inbound,
// and every message and packet leaves system 4. Those for system 2, by name.
std::map<std::string, std::string> carry(const fs::path& from, const fs::path& to) {
  std::map<std::string, std::string> carried;
  for (const auto& entry : fs::directory_iterator(from / "outbound")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("K2KM")) continue;
    // The hub's packets go elsewhere.
    if (name.starts_with("K2KM0402")) {
      carried[name] = testing::readFile(entry.path());
      fs::copy_file(entry.path(), to / "in" / name);
    }
    fs::remove(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(from / "mail")) fs::remove(entry.path());
  return carried;
}

// A night of system 4: the game queues gold for Brom, OUTBOUND packs it, the
// mailer carries it, INBOUND applies it on system 2.
std::map<std::string, std::string> night(const fs::path& four, const fs::path& two, int day, int gold) {
  testing::writeFile(four / "gold.net", "Brom\r\nKel\r\n " + std::to_string(gold) + " \r\n 2 \r\n");
  EXPECT_EQ(run(four, "outbound", day), 0);
  const std::map<std::string, std::string> carried = carry(four, two);
  EXPECT_EQ(run(two, "inbound", day), 0);
  return carried;
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Restore, PacketsUnderNamesUsedBeforeTheRestoreArriveAndAResendStaysADuplicate) {
  KM2_NEEDS_DISK();
  const testing::TempDir root;
  const fs::path four = root.path() / "four", two = root.path() / "two", backup = root.path() / "backup";
  writeGame(four, "1:2/4", "Kel");
  writeGame(two, "1:2/2", "Brom");

  night(four, two, 19, 100);
  fs::copy(four, backup, fs::copy_options::recursive);
  const std::map<std::string, std::string> second = night(four, two, 20, 200);
  night(four, two, 21, 300);
  fs::remove_all(four);
  fs::copy(backup, four, fs::copy_options::recursive);
  const std::map<std::string, std::string> restored = night(four, two, 22, 400);

  ASSERT_EQ(restored.size(), 1u);
  ASSERT_TRUE(second.contains(restored.begin()->first)) << "the restore reuses a name";
  const std::string name = restored.begin()->first;
  const std::string log = testing::readFile(two / "kmtools.log");
  EXPECT_EQ(count(log, "> " + name + " was received before with other contents - taken as a new packet"), 1u) << log;
  const std::string notices = testing::readFile(two / "maps" / "notices.1");
  EXPECT_EQ(count(notices, "has sent thee"), 4u) << "the gold of every night arrives once";

  // The mailer sends the packet of the second night again.
  testing::writeFile(two / "in" / name, second.at(name));
  EXPECT_EQ(run(two, "inbound", 22), 0);
  EXPECT_EQ(count(testing::readFile(two / "maps" / "notices.1"), "has sent thee"), 4u);
  EXPECT_EQ(count(testing::readFile(two / "kmtools.log"), "# *** Duplicate packet detected"), 1u);
}

}  // namespace
}  // namespace km2
