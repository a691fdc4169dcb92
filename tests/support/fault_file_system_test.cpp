/*
 * Checks which operations the fault layer counts and what a failure, a kill or each kind of power
 * cut leaves behind. Each test fills a Game's memory file system directly, wraps it in a
 * FaultFileSystem, runs changes through the wrapper, and then mostly reads the outcome from the
 * memory below it. The order matters: content put in before wrapping counts as synced and uses up
 * no operation numbers. The random cut is judged over many seeds at once, because a single image
 * shows only one of the outcomes allowed.
 */
#include "tests/support/fault_file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "tests/support/test_game.h"

namespace km2::testing {
namespace {

// The directory the memory file system starts in. Host paths such as "/game/new.net" begin with
// it, and the random images list what lies below it.
const char* const kDir = "/game";

// The files every run starts from. They are written straight to the memory file system, so a
// FaultFileSystem made afterwards takes them as synced and a cut brings them back.
struct Game {
  Game() {
    // The directory has to exist before gone.net can be put in it.
    memory.makeDirectory("ibbs");
    put("old.net", "old");
    put("ibbs/gone.net", "to remove");
    put("moved.net", "to rename");
  }
  // Creates the file or empties an old one. The temporary File closes at the end of the statement,
  // so no handle stays open to get in the way of the test.
  void put(std::string_view path, std::string_view bytes) {
    memory.open(path, OpenMode::Output, Share::DenyNone).append(bytes);
  }
  std::string read(std::string_view path) const {
    std::optional<File> file = memory.openIfExists(path, OpenMode::Input, Share::DenyNone);
    return file ? file->readAll() : "<none>";
  }
  // Mutable because the const read has to open files through it.
  mutable MemoryFileSystem memory{kDir};
};

// Leaves the seed at 0 and the unwritable names empty; tests that need them set them on the
// result.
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
  // The counts lie on either side of the point where syncAll changes its way: 3 files are synced
  // one by one, 6 by a single sync of the whole file system.
  for (const int count : {3, 6}) {
    SCOPED_TRACE(count);
    Game game;
    FaultFileSystem faults(game.memory);
    std::vector<File> files;
    for (int i = 0; i < count; ++i) {
      files.push_back(faults.open("ibbs\\p" + std::to_string(i) + ".net", OpenMode::Output, Share::DenyNone));
      files.back().append("packet");
    }
    // True when the whole file system was synced. Only then are the new names in ibbs kept too,
    // since nothing here calls syncDirectory.
    const bool everything = syncAll(files);
    // Closes the handles before the files' contents and names are put back.
    files.clear();
    EXPECT_EQ(everything, count > 4);
    // The strict cut is what tells the two ways apart: with 3 files the contents were synced, but
    // their names were not, so the files are gone.
    faults.cutPower(true);
    for (int i = 0; i < count; ++i) {
      // Without a sync of ibbs, a file made there is gone after a strict cut.
      EXPECT_EQ(game.read("ibbs/p" + std::to_string(i) + ".net"), everything ? "packet" : "<none>") << i;
    }
  }
}

// What counts as an operation: whatever can change a file or a directory.
TEST(FaultFileSystem, CountsEveryCallThatCanChangeAFileOrADirectory) {
  // A call and the number of operations it must add. A call that does several things gives their
  // sum, so replacing a file that does not exist counts 2 where replacing an existing one counts
  // 1.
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
         // Opening an existing file in Binary mode counts nothing, so the four operations are the
         // four calls below.
         File f = fs.open("old.net", OpenMode::Binary, Share::DenyNone);
         f.writeAt(0, asBytes("n"));
         f.append("x");
         f.truncate(1);
         f.sync();
       },
       4},
      {"reserve, and one within the size",
       [](FileSystem& fs) {
         File f = fs.open("old.net", OpenMode::Binary, Share::DenyNone);
         f.reserve(640);
         // Counts although the file is already 640 bytes long: a reserve is counted by the call,
         // not by whether the size changes.
         f.reserve(10);
       },
       2},
      {"open-if-exists truncating, and of a missing file",
       [](FileSystem& fs) {
         // Truncating the existing file is the one operation; the missing file is not created and
         // adds none.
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
         // ibbs is there from the start, so this call changes nothing and is not counted.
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
    // A fresh game for each case, so that no case finds files changed by an earlier one and the
    // count starts at 0.
    Game game;
    FaultFileSystem faults(game.memory);
    c.call(faults);
    EXPECT_EQ(faults.operations(), c.operations) << c.what;
  }
}

// A script of four operations: create, write, rename, remove.
void script(FileSystem& fs) {
  // Operations 1 and 2 in one statement: a fault at 2 leaves the file created but empty. The
  // rename is operation 3 and the removal 4; the tests below choose their fault by these numbers.
  fs.open("new.net", OpenMode::Output, Share::DenyNone).append("made");
  fs.rename("moved.net", "renamed.net");
  fs.remove("ibbs\\gone.net");
}

TEST(FaultFileSystem, AnErrorOnceFailsThatOperationAloneAndChangesNothing) {
  for (int at = 1; at <= 4; ++at) {
    Game game;
    FaultFileSystem faults(game.memory, planOf(FaultKind::Fail, at));
    // The error leaves the script at the failed operation, so the steps after it are not tried.
    EXPECT_EQ(errorOf([&] { script(faults); }), kDiskFull) << at;
    EXPECT_TRUE(faults.faulted());
    // At 1 the file was not created, at 2 it was created but the append failed, and at 3 or 4 both
    // had been done.
    EXPECT_EQ(game.read("new.net"), at == 1 ? "<none>" : at == 2 ? "" : "made") << at;
    // The rename is operation 3, so it has happened only when the fault is at 4.
    EXPECT_EQ(game.memory.exists("renamed.net"), at > 3) << at;
    // The fault is spent after one failure: a create and a write on the same file system now
    // succeed.
    faults.open("later.net", OpenMode::Output, Share::DenyNone).append("past the fault");
    EXPECT_EQ(game.read("later.net"), "past the fault");
  }
}

TEST(FaultFileSystem, APersistentErrorKeepsTheFileUnwritableUntilMended) {
  Game game;
  // Operation 1 creates new.net and operation 2 is the first append, so the fault marks a file
  // that exists and is empty.
  FaultPlan plan = planOf(FaultKind::Fail, 2, kPathFileAccess, true);
  {
    FaultFileSystem faults(game.memory, plan);
    File made = faults.open("new.net", OpenMode::Output, Share::DenyNone);
    EXPECT_EQ(errorOf([&] { made.append("made"); }), kPathFileAccess);
    // Past the chosen operation, this fails because the file's name was remembered as unwritable.
    EXPECT_EQ(errorOf([&] { made.append("again"); }), kPathFileAccess);
    made.close();
    // Copied out here because the accessor returns a reference into the file system, which ends
    // with this block.
    plan.unwritable = faults.unwritable();
  }
  // The name is kept as a lower-case host path, which lets the next run recognise the file however
  // its DOS path is written.
  EXPECT_EQ(plan.unwritable, std::set<std::string>{"/game/new.net"});
  // The next run: read as it stands, never written, whatever the mode.
  plan.kind = FaultKind::None;
  // With no fault of its own planned, this run can fail only through the names handed over.
  FaultFileSystem next(game.memory, plan);
  // A plain read is still allowed, under a name in another case. The file is empty because neither
  // append was made.
  EXPECT_EQ(next.readWholeFile("NEW.NET"), "");
  // Three writing modes, and one reading mode that denies others writing; the open is refused for
  // either reason.
  for (const auto& [mode, share] : {std::pair{OpenMode::Binary, Share::DenyNone},
                                    {OpenMode::Append, Share::DenyNone},
                                    {OpenMode::Input, Share::DenyWrite},
                                    {OpenMode::Output, Share::DenyNone}}) {
    EXPECT_EQ(errorOf([&] { next.open("new.net", mode, share); }), kPathFileAccess);
  }
  EXPECT_EQ(errorOf([&] { next.replaceFile("new.net", "x"); }), kPathFileAccess);
  // A rename is refused for the file it would move, so other.net does not come into being here.
  EXPECT_EQ(errorOf([&] { next.rename("new.net", "other.net"); }), kPathFileAccess);
  // Only the marked file is affected: another name in the same directory can be created and
  // written.
  next.open("other.net", OpenMode::Output, Share::DenyNone).append("fine");
  EXPECT_EQ(game.read("other.net"), "fine");
}

TEST(FaultFileSystem, AKillStopsTheRunBeforeTheOperationAndKeepsEverythingBefore) {
  Game game;
  // Operation 3 is the script's rename, so the create and the append before it must stay.
  FaultFileSystem faults(game.memory, planOf(FaultKind::Kill, 3));
  EXPECT_THROW(script(faults), RunKilled);
  EXPECT_EQ(game.read("new.net"), "made");
  EXPECT_TRUE(game.memory.exists("moved.net"));
  // Dead: no later call changes anything, nor what a destructor writes while the run unwinds.
  EXPECT_THROW(faults.remove("old.net"), RunKilled);
  // Opening an existing file to append is no counted operation, so it gives a handle even though
  // the run is dead.
  File log = faults.open("old.net", OpenMode::Append, Share::DenyNone);
  // Writes from its destructor, as a log might while the stack unwinds. An exception leaving a
  // destructor at that point would end the process, so the fault layer has to drop the write
  // silently instead of throwing again.
  struct WritesWhenDestroyed {
    File& file;
    ~WritesWhenDestroyed() { file.append(" at exit"); }
  };
  // Throws RunKilled by hand to get a real unwinding, during which the writer is destroyed.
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
  // The old file has only its starting content to fall back on, so the cut leaves "old".
  fs.open("old.net", OpenMode::Binary, Share::DenyNone).append(" and more");
  File synced = fs.open("synced.net", OpenMode::Output, Share::DenyNone);
  synced.append("synced");
  // Sets the content a cut goes back to: "synced" stays and the " and not" appended next is lost.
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
  // Syncs the content alone. In a strict cut the file also needs its own name synced in maps, and
  // the name maps synced in the directory above.
  inMaps.sync();
  inMaps.close();
  if (syncDirectories) {
    // Each call keeps only the names directly in that directory: the first the new and renamed
    // files and maps itself, the second the removal of gone.net, the third notices.1.
    fs.syncDirectory(".");
    fs.syncDirectory("ibbs");
    fs.syncDirectory("maps");
  }
}

TEST(FaultFileSystem, APowerCutDropsEveryUnsyncedWriteAndInStrictModeEveryUnsyncedName) {
  // The files expected after one kind of cut. Without directory syncs, synced.net is lost in the
  // strict cut although its content was synced, because its name was not; with them, the strict
  // cut leaves the same files as the plain one.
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
    // The plan holds no fault, so the run goes to its end and is cut afterwards; the kind only
    // chooses between the plain and the strict cut.
    faults.cutPower(c.kind == FaultKind::PowerCutStrict);
    for (const auto& [file, content] : c.left) {
      EXPECT_EQ(game.read(file), content) << file << (c.kind == FaultKind::PowerCutStrict ? ", strict" : "")
                                          << (c.syncDirectories ? ", directories synced" : "");
    }
    // The new directory's name is lost only by a strict cut with no sync of the directory above
    // it.
    EXPECT_EQ(game.memory.isDirectory("maps"), c.kind == FaultKind::PowerCut || c.syncDirectories);
  }
}

// The cut at the fault itself: the operation is not made, and nothing of the
// run that was not synced is left.
TEST(FaultFileSystem, APowerCutAtTheFaultStopsTheRunWithTheImageOfThatMoment) {
  Game game;
  FaultFileSystem faults(game.memory, planOf(FaultKind::PowerCut, 3));
  EXPECT_THROW(script(faults), RunKilled);
  // The created name survives a plain cut, but the append was never synced, so the file is empty.
  EXPECT_EQ(game.read("new.net"), "");
  EXPECT_TRUE(game.memory.exists("moved.net"));
  EXPECT_TRUE(faults.faulted());
}

// The random power cut, looked at over many seeds: the files and
// directories each seed leaves ("<dir>" for a directory).
using Image = std::map<std::string, std::string>;
// Enough seeds for each outcome the checks look for to turn up at least once. The seeds are fixed,
// so a check gives the same result on every run.
constexpr std::uint64_t kSeeds = 64;

// Runs the script to its end on a fresh game, since the plan sets a seed but no fault, then cuts
// the power and lists what is left. Names are relative to the game directory, such as
// "ibbs/gone.net".
Image cutAtRandom(const std::function<void(FileSystem&)>& script, std::uint64_t seed) {
  Game game;
  FaultPlan plan;
  plan.seed = seed;
  FaultFileSystem faults(game.memory, plan);
  script(faults);
  faults.cutPowerAtRandom();
  Image image;
  for (const std::string& name : game.memory.directoriesBelow(kDir)) image[name] = "<dir>";
  for (const std::string& name : game.memory.filesBelow(kDir)) image[name] = game.read(name);
  return image;
}

std::vector<Image> imagesOf(const std::function<void(FileSystem&)>& script) {
  std::vector<Image> images;
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) images.push_back(cutAtRandom(script, seed));
  return images;
}

// A run of whole sectors of one byte: with sectors of 512 bytes, three make 1536. A zero byte
// stands for space that no data reached.
std::string sectors(char byte, std::size_t count) { return std::string(count * kSectorSize, byte); }

std::string fileIn(const Image& image, const std::string& name) {
  const auto found = image.find(name);
  return found == image.end() ? "<none>" : found->second;
}

// Syncs the content but not the name: a random cut may still lose the file until its directory is
// synced.
void writeSynced(FileSystem& fs, std::string_view name, std::string_view bytes) {
  File file = fs.open(name, OpenMode::Output, Share::DenyNone);
  file.append(bytes);
  file.sync();
}

// Three sectors synced, then all three written again and not synced.
void rewriteThreeSectors(FileSystem& fs) {
  writeSynced(fs, "sectors.net", sectors('o', 3));
  fs.syncDirectory(".");
  // Writes over the same 1536 bytes, so the size has a single possible value and only the sectors'
  // contents are drawn.
  fs.open("sectors.net", OpenMode::Binary, Share::DenyNone).writeAt(0, asBytes(sectors('n', 3)));
}

// What sector i of sectors.net holds: 'o' (old), 'n' (new), 't' (a new
// start and an old rest) or '?'.
char sectorKind(const Image& image, std::size_t i) {
  const std::string sector = fileIn(image, "sectors.net").substr(i * kSectorSize, kSectorSize);
  // The length of the leading run of new bytes. With 100 of them and 412 old ones it is 100, which
  // makes 't'; with none it is 0, which makes 'o'.
  const std::size_t newBytes = sector.find_first_not_of('n');
  if (newBytes == std::string::npos) return 'n';
  // Past the new bytes only old ones may follow. An old start with a new rest gives '?', as do
  // zeros.
  if (sector.find_first_not_of('o', newBytes) != std::string::npos) return '?';
  return newBytes == 0 ? 'o' : 't';
}

// One letter for each sector, such as "non" for new, old, new.
std::string sectorKinds(const Image& image) {
  return {sectorKind(image, 0), sectorKind(image, 1), sectorKind(image, 2)};
}

bool anyImage(const std::vector<Image>& images, const std::function<bool(const Image&)>& holds) {
  return std::any_of(images.begin(), images.end(), holds);
}

// Each case runs its script once for every seed. Checks over all images state what no draw may
// break; checks through anyImage show that an outcome can happen.
TEST(FaultFileSystem, ARandomPowerCutKeepsWhatWasSyncedAndDrawsTheRestSectorBySectorAndNameByName) {
  struct Case {
    const char* what;
    std::function<void(FileSystem&)> script;
    std::function<void(const std::vector<Image>&)> check;
  } cases[] = {
      {"synced data and synced names always survive",
       [](FileSystem& fs) {
         writeSynced(fs, "synced.net", sectors('s', 3));
         fs.open("old.net", OpenMode::Binary, Share::DenyNone).writeAt(0, asBytes("new"));
         // Syncs through a second handle what the first one wrote: the sync covers the file's
         // content, whoever wrote it.
         fs.open("old.net", OpenMode::Binary, Share::DenyNone).sync();
         fs.makeDirectory("maps");
         // Keeps the names synced.net and maps; notices.1 is made later in maps and needs the sync
         // of that directory below.
         fs.syncDirectory(".");
         writeSynced(fs, "maps\\notices.1", "notice");
         fs.syncDirectory("maps");
       },
       [](const std::vector<Image>& images) {
         for (const Image& image : images) {
           EXPECT_EQ(fileIn(image, "synced.net"), sectors('s', 3));
           EXPECT_EQ(fileIn(image, "old.net"), "new");
           EXPECT_EQ(fileIn(image, "maps/notices.1"), "notice");
           EXPECT_EQ(fileIn(image, "moved.net"), "to rename");
         }
       }},
      {"each unsynced sector is new or old by itself, in any mix", rewriteThreeSectors,
       [](const std::vector<Image>& images) {
         for (std::size_t i = 0; i < 3; ++i) {
           EXPECT_TRUE(anyImage(images, [i](const Image& image) { return sectorKind(image, i) == 'n'; })) << i;
           EXPECT_TRUE(anyImage(images, [i](const Image& image) { return sectorKind(image, i) == 'o'; })) << i;
         }
         // The two opposite mixes show that the sectors are not kept in the order they were
         // written, from either end.
         EXPECT_TRUE(anyImage(images, [](const Image& image) { return sectorKinds(image) == "non"; }));
         EXPECT_TRUE(anyImage(images, [](const Image& image) { return sectorKinds(image) == "ono"; }));
         for (const Image& image : images) {
           const std::string kinds = sectorKinds(image);
           // Counts the torn sectors: one at most in an image, and its new bytes come first.
           EXPECT_LE(std::count(kinds.begin(), kinds.end(), 't'), 1) << kinds;
           EXPECT_EQ(kinds.find('?'), std::string::npos) << kinds;
         }
       }},
      {"a torn sector, its first bytes new, for some seed", rewriteThreeSectors,
       [](const std::vector<Image>& images) {
         EXPECT_TRUE(
             anyImage(images, [](const Image& image) { return sectorKinds(image).find('t') != std::string::npos; }));
       }},
      {"an unsynced size apart from its data: longer with zeros, shorter, or whole",
       [](FileSystem& fs) {
         writeSynced(fs, "grown.net", sectors('o', 1));
         // The file had two sizes, 512 bytes at its sync and 1536 after this append, and its two
         // new sectors are drawn apart from that size.
         fs.open("grown.net", OpenMode::Append, Share::DenyNone).append(sectors('n', 2));
       },
       [](const std::vector<Image>& images) {
         // In turn: the old size, everything written, and the new size with its last sector never
         // written back. The file's name is not synced, so some images lack it altogether.
         for (const std::string& content : {sectors('o', 1), sectors('o', 1) + sectors('n', 2),
                                            sectors('o', 1) + sectors('n', 1) + sectors('\0', 1)}) {
           EXPECT_TRUE(anyImage(images, [&](const Image& image) { return fileIn(image, "grown.net") == content; }))
               << content.size();
         }
       }},
      {"each unsynced name change survives or not by itself, a rename never both names or neither",
       [](FileSystem& fs) {
         writeSynced(fs, "new.net", "made");
         fs.rename("moved.net", "renamed.net");
         fs.remove("ibbs\\gone.net");
       },
       [](const std::vector<Image>& images) {
         for (const char* name : {"new.net", "renamed.net", "ibbs/gone.net"}) {
           // For gone.net, being present means that its removal was lost.
           EXPECT_TRUE(anyImage(images, [&](const Image& image) { return image.contains(name); })) << name;
           EXPECT_TRUE(anyImage(images, [&](const Image& image) { return !image.contains(name); })) << name;
         }
         // Two truth values that differ mean that exactly one of the names is there.
         for (const Image& image : images) EXPECT_NE(image.contains("moved.net"), image.contains("renamed.net"));
       }},
      {"a name synced over unsynced content: the new name with no, part of or all its content, at a size it had",
       [](FileSystem& fs) {
         fs.open("t.km2tmp", OpenMode::Output, Share::DenyNone).append(sectors('n', 2));
         fs.rename("t.km2tmp", "t.net");
         // Settles the rename but not the content, so t.net is in every image while its data is
         // still drawn.
         fs.syncDirectory(".");
       },
       [](const std::vector<Image>& images) {
         for (const Image& image : images) EXPECT_FALSE(image.contains("t.km2tmp"));
         // The file was 0 and then 1024 bytes long: empty at the first size, and at the second
         // with its first sector, its second, or both on the disk.
         for (const std::string& content : {std::string(), sectors('n', 1) + sectors('\0', 1),
                                            sectors('\0', 1) + sectors('n', 1), sectors('n', 2)}) {
           EXPECT_TRUE(anyImage(images, [&](const Image& image) { return fileIn(image, "t.net") == content; }))
               << content.size();
         }
       }},
      {"a directory whose name is lost takes what it holds, synced or not",
       [](FileSystem& fs) {
         fs.makeDirectory("maps");
         writeSynced(fs, "maps\\notices.1", "notice");
         // Syncs the names inside maps. The name maps itself belongs to the directory above, which
         // is not synced, so it may still be lost.
         fs.syncDirectory("maps");
       },
       [](const std::vector<Image>& images) {
         EXPECT_TRUE(anyImage(images, [](const Image& image) { return !image.contains("maps"); }));
         EXPECT_TRUE(anyImage(images, [](const Image& image) { return fileIn(image, "maps/notices.1") == "notice"; }));
         for (const Image& image : images) EXPECT_EQ(image.contains("maps"), image.contains("maps/notices.1"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(imagesOf(c.script));
  }
}

// Everything at once, so that each draw counts.
void everyKindOfChange(FileSystem& fs) {
  // Comes first because it syncs the game directory; later in the list it would settle the name
  // changes made there and leave less to draw.
  rewriteThreeSectors(fs);
  fs.open("old.net", OpenMode::Append, Share::DenyNone).append(sectors('n', 2));
  fs.rename("moved.net", "ibbs\\moved.net");
  fs.remove("ibbs\\gone.net");
  fs.makeDirectory("maps");
  fs.open("maps\\notices.1", OpenMode::Output, Share::DenyNone).append("notice");
  fs.replaceFile("old.net", "whole", Share::Exclusive, Durability::Rebuilt);
}

TEST(FaultFileSystem, ARandomPowerCutLeavesTheSameImageForTheSameSeed) {
  std::set<Image> distinct;
  for (std::uint64_t seed = 1; seed <= 16; ++seed) {
    const Image image = cutAtRandom(everyKindOfChange, seed);
    // Runs everything again from a fresh game, so the image can depend on nothing but the
    // operations and the seed.
    EXPECT_EQ(cutAtRandom(everyKindOfChange, seed), image) << seed;
    distinct.insert(image);
  }
  // Guards against a seed that has no effect, which would pass the comparison above. Some of the
  // 16 seeds may agree by chance, so not all have to differ.
  EXPECT_GT(distinct.size(), 8U);
}

// A cut at the fault: the run stops there and the image is drawn.
TEST(FaultFileSystem, ARandomPowerCutAtTheFaultStopsTheRun) {
  Game game;
  FaultPlan plan = planOf(FaultKind::PowerCutRandom, 3);
  // A fixed seed, so the same image is drawn each time.
  plan.seed = 7;
  FaultFileSystem faults(game.memory, plan);
  EXPECT_THROW(script(faults), RunKilled);
  EXPECT_TRUE(faults.faulted());
  EXPECT_TRUE(game.read("new.net") == "" || game.read("new.net") == "made" || game.read("new.net") == "<none>");
  // The rename was operation 3 and was not made, so there is no change to draw and the old name
  // stays.
  EXPECT_TRUE(game.memory.exists("moved.net"));
  EXPECT_FALSE(game.memory.exists("renamed.net"));
}

}  // namespace
}  // namespace km2::testing
