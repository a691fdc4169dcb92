// A game tree moved or copied whole, with km2.cfg's paths mended, finishes
// the run that stopped at its old place in the new one, and writes nothing
// at the old place.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/disk_file_system.h"
#include "platform/errors.h"
#include "tests/support/game_fixture.h"
#include "tests/support/packet_builder.h"
#include "tests/support/test_game.h"
#include "tools/app/startup.h"

namespace km2 {
namespace {

namespace fs = std::filesystem;
namespace pb = packet_builder;

constexpr std::string_view kSent = "12-20-2026";
// The digits 04 and 02 match the block built for it below, from system 4 to system 2. System 2 is
// this game, since its address in the member list equals bbsAddress, so this packet is for it
// while the next one, 04 to 05, has to be passed on.
constexpr std::string_view kApplied = "K2KM0402.001";
constexpr std::string_view kForwarded = "K2KM0405.001";

// The forwarded packet cannot be deleted: the run stops in its commit,
// after the commit list took its name.
class ForwardedPacketKept : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  void removeIfExists(std::string_view dosPath) override {
    // Matched by the end of the path, so other removals of the commit still go through and the
    // stop comes at this one packet.
    if (dosPath.ends_with(kForwarded)) throw DosError(kPathFileAccess, resolve(dosPath), "Permission denied");
    FileSystemWrapper::removeIfExists(dosPath);
  }
};

// km2.cfg naming dir, and with the whole game when configOnly is false.
void writeGame(FileSystem& files, const fs::path& dir, bool configOnly) {
  fixture::GameFixture game;
  ConfigRecord& config = game.configureUnder(dir.string());
  config.leagueTag = "KM";
  config.bbsAddress = "1:2/3";
  // Leaves before state, members and players are set, so a second call on a moved tree mends the
  // configuration without resetting the game.
  if (configOnly) return game.write(files, dir.string());
  game.state.emplace();
  game.members = {
      {1, "Hub BBS", "1:2/1", "-"}, {2, "Our BBS", "1:2/3", "-"}, {4, "Four", "1:2/4", "-"}, {5, "Five", "1:2/5", "-"}};
  game.addPlayer("Brom");
  game.addPlayer("Aelin");
  game.write(files, dir.string());
}

// Relative path to content, with a marker for directories, so that comparing two trees shows a
// file added, lost or altered, and an empty directory too.
std::map<std::string, std::string> treeOf(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    tree[fs::relative(entry.path(), dir).string()] =
        entry.is_regular_file() ? testing::readFile(entry.path()) : "<dir>";
  }
  return tree;
}

int run(const fs::path& dir, bool keepForwarded) {
  // Lends only its console, clock and random numbers; the game's files come from dir. Made anew
  // for each run, so two runs share nothing but what is on the disk.
  testing::TestGame services;
  DiskFileSystem disk(dir);
  ForwardedPacketKept kept(disk);
  // The cast gives both branches one type, as neither class converts to the other.
  FileSystem& files = keepForwarded ? static_cast<FileSystem&>(kept) : disk;
  return runTools("inbound", Platform{files, services.console, services.clock, services.random});
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // Steps on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(MovedGame, AStoppedRunIsFinishedInTheNewPlaceAfterAMoveOrACopy) {
  KM2_NEEDS_DISK();
  for (const bool copy : {false, true}) {
    const testing::TempDir root;
    const fs::path a = root.path() / "a" / "km2";
    const fs::path b = root.path() / "b" / "km2";
    fs::create_directories(a.parent_path());
    // Only the parent is made: the rename below needs b itself absent or empty.
    fs::create_directories(b.parent_path());
    {
      DiskFileSystem disk(root.path());
      writeGame(disk, a, false);
    }
    testing::writeFile(
        a / "in" / kApplied,
        pb::signedPacket(pb::block(kSent, 4, 2, pb::listSection(207, pb::goldRecord("Brom", "Kel", 250)))));
    testing::writeFile(a / "in" / kForwarded,
                       pb::signedPacket(pb::block(kSent, 4, 5, pb::listSection(207, pb::goldRecord("Zed", "Kel", 9)))));
    testing::writeFile(a / "maps" / "notices.1", "");
    // The run has to fail and leave both files behind, or there would be nothing for the second
    // run to finish.
    EXPECT_NE(run(a, true), 0) << copy;
    ASSERT_TRUE(fs::exists(a / "ibbs" / "infile.run")) << copy;
    ASSERT_TRUE(fs::exists(a / "outbound" / "commit.lst")) << copy;
    // The notice of the applied packet is lost, as to a kill before its write.
    testing::writeFile(a / "maps" / "notices.1", "");

    if (copy) {
      fs::copy(a, b, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } else {
      fs::rename(a, b);
    }
    // Taken after the notice is emptied and before the second run, so a later difference can only
    // come from that run.
    const auto left = copy ? treeOf(a) : std::map<std::string, std::string>{};
    {
      DiskFileSystem disk(b);
      writeGame(disk, b, true);
    }
    EXPECT_EQ(run(b, false), 0) << copy;

    // None would mean the lost notice was not written again, two that the gift was reported twice.
    EXPECT_EQ(count(testing::readFile(b / "maps" / "notices.1"), "has sent thee"), 1u) << copy;
    EXPECT_FALSE(fs::exists(b / "in" / kApplied)) << copy;
    EXPECT_FALSE(fs::exists(b / "in" / kForwarded)) << copy;
    EXPECT_FALSE(fs::exists(b / "outbound" / "commit.lst")) << copy;
    EXPECT_EQ(testing::readFile(b / "ibbs" / "infile.run"), "") << copy;
    // The forwarded packet goes out under this system's number, 02, and finishing the run must not
    // make a second one.
    std::size_t packets = 0;
    for (const auto& entry : fs::directory_iterator(b / "outbound"))
      packets += entry.path().filename().string().starts_with("K2KM02");
    EXPECT_EQ(packets, 1u) << copy;
    EXPECT_EQ(std::distance(fs::directory_iterator(b / "mail"), fs::directory_iterator()), 1) << copy;
    if (copy) {
      EXPECT_EQ(treeOf(a), left);
    } else {
      // A run still following a path to the old place could have made the directory again.
      EXPECT_FALSE(fs::exists(a));
    }
  }
}

}  // namespace
}  // namespace km2
