// What the memory file system does between processes: the game on another
// node is another MemoryFileSystem on the same store. The cases it shares
// with the disk run on both through the test game (InMemory.FileSystemTest).
#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace km2 {
namespace {

const std::filesystem::path kGame = "/game";

struct TwoNodes {
  TwoNodes() { other.open("gold.net", OpenMode::Output, Share::DenyNone).append("data"); }

  // This node waits one "second" at a time; in the first the other does what
  // it has to and lets go of its file.
  MemoryFileSystem here{kGame, [this](const std::string& path) { notices.push_back(path); },
                        [this] {
                          ++seconds;
                          if (whileHeld) whileHeld();
                          held.reset();
                        }};
  MemoryFileSystem other{here.store(), kGame};
  std::optional<File> held;
  std::function<void()> whileHeld;
  std::vector<std::string> notices;
  int seconds = 0;
};

TEST(MemoryFileSystemTest, ALockOfAnotherNodeIsWaitedForAndToldOnce) {
  struct Case {
    const char* what;
    Share otherShare;
    Share ourShare;
    bool waits;
  } cases[] = {
      {"their write lock, our shared read", Share::Exclusive, Share::DenyNone, true},
      {"their read lock, our shared read", Share::DenyNone, Share::DenyNone, false},
      {"their read lock, our write lock", Share::DenyNone, Share::Exclusive, true},
  };
  for (const Case& c : cases) {
    TwoNodes nodes;
    nodes.held = nodes.other.open("GOLD.NET", OpenMode::Binary, c.otherShare);
    EXPECT_EQ(nodes.here.readWholeFile("gold.net", c.ourShare), "data") << c.what;
    EXPECT_EQ(nodes.seconds, c.waits ? 1 : 0) << c.what;
    EXPECT_EQ(nodes.notices, c.waits ? std::vector<std::string>{"/game/gold.net"} : std::vector<std::string>{})
        << c.what;
  }
}

TEST(MemoryFileSystemTest, AWaitingOpenFindsWhatTheLockHolderLeftBehind) {
  TwoNodes replaced;
  replaced.held = replaced.other.open("gold.net", OpenMode::Binary, Share::Exclusive);
  replaced.whileHeld = [&] {
    replaced.other.open("gold.new", OpenMode::Output, Share::DenyNone).append("new");
    replaced.other.rename("gold.new", "gold.net");
  };
  EXPECT_EQ(replaced.here.readWholeFile("gold.net"), "new");
  EXPECT_EQ(replaced.seconds, 1);

  TwoNodes removed;
  removed.held = removed.other.open("gold.net", OpenMode::Binary, Share::Exclusive);
  removed.whileHeld = [&] { removed.other.remove("gold.net"); };
  try {
    removed.here.open("gold.net", OpenMode::Input, Share::DenyNone);
    ADD_FAILURE() << "opened a removed file";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), kFileNotFound);
  }
}

TEST(MemoryFileSystemTest, ACopiedStoreIsADirectoryOfItsOwn) {
  TwoNodes nodes;
  MemoryFileSystem copy{nodes.here.store()->copy(), kGame};
  copy.open("gold.net", OpenMode::Append, Share::DenyNone).append("+");
  copy.makeDirectory("ibbs");
  EXPECT_EQ(copy.readWholeFile("gold.net"), "data+");
  EXPECT_EQ(nodes.here.readWholeFile("gold.net"), "data");
  EXPECT_FALSE(nodes.here.isDirectory("ibbs"));
  EXPECT_EQ(copy.filesBelow("/"), std::vector<std::string>{"game/gold.net"});
  EXPECT_EQ(copy.directoriesBelow("/game"), std::vector<std::string>{"ibbs"});
}

}  // namespace
}  // namespace km2
