#include "tests/support/fault_file_system.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/test_game.h"

namespace km2::testing {
namespace {

const char* const kDir = "/game";

struct Game {
  Game() {
    memory.makeDirectory("ibbs");
    put("old.net", "old");
    put("ibbs/gone.net", "to remove");
    put("moved.net", "to rename");
  }
  void put(std::string_view path, std::string_view bytes) {
    memory.open(path, OpenMode::Output, Share::DenyNone).append(bytes);
  }
  std::string read(std::string_view path) const {
    std::optional<File> file = memory.openIfExists(path, OpenMode::Input, Share::DenyNone);
    return file ? file->readAll() : "<none>";
  }
  mutable MemoryFileSystem memory{kDir};
};

FaultPlan planOf(FaultKind kind, int at, int error = kDiskFull, bool persistent = false) {
  FaultPlan plan;
  plan.kind = kind;
  plan.at = at;
  plan.error = error;
  plan.persistent = persistent;
  return plan;
}

// Many files are synced by one sync of their file system, which keeps the
// names of every directory as well; a few, each by itself.
TEST(FaultFileSystem, SyncingManyFilesAtOnceKeepsEveryFileAndNameThroughAPowerCut) {
  for (const int count : {3, 6}) {
    SCOPED_TRACE(count);
    Game game;
    FaultFileSystem faults(game.memory);
    std::vector<File> files;
    for (int i = 0; i < count; ++i) {
      files.push_back(faults.open("ibbs\\p" + std::to_string(i) + ".net", OpenMode::Output, Share::DenyNone));
      files.back().append("packet");
    }
    const bool everything = syncAll(files);
    files.clear();
    EXPECT_EQ(everything, count > 4);
    faults.cutPower(true);
    for (int i = 0; i < count; ++i) {
      // Without a sync of ibbs, a file made there is gone after a strict cut.
      EXPECT_EQ(game.read("ibbs/p" + std::to_string(i) + ".net"), everything ? "packet" : "<none>") << i;
    }
  }
}

// What counts as an operation: whatever can change a file or a directory.
TEST(FaultFileSystem, CountsEveryCallThatCanChangeAFileOrADirectory) {
  struct Case {
    const char* what;
    std::function<void(FileSystem&)> call;
    int operations;
  } cases[] = {
      {"open creating", [](FileSystem& fs) { fs.open("new.net", OpenMode::Append, Share::DenyNone); }, 1},
      {"open truncating", [](FileSystem& fs) { fs.open("old.net", OpenMode::Output, Share::DenyNone); }, 1},
      {"open of an existing file", [](FileSystem& fs) { fs.open("old.net", OpenMode::Binary, Share::Exclusive); }, 0},
      {"read and size",
       [](FileSystem& fs) {
         const File f = fs.open("old.net", OpenMode::Input, Share::DenyNone);
         f.readAll();
       },
       0},
      {"write, append, truncate, sync",
       [](FileSystem& fs) {
         File f = fs.open("old.net", OpenMode::Binary, Share::DenyNone);
         f.writeAt(0, asBytes("n"));
         f.append("x");
         f.truncate(1);
         f.sync();
       },
       4},
      {"open-if-exists truncating, and of a missing file",
       [](FileSystem& fs) {
         fs.openIfExists("old.net", OpenMode::Output, Share::DenyNone);
         fs.openIfExists("none.net", OpenMode::Output, Share::DenyNone);
       },
       1},
      {"rename, remove",
       [](FileSystem& fs) {
         fs.rename("moved.net", "ibbs\\moved.net");
         fs.remove("ibbs\\gone.net");
       },
       2},
      {"remove-if-exists of a missing file", [](FileSystem& fs) { fs.removeIfExists("none.net"); }, 0},
      {"directory made, and one that exists",
       [](FileSystem& fs) {
         fs.makeDirectory("maps");
         fs.makeDirectory("ibbs");
       },
       1},
      {"directory synced", [](FileSystem& fs) { fs.syncDirectory("ibbs"); }, 1},
      {"whole file replaced", [](FileSystem& fs) { fs.replaceFile("old.net", "new"); }, 1},
      {"whole new file", [](FileSystem& fs) { fs.replaceFile("new.net", "new"); }, 2},
      {"lookups and listings",
       [](FileSystem& fs) {
         fs.exists("old.net");
         fs.isDirectory("ibbs");
         fs.listDirectory(".");
         fs.resolve("x.net");
       },
       0},
  };
  for (const Case& c : cases) {
    Game game;
    FaultFileSystem faults(game.memory);
    c.call(faults);
    EXPECT_EQ(faults.operations(), c.operations) << c.what;
  }
}

// A script of four operations: create, write, rename, remove.
void script(FileSystem& fs) {
  fs.open("new.net", OpenMode::Output, Share::DenyNone).append("made");
  fs.rename("moved.net", "renamed.net");
  fs.remove("ibbs\\gone.net");
}

TEST(FaultFileSystem, AnErrorOnceFailsThatOperationAloneAndChangesNothing) {
  for (int at = 1; at <= 4; ++at) {
    Game game;
    FaultFileSystem faults(game.memory, planOf(FaultKind::Fail, at));
    EXPECT_EQ(errorOf([&] { script(faults); }), kDiskFull) << at;
    EXPECT_TRUE(faults.faulted());
    EXPECT_EQ(game.read("new.net"), at == 1 ? "<none>" : at == 2 ? "" : "made") << at;
    EXPECT_EQ(game.memory.exists("renamed.net"), at > 3) << at;
    faults.open("later.net", OpenMode::Output, Share::DenyNone).append("past the fault");
    EXPECT_EQ(game.read("later.net"), "past the fault");
  }
}

TEST(FaultFileSystem, APersistentErrorKeepsTheFileUnwritableUntilMended) {
  Game game;
  FaultPlan plan = planOf(FaultKind::Fail, 2, kPathFileAccess, true);
  {
    FaultFileSystem faults(game.memory, plan);
    File made = faults.open("new.net", OpenMode::Output, Share::DenyNone);
    EXPECT_EQ(errorOf([&] { made.append("made"); }), kPathFileAccess);
    EXPECT_EQ(errorOf([&] { made.append("again"); }), kPathFileAccess);
    made.close();
    plan.unwritable = faults.unwritable();
  }
  EXPECT_EQ(plan.unwritable, std::set<std::string>{"/game/new.net"});
  // The next run: read as it stands, never written, whatever the mode.
  plan.kind = FaultKind::None;
  FaultFileSystem next(game.memory, plan);
  EXPECT_EQ(next.readWholeFile("NEW.NET"), "");
  for (const auto& [mode, share] : {std::pair{OpenMode::Binary, Share::DenyNone},
                                    {OpenMode::Append, Share::DenyNone},
                                    {OpenMode::Input, Share::DenyWrite},
                                    {OpenMode::Output, Share::DenyNone}}) {
    EXPECT_EQ(errorOf([&] { next.open("new.net", mode, share); }), kPathFileAccess);
  }
  EXPECT_EQ(errorOf([&] { next.replaceFile("new.net", "x"); }), kPathFileAccess);
  EXPECT_EQ(errorOf([&] { next.rename("new.net", "other.net"); }), kPathFileAccess);
  next.open("other.net", OpenMode::Output, Share::DenyNone).append("fine");
  EXPECT_EQ(game.read("other.net"), "fine");
}

TEST(FaultFileSystem, AKillStopsTheRunBeforeTheOperationAndKeepsEverythingBefore) {
  Game game;
  FaultFileSystem faults(game.memory, planOf(FaultKind::Kill, 3));
  EXPECT_THROW(script(faults), RunKilled);
  EXPECT_EQ(game.read("new.net"), "made");
  EXPECT_TRUE(game.memory.exists("moved.net"));
  // Dead: no later call changes anything, nor what a destructor writes while the run unwinds.
  EXPECT_THROW(faults.remove("old.net"), RunKilled);
  File log = faults.open("old.net", OpenMode::Append, Share::DenyNone);
  struct WritesWhenDestroyed {
    File& file;
    ~WritesWhenDestroyed() { file.append(" at exit"); }
  };
  EXPECT_THROW(
      {
        WritesWhenDestroyed writer{log};
        throw RunKilled{};
      },
      RunKilled);
  EXPECT_EQ(game.read("old.net"), "old");
}

// Everything the power cut may lose: an unsynced write to an old file, a
// write after a sync, a new file never synced, a rename, a removal, a
// replaced file and a new directory with a file, none of their directories
// synced; then the same once each directory is synced.
void runBeforeTheCut(FileSystem& fs, bool syncDirectories) {
  fs.open("old.net", OpenMode::Binary, Share::DenyNone).append(" and more");
  File synced = fs.open("synced.net", OpenMode::Output, Share::DenyNone);
  synced.append("synced");
  synced.sync();
  synced.append(" and not");
  synced.close();
  fs.open("never.net", OpenMode::Output, Share::DenyNone).append("never synced");
  fs.rename("moved.net", "renamed.net");
  fs.remove("ibbs\\gone.net");
  fs.replaceFile("replaced.net", "whole");
  fs.makeDirectory("maps");
  File inMaps = fs.open("maps\\notices.1", OpenMode::Output, Share::DenyNone);
  inMaps.append("notice");
  inMaps.sync();
  inMaps.close();
  if (syncDirectories) {
    fs.syncDirectory(".");
    fs.syncDirectory("ibbs");
    fs.syncDirectory("maps");
  }
}

TEST(FaultFileSystem, APowerCutDropsEveryUnsyncedWriteAndInStrictModeEveryUnsyncedName) {
  struct Case {
    FaultKind kind;
    bool syncDirectories;
    std::vector<std::pair<std::string, std::string>> left;  // file, content or <none>
  } cases[] = {
      {FaultKind::PowerCut,
       false,
       {{"old.net", "old"},
        {"synced.net", "synced"},
        {"never.net", ""},
        {"moved.net", "<none>"},
        {"renamed.net", "to rename"},
        {"ibbs/gone.net", "<none>"},
        {"replaced.net", "whole"},
        {"maps/notices.1", "notice"}}},
      {FaultKind::PowerCutStrict,
       false,
       {{"old.net", "old"},
        {"synced.net", "<none>"},
        {"never.net", "<none>"},
        {"moved.net", "to rename"},
        {"renamed.net", "<none>"},
        {"ibbs/gone.net", "to remove"},
        {"replaced.net", "<none>"},
        {"maps/notices.1", "<none>"}}},
      {FaultKind::PowerCutStrict,
       true,
       {{"old.net", "old"},
        {"synced.net", "synced"},
        {"never.net", ""},
        {"moved.net", "<none>"},
        {"renamed.net", "to rename"},
        {"ibbs/gone.net", "<none>"},
        {"replaced.net", "whole"},
        {"maps/notices.1", "notice"}}},
  };
  for (const Case& c : cases) {
    Game game;
    FaultFileSystem faults(game.memory);
    runBeforeTheCut(faults, c.syncDirectories);
    faults.cutPower(c.kind == FaultKind::PowerCutStrict);
    for (const auto& [file, content] : c.left) {
      EXPECT_EQ(game.read(file), content) << file << (c.kind == FaultKind::PowerCutStrict ? ", strict" : "")
                                          << (c.syncDirectories ? ", directories synced" : "");
    }
    EXPECT_EQ(game.memory.isDirectory("maps"), c.kind == FaultKind::PowerCut || c.syncDirectories);
  }
}

// The cut at the fault itself: the operation is not made, and nothing of the
// run that was not synced is left.
TEST(FaultFileSystem, APowerCutAtTheFaultStopsTheRunWithTheImageOfThatMoment) {
  Game game;
  FaultFileSystem faults(game.memory, planOf(FaultKind::PowerCut, 3));
  EXPECT_THROW(script(faults), RunKilled);
  EXPECT_EQ(game.read("new.net"), "");
  EXPECT_TRUE(game.memory.exists("moved.net"));
  EXPECT_TRUE(faults.faulted());
}

}  // namespace
}  // namespace km2::testing
