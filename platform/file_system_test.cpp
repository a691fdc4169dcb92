#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <set>

#include "platform/disk_file_system.h"
#include "platform/errors.h"
#include "platform/slot_file.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {
namespace fs = std::filesystem;

using testing::errorOf;

void sleepMs(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

TEST(FileSystemTest, MissingFilesAndDirectoriesHaveTheirErrorNumbers) {
  testing::TestGame game;
  EXPECT_EQ(errorOf([&] { game.fs.open("nothing.kmr", OpenMode::Input, Share::DenyNone); }), kFileNotFound);
  EXPECT_EQ(errorOf([&] { game.fs.open("nodir\\x.kmr", OpenMode::Output, Share::DenyNone); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { game.fs.remove("nothing.kmr"); }), kFileNotFound);
  EXPECT_FALSE(game.fs.openIfExists("nothing.kmr", OpenMode::Binary, Share::DenyNone).has_value());
  EXPECT_FALSE(game.exists("nothing.kmr"));  // open-if-exists creates nothing
}

TEST(FileSystemTest, OpenModesCreateTruncateAndAppend) {
  testing::TestGame game;
  game.fs.open("A.NET", OpenMode::Append, Share::Exclusive).append("one");
  game.fs.open("a.net", OpenMode::Append, Share::Exclusive).append("two");
  EXPECT_EQ(game.read("a.net"), "onetwo");
  {
    File f = game.fs.open("a.net", OpenMode::Binary, Share::DenyNone);
    f.writeAt(1, asBytes("XY"));
  }
  EXPECT_EQ(game.read("a.net"), "oXYtwo");
  game.fs.open("A.Net", OpenMode::Output, Share::DenyWrite).append("new");
  EXPECT_EQ(game.read("a.net"), "new");
}

// Two processes, as two nodes writing kmtools.log at once: each appends its
// numbered lines through its own shared open while the other does the same.
TEST(FileSystemTest, TwoProcessesAppendingAtOnceKeepEveryLine) {
  KM2_NEEDS_DISK();
  constexpr int kLines = 30000;
  testing::TempDir dir;
  auto lineOf = [](char writer, int i) { return std::string(1, writer) + std::to_string(100000 + i) + "\r\n"; };
  auto appendLines = [&](File& log, char writer) {
    for (int i = 0; i < kLines; ++i) log.append(lineOf(writer, i));
  };

  // The child tells when its file is open; both start at once from there.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    DiskFileSystem fs(dir.path());
    File log = fs.open("kmtools.log", OpenMode::Append, Share::DenyNone);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    appendLines(log, 'B');
    _exit(0);
  }
  close(ready[1]);
  {
    DiskFileSystem fs(dir.path());
    File log = fs.open("kmtools.log", OpenMode::Append, Share::DenyNone);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    appendLines(log, 'A');
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string content = testing::readFile(dir.path() / "kmtools.log");
  std::set<std::string> written;
  for (std::size_t pos = 0; pos < content.size();) {
    const std::size_t end = std::min(content.find('\n', pos), content.size() - 1);
    written.insert(content.substr(pos, end + 1 - pos));
    pos = end + 1;
  }
  std::size_t lost = 0;
  std::string firstLost;
  for (char writer : {'A', 'B'}) {
    for (int i = 0; i < kLines; ++i) {
      if (written.contains(lineOf(writer, i))) continue;
      if (lost++ == 0) firstLost = lineOf(writer, i);
    }
  }
  EXPECT_EQ(lost, 0u) << "first lost: " << firstLost;
  EXPECT_EQ(content.size(), 2 * kLines * lineOf('A', 0).size());
}

TEST(FileSystemTest, ReplaceFileLeavesNoTemporaryFileBehind) {
  testing::TestGame game;
  game.write("VERSIONS.NET", "old content");
  game.fs.replaceFile("versions.net", "new");
  EXPECT_EQ(game.read("VERSIONS.NET"), "new");
  EXPECT_EQ(game.fs.listDirectory(""), std::vector<std::string>{"VERSIONS.NET"});
}

struct stat linkStat(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}
mode_t modeOf(const fs::path& path) { return linkStat(path).st_mode & 07777; }

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void replaceBothWays(FileSystem& files, std::string_view dosPath, bool rewrite, const std::string& content) {
  if (rewrite) {
    files.rewriteFile(dosPath, [&](const File&) { return content; });
  } else {
    files.replaceFile(dosPath, content);
  }
}

// The mode the sysop gave a file is what lets the game, run by another user
// of the group, write it: a rewrite must not take it back to the default.
TEST(FileSystemTest, AWholeFileRewriteKeepsTheModeOfTheFile) {
  KM2_NEEDS_DISK();
  for (const bool rewrite : {false, true}) {
    for (const mode_t mode : {0666, 0660, 0640, 0600, 0604}) {
      SCOPED_TRACE(std::string(rewrite ? "rewriteFile " : "replaceFile ") + std::to_string(mode));
      testing::TempDir dir;
      testing::writeFile(dir.path() / "gamedata.kmr", "old");
      ASSERT_EQ(::chmod((dir.path() / "gamedata.kmr").c_str(), mode), 0);
      DiskFileSystem files(dir.path());
      replaceBothWays(files, "GAMEDATA.KMR", rewrite, "new");
      EXPECT_EQ(testing::readFile(dir.path() / "gamedata.kmr"), "new");
      EXPECT_EQ(modeOf(dir.path() / "gamedata.kmr"), mode);
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"gamedata.kmr"});
    }
  }
  // A file that was not there gets what any new file gets.
  testing::TempDir dir;
  DiskFileSystem files(dir.path());
  files.replaceFile("king.kmr", "new");
  EXPECT_EQ(modeOf(dir.path() / "king.kmr"), 0664 & ~currentUmask());
}

// The rankings are often linked into a bulletin directory, beside the link
// or elsewhere, possibly through a second link, or before the first ranking
// exists: the links stay, and the file they lead to gets the new content.
TEST(FileSystemTest, AWholeFileRewriteThroughASymbolicLinkReplacesTheFileItLeadsTo) {
  KM2_NEEDS_DISK();
  struct Case {
    const char* what;
    bool absolute;
    bool throughSecondLink;
    bool targetExists;
  };
  for (const Case& c : {Case{"relative link", false, false, true}, Case{"absolute link", true, false, true},
                        Case{"link to a link", false, true, true}, Case{"link to no file yet", false, false, false}}) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path game = dir.path() / "game";
    const fs::path bulletins = dir.path() / "bulletins";
    fs::create_directories(game);
    fs::create_directories(bulletins);
    if (c.targetExists) {
      testing::writeFile(bulletins / "xp.net", "old ranking");
      ASSERT_EQ(::chmod((bulletins / "xp.net").c_str(), 0644), 0);
    }
    const fs::path target = c.absolute ? bulletins / "xp.net" : fs::path("../bulletins/xp.net");
    if (c.throughSecondLink) {
      fs::create_symlink("xp.net", bulletins / "latest.net");
      fs::create_symlink("../bulletins/latest.net", game / "xp.net");
    } else {
      fs::create_symlink(target, game / "xp.net");
    }

    DiskFileSystem files(game);
    files.replaceFile("XP.NET", "new ranking");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(game / "xp.net")));
    EXPECT_EQ(testing::readFile(bulletins / "xp.net"), "new ranking");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(bulletins / "xp.net")));
    if (c.targetExists) {
      EXPECT_EQ(modeOf(bulletins / "xp.net"), 0644u);
    }
    const std::vector<std::string> inBulletins =
        c.throughSecondLink ? std::vector<std::string>{"latest.net", "xp.net"} : std::vector<std::string>{"xp.net"};
    EXPECT_EQ(namesIn(game), std::vector<std::string>{"xp.net"});
    EXPECT_EQ(namesIn(bulletins), inBulletins);
  }
}

constexpr uid_t kGameOwner = 64001;
constexpr gid_t kGameGroup = 64002;
constexpr uid_t kOtherUser = 64003;
constexpr gid_t kOtherUsersGroup = 64004;

TEST(FileSystemTest, AWholeFileRewriteKeepsTheOwnerAndTheGroupOfTheFile) {
  KM2_NEEDS_DISK();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewriteFile" : "replaceFile");
    testing::TempDir dir;
    const fs::path path = dir.path() / "ibbs" / "castles.net";
    testing::writeFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), kGameOwner, kGameGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    DiskFileSystem files(dir.path());
    replaceBothWays(files, "IBBS\\CASTLES.NET", rewrite, "new");
    const struct stat st = linkStat(path);
    EXPECT_EQ(st.st_uid, kGameOwner);
    EXPECT_EQ(st.st_gid, kGameGroup);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(testing::readFile(path), "new");
  }
}

// A run by another user than the file's owner cannot give the new file to
// that owner. It keeps the group where its user belongs to it, and the mode
// always, so that the game can still write the file; and the run goes on.
TEST(FileSystemTest, ARunByAnotherUserKeepsTheGroupWhereItMayAndTheModeAlways) {
  KM2_NEEDS_DISK();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
  struct Case {
    const char* what;
    bool inTheGameGroup;
    mode_t mode;
    gid_t expectedGroup;
  };
  for (const Case& c : {Case{"a member of the file's group", true, 0664, kGameGroup},
                        Case{"outside the group, the file writable by all", false, 0666, kOtherUsersGroup}}) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const fs::path path = dir.path() / "gamedata.kmr";
    testing::writeFile(path, "old");
    ASSERT_EQ(::chown(path.c_str(), kGameOwner, kGameGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const gid_t groups[] = {kGameGroup};
      if (setgroups(c.inTheGameGroup ? 1 : 0, groups) != 0 || setgid(kOtherUsersGroup) != 0 ||
          setuid(kOtherUser) != 0) {
        _exit(100);
      }
      try {
        DiskFileSystem files(dir.path());
        files.replaceFile("gamedata.kmr", "new");
      } catch (const DosError& e) {
        _exit(e.code());
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const struct stat st = linkStat(path);
    EXPECT_EQ(testing::readFile(path), "new");
    EXPECT_EQ(st.st_uid, kOtherUser);
    EXPECT_EQ(st.st_gid, c.expectedGroup);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

TEST(FileSystemTest, ReserveMakesTheFileThatLongAndKeepsWhatItHolds) {
  testing::TestGame game;
  game.write("net.plr", "abc");
  {
    File file = game.fs.open("net.plr", OpenMode::Binary, Share::DenyNone);
    file.reserve(10);
    EXPECT_EQ(file.size(), 10u);
    file.reserve(4);
    EXPECT_EQ(file.size(), 10u) << "a reservation never shortens a file";
    File made = game.fs.open("made.plr", OpenMode::Binary, Share::DenyNone);
    made.reserve(640000);
    made.reserve(0);
  }
  EXPECT_EQ(game.read("net.plr"), std::string("abc") + std::string(7, '\0'));
  EXPECT_EQ(game.read("made.plr"), std::string(640000, '\0'));
  // On the disk the blocks are taken now: a file made by extending it alone
  // would hold none, and a full disk would only show in later writes.
  if (game.onDisk()) {
    EXPECT_GE(linkStat(game.path("made.plr")).st_blocks * 512, 640000);
  }
}

// A limit on the size of files is refused by the system as a full disk is.
TEST(FileSystemTest, AReservationTheDiskCannotHoldIsError61AndLeavesTheFileAsItWas) {
  KM2_NEEDS_DISK();
  testing::TempDir dir;
  testing::writeFile(dir.path() / "net.plr", "abc");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit { 100000, 100000 };
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    try {
      DiskFileSystem files(dir.path());
      files.open("net.plr", OpenMode::Binary, Share::DenyNone).reserve(640000);
    } catch (const DosError& e) {
      _exit(e.code());
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDiskFull);
  EXPECT_EQ(testing::readFile(dir.path() / "net.plr"), "abc");
}

// Sync asks nothing of the memory files and fsyncs on the disk; either way a
// directory that is missing or a plain file is no directory to sync.
TEST(FileSystemTest, FilesAndDirectoriesAreSyncedAndAMissingDirectoryIsError76) {
  testing::TestGame game;
  game.makeDirectories("ibbs");
  File file = game.fs.open("IBBS\\CASTLES.NET", OpenMode::Output, Share::Exclusive);
  file.append("slots");
  file.sync();
  file.close();
  game.fs.syncDirectory("IBBS\\");
  game.fs.syncDirectory(".");
  EXPECT_EQ(game.read("ibbs/castles.net"), "slots");
  EXPECT_EQ(errorOf([&] { game.fs.syncDirectory("maps"); }), kPathNotFound);
  EXPECT_EQ(errorOf([&] { game.fs.syncDirectory("ibbs\\castles.net"); }), kPathNotFound);
}

// A file renamed away from its writers gains no more writes once none of
// them holds it open.
TEST(FileSystemTest, AFileIsKnownUnopenedOnlyOnceNoOpenOfItIsLeft) {
  testing::TestGame game;
  game.write("gold.net", "x");
  EXPECT_FALSE(game.fs.mayBeOpen("GOLD.NET"));
  {
    File writer = game.fs.open("gold.net", OpenMode::Append, Share::DenyNone);
    game.fs.rename("gold.net", "gold.out");
    EXPECT_TRUE(game.fs.mayBeOpen("gold.out"));
  }
  {
    const File reader = game.fs.open("gold.out", OpenMode::Input, Share::DenyWrite);
    EXPECT_TRUE(game.fs.mayBeOpen("gold.out"));
  }
  EXPECT_FALSE(game.fs.mayBeOpen("gold.out"));
  EXPECT_FALSE(game.fs.mayBeOpen("nothing.net"));
}

TEST(FileSystemTest, ReplaceFileNamesANewFileInTheCaseAsked) {
  testing::TestGame game;
  game.fs.replaceFile("League.html", "kept", Share::Exclusive, Durability::Synced, NewNameCase::Keep);
  game.fs.replaceFile("Ranks.html", "lowered");
  game.fs.replaceFile("LEAGUE.HTML", "again", Share::Exclusive, Durability::Synced, NewNameCase::Keep);
  EXPECT_EQ(game.fs.listDirectory(""), (std::vector<std::string>{"League.html", "ranks.html"}));
  EXPECT_EQ(game.read("League.html"), "again");
}

// A decorator that changes one call and forwards the rest: what it does not
// override must behave as the file system below, a whole-file rewrite and
// its locks included.
TEST(FileSystemWrapperTest, ADecoratorChangesOnlyWhatItOverrides) {
  testing::TestGame game;
  struct RenameCounter : FileSystemWrapper {
    using FileSystemWrapper::FileSystemWrapper;
    void rename(std::string_view from, std::string_view to) override {
      ++renames;
      FileSystemWrapper::rename(from, to);
    }
    int renames = 0;
  } wrapper(game.fs);

  game.write("ibbs/castles.net", "old");
  wrapper.rewriteFile("IBBS\\CASTLES.NET", [](const File& old) { return old.readAll() + " and new"; });
  EXPECT_EQ(game.read("ibbs/castles.net"), "old and new");
  EXPECT_EQ(game.files("ibbs"), std::vector<std::string>{"castles.net"});
  wrapper.rename("ibbs\\castles.net", "ibbs\\moved.net");
  EXPECT_EQ(wrapper.renames, 1);
  EXPECT_TRUE(wrapper.exists("IBBS\\MOVED.NET"));
  EXPECT_EQ(wrapper.listDirectory("ibbs"), std::vector<std::string>{"moved.net"});

  File held = wrapper.open("ibbs\\moved.net", OpenMode::Binary, Share::Exclusive);
  EXPECT_EQ(errorOf([&] { game.fs.open("ibbs\\moved.net", OpenMode::Input, Share::DenyNone); }), kFileLocked);
  held.close();
  EXPECT_EQ(wrapper.readWholeFile("ibbs\\moved.net"), "old and new");
}

// A name that anything holds, in any case, is never taken: another
// program's file stays, and so does the file that was to be renamed.
TEST(FileSystemTest, ARenameThatNeverReplacesLeavesATakenNameAlone) {
  testing::TestGame game;
  game.write("mail/k2.km2tmp", "ours");
  game.write("mail/2.MSG", "theirs");
  game.makeDirectories("mail/3.msg");
  for (const char* taken : {"mail\\2.MSG", "MAIL\\2.msg", "mail\\3.msg"}) {
    EXPECT_FALSE(game.fs.renameNoReplace("mail\\k2.km2tmp", taken)) << taken;
  }
  EXPECT_EQ(game.read("mail/2.MSG"), "theirs");
  EXPECT_EQ(game.read("mail/k2.km2tmp"), "ours");
  EXPECT_TRUE(game.fs.renameNoReplace("MAIL\\K2.KM2TMP", "mail\\4.msg"));
  EXPECT_EQ(game.files("mail"), (std::vector<std::string>{"2.MSG", "4.msg"}));
  EXPECT_EQ(game.read("mail/4.msg"), "ours");
  EXPECT_EQ(errorOf([&] { game.fs.renameNoReplace("mail\\k2.km2tmp", "mail\\5.msg"); }), kFileNotFound);
}

// The directories whose changes of names this process is told of, as the
// kernel shows them: a line for each watch in the descriptors' fdinfo.
int watchedDirectories() {
  int watches = 0;
  for (const fs::directory_entry& descriptor : fs::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(descriptor.path());
    for (std::string line; std::getline(info, line);) watches += line.starts_with("inotify wd:") ? 1 : 0;
  }
  return watches;
}

// Misses enough names in the game directory that its names are kept in
// memory from then on, as they are for a directory that is listed often.
void missNamesUntilWatched(testing::TestGame& game) {
  for (int n = 0; n < 64; ++n) EXPECT_FALSE(game.fs.exists("missing." + std::to_string(n)));
  ASSERT_EQ(watchedDirectories(), 1);
}

// Whether the names of a directory are listed for each lookup or kept in
// memory, what other programs make, rename and remove there after a lookup
// is still found.
TEST(FileSystemTest, NamesThatOthersChangeAfterALookupAreSeen) {
  KM2_NEEDS_DISK();
  for (const bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "names kept in memory" : "names listed");
    testing::TestGame game;
    if (watched) missNamesUntilWatched(game);
    game.fs.open("mine.net", OpenMode::Append, Share::DenyNone).append("a");
    game.write("OTHER.NET", "theirs");
    game.fs.open("other.net", OpenMode::Append, Share::DenyNone).append("+");
    EXPECT_EQ(game.read("OTHER.NET"), "theirs+");
    EXPECT_FALSE(game.exists("other.net"));
    fs::rename(game.path("OTHER.NET"), game.path("Moved.Net"));
    EXPECT_EQ(game.fs.readWholeFile("moved.net"), "theirs+");
    EXPECT_FALSE(game.fs.exists("other.net"));
    fs::remove(game.path("Moved.Net"));
    EXPECT_FALSE(game.fs.exists("MOVED.NET"));
    game.write("MOVED.NET", "again");
    EXPECT_EQ(game.fs.readWholeFile("moved.net"), "again");
    EXPECT_EQ(watchedDirectories(), watched ? 1 : 0);
  }
}

// A name known from before another program renamed or removed the file: a
// writing open finds the file as it is now.
TEST(FileSystemTest, AWritingOpenOfANameOthersChangedReachesTheFileAsItIsNow) {
  KM2_NEEDS_DISK();
  for (const bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "names kept in memory" : "names listed");
    testing::TestGame game;
    if (watched) missNamesUntilWatched(game);
    game.fs.open("mine.net", OpenMode::Append, Share::DenyNone).append("a");
    fs::rename(game.path("mine.net"), game.path("MINE.NET"));
    game.fs.open("mine.net", OpenMode::Append, Share::DenyNone).append("b");
    EXPECT_EQ(game.read("MINE.NET"), "ab");
    EXPECT_FALSE(game.exists("mine.net"));
    fs::remove(game.path("MINE.NET"));
    game.fs.open("MINE.NET", OpenMode::Binary, Share::Exclusive).append("c");
    EXPECT_EQ(game.read("mine.net"), "c");
    EXPECT_FALSE(game.exists("MINE.NET"));
    EXPECT_EQ(watchedDirectories(), watched ? 1 : 0);
  }
}

// Of names that differ only in case, a lookup in a third spelling takes the
// same one whether the directory is listed or its names are kept in memory.
TEST(FileSystemTest, OfNamesThatDifferOnlyInCaseALookupTakesTheLeastEitherWay) {
  KM2_NEEDS_DISK();
  testing::TestGame game;
  const std::vector<std::string> letters = {"a", "b", "c", "d", "e", "f", "g", "h"};
  for (const std::string& l : letters) {
    game.write("Twin" + l + ".net", "mixed");
    game.write("TWIN" + toUpperAscii(l) + ".NET", "upper");
  }
  for (const bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "names kept in memory" : "names listed");
    if (watched) missNamesUntilWatched(game);
    for (const std::string& l : letters) EXPECT_EQ(game.fs.readWholeFile("tWIN" + l + ".Net"), "upper") << l;
  }
}

// A file held open is told from the one its name leads to now: the same after
// writes and a truncation, another once a file was renamed over it, none once
// it was removed or a directory took its name.
TEST(FileSystemTest, AnOpenFileIsToldFromTheFileItsNameNamesNow) {
  testing::TestGame game;
  game.write("Players.Kmr", "record");
  File held = game.fs.open("players.kmr", OpenMode::Binary, Share::DenyNone);
  ASSERT_TRUE(held.identity().has_value());
  EXPECT_EQ(game.fs.identityOf("PLAYERS.KMR"), held.identity());
  held.truncate(2);
  game.fs.open("players.kmr", OpenMode::Append, Share::DenyNone).append("more");
  EXPECT_EQ(game.fs.identityOf("players.kmr"), held.identity());
  game.write("other.kmr", "other");
  EXPECT_NE(game.fs.identityOf("other.kmr"), held.identity());

  game.write("players.new", "restored");
  game.fs.rename("players.new", "players.kmr");
  ASSERT_TRUE(game.fs.identityOf("players.kmr").has_value());
  EXPECT_NE(game.fs.identityOf("players.kmr"), held.identity());
  const std::optional<FileIdentity> other = game.fs.identityOf("other.kmr");
  game.fs.replaceFile("other.kmr", "rewritten");
  EXPECT_NE(game.fs.identityOf("other.kmr"), other);

  game.fs.remove("players.kmr");
  EXPECT_EQ(game.fs.identityOf("players.kmr"), std::nullopt);
  game.makeDirectories("players.kmr");
  EXPECT_EQ(game.fs.identityOf("players.kmr"), std::nullopt);
  EXPECT_EQ(game.fs.identityOf("nodir\\players.kmr"), std::nullopt);
}

TEST(FileSystemTest, SlotsPastTheEndReadAsZeroBytes) {
  testing::TestGame game;
  File f = game.fs.open("castles2.kmr", OpenMode::Binary, Share::DenyNone);
  SlotFile<4, 8> slots(f);
  slots.write(2, {1, 2, 3, 4});
  EXPECT_EQ(f.size(), 12u);
  EXPECT_EQ(slots.completeSlots(), 2u);
  EXPECT_EQ(slots.read(1), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(slots.read(2), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(slots.read(9), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

  // Several slots in one read: cut at the end of the file, the rest zero.
  using Slots = SlotFile<4, 8>;
  const std::vector<std::uint8_t> fromTwo = slots.readSlots(2, 3);
  EXPECT_EQ(fromTwo.size(), 4u);
  EXPECT_EQ(Slots::recordIn(fromTwo, 1), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(Slots::recordIn(fromTwo, 2), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  f.truncate(10);
  EXPECT_EQ(Slots::recordIn(slots.readSlots(1, 2), 2), (std::array<std::uint8_t, 4>{1, 2, 0, 0}));
}

// A size is the file's as it is when asked, whichever open changed it.
TEST(FileSystemTest, ASizeFollowsEveryChangeOfTheFile) {
  testing::TestGame game;
  game.write("slots.dat", "0123456789");
  game.write("source.dat", "copied");
  {
    const File source = game.fs.open("source.dat", OpenMode::Input, Share::DenyNone);
    File held = game.fs.open("slots.dat", OpenMode::Binary, Share::Exclusive);
    const std::vector<std::pair<std::function<void()>, std::uint64_t>> changes = {
        {[&] { held.writeAt(12, asBytes("ab")); }, 14},
        {[&] { held.writeAt(2, asBytes("xy")); }, 14},
        {[&] { held.append("tail"); }, 18},
        {[&] { held.truncate(5); }, 5},
        {[&] { held.reserve(9); }, 9},
        {[&] { held.reserve(3); }, 9},
        {[&] { held.copyFrom(source, 0, 4, 7); }, 11},
        {[&] { held.copyFrom(source, 0, 4, 2); }, 11},
    };
    EXPECT_EQ(held.size(), 10u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      changes[i].first();
      EXPECT_EQ(held.size(), changes[i].second) << "change " << i;
    }
  }
  File log = game.fs.open("news.log", OpenMode::Append, Share::DenyWrite);
  log.append("one\r\n");
  EXPECT_EQ(log.size(), 5u);
  log.close();
  // Shared opens: each sees what the other wrote, from its first size() on.
  File reader = game.fs.open("news.log", OpenMode::Input, Share::DenyNone);
  File writer = game.fs.open("news.log", OpenMode::Append, Share::DenyNone);
  writer.append("two\r\n");
  EXPECT_EQ(reader.size(), 10u);
  EXPECT_EQ(writer.size(), 10u);
  writer.append("three\r\n");
  EXPECT_EQ(reader.size(), 17u);
  EXPECT_EQ(game.fs.open("news.log", OpenMode::Input, Share::DenyNone).size(), 17u);
}

// A copy within the host's file system and one read through a wrapper, which
// the copy cannot pass, give the same bytes.
TEST(FileSystemTest, ACopyWritesAtMostTheLengthAskedOfTheSourceFromItsOffset) {
  testing::TestGame game;
  constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  std::string big(3 * 64 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  struct Case {
    const char* what;
    std::string source;
    std::uint64_t from, length, at;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"the whole source at the end", "0123456789", 0, kAll, 4, "pkt:0123456789"},
      {"a part from the middle", "0123456789", 3, 4, 4, "pkt:3456"},
      {"more than the source holds from its offset", "0123456789", 8, 100, 4, "pkt:89"},
      {"from past the source's end", "0123456789", 12, 5, 4, "pkt:"},
      {"over bytes already there", "0123456789", 0, 2, 1, "p01:"},
      {"past the end of the file: a gap of zeros", "0123456789", 0, 2, 6, "pkt:" + std::string(2, '\0') + "01"},
      {"an empty source", "", 0, kAll, 4, "pkt:"},
      {"a source of several pieces", big, 0, kAll, 4, "pkt:" + big},
      {"several pieces from an offset", big, 70000, 130000, 4, "pkt:" + big.substr(70000, 130000)},
  };
  for (const Case& c : cases) {
    for (const bool wrapped : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (wrapped ? ", read through a wrapper" : ""));
      game.write("kmusers.net", c.source);
      game.write("packet.tmp", "pkt:");
      File source = game.fs.open("kmusers.net", OpenMode::Input, Share::DenyNone);
      if (wrapped) source = File(std::make_unique<FileImplWrapper>(std::move(source)), game.path("kmusers.net"));
      File packet = game.fs.open("packet.tmp", OpenMode::Binary, Share::Exclusive);
      EXPECT_EQ(packet.copyFrom(source, c.from, c.length, c.at),
                std::min<std::uint64_t>(c.length, c.source.size() - std::min<std::uint64_t>(c.from, c.source.size())));
      EXPECT_EQ(packet.size(), c.result.size());
      packet.close();
      EXPECT_EQ(game.read("packet.tmp"), c.result);
    }
  }
}

TEST(FileSystemTest, AConflictWithinThisProgramIsAnErrorNotAHang) {
  testing::TestGame game;
  File held = game.fs.open("players.kmr", OpenMode::Binary, Share::Exclusive);
  EXPECT_EQ(errorOf([&] { game.fs.open("players.kmr", OpenMode::Binary, Share::DenyNone); }), kFileLocked);
  held.close();
  EXPECT_NO_THROW(game.fs.open("players.kmr", OpenMode::Binary, Share::DenyNone));
  // Shared opens do not conflict with each other.
  File a = game.fs.open("players.kmr", OpenMode::Input, Share::DenyNone);
  EXPECT_NO_THROW(game.fs.open("players.kmr", OpenMode::Input, Share::DenyNone));
}

TEST(FileSystemTest, ALockOfAnotherProcessIsWaitedForAndToldOnce) {
  KM2_NEEDS_DISK();
  testing::TempDir dir;
  testing::writeFile(dir.path() / "gold.net", "data");
  int notices = 0;
  DiskFileSystem fs(dir.path(), [&](const std::string&) { ++notices; });

  const pid_t child = testing::holdLockInChild(dir.path() / "gold.net", F_WRLCK, [] { sleepMs(2000); });
  ASSERT_GT(child, 0);
  const auto start = std::chrono::steady_clock::now();
  const std::string content = fs.readWholeFile("GOLD.NET");
  const auto waited = std::chrono::steady_clock::now() - start;
  waitpid(child, nullptr, 0);

  EXPECT_EQ(content, "data");
  EXPECT_EQ(notices, 1);
  EXPECT_GE(waited, std::chrono::milliseconds(1500));
}

// While the other process holds its write lock, it replaces or removes the
// file by name, and lets go of the lock a second later.
void replaceOrRemove(const fs::path& path, bool replace) {
  sleepMs(200);
  if (replace) {
    testing::writeFile(path.string() + ".new", "new");
    if (::rename((path.string() + ".new").c_str(), path.c_str()) != 0) _exit(1);
  } else if (::unlink(path.c_str()) != 0) {
    _exit(1);
  }
  sleepMs(1000);
}

TEST(FileSystemTest, AWaitingOpenFindsTheFileTheLockHolderLeftBehind) {
  KM2_NEEDS_DISK();
  struct Case {
    const char* what;
    bool replace;
    OpenMode mode;
    const char* expected;
  };
  for (const Case& c : {Case{"replaced: the new content is read", true, OpenMode::Input, "new"},
                        Case{"removed: the record goes to a new file", false, OpenMode::Append, "record"}}) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    testing::writeFile(dir.path() / "gold.net", "old");
    DiskFileSystem fs(dir.path(), {}, [] { usleep(300 * 1000); });
    const fs::path gold = dir.path() / "gold.net";
    const pid_t child = testing::holdLockInChild(gold, F_WRLCK, [&] { replaceOrRemove(gold, c.replace); });
    ASSERT_GT(child, 0);
    std::string seen;
    {
      File file = fs.open("gold.net", c.mode, Share::DenyWrite);
      if (c.mode == OpenMode::Append) file.append("record");
      seen = file.readAll();
    }
    waitpid(child, nullptr, 0);
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(testing::readFile(dir.path() / "gold.net"), c.expected);
  }
}

// Another program renames a new file over the name while our open is being
// made: a write lease of its own holds our open after the name has led to
// the old file, and it lets go once the new one is in place. Returns the
// child's pid once the lease is held; 0 when the file system takes none.
pid_t replaceDuringTheNextOpen(const fs::path& path) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // The lease's break is polled for: its signal would end the child.
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    sigprocmask(SIG_BLOCK, &io, nullptr);
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    while (fcntl(fd, F_GETLEASE) == F_WRLCK) sleepMs(1);
    const std::string temporary = path.string() + ".new";
    testing::writeFile(temporary, "new");
    if (::rename(temporary.c_str(), path.c_str()) != 0) _exit(1);
    fcntl(fd, F_SETLEASE, F_UNLCK);
    _exit(0);
  }
  close(ready[1]);
  char c;
  const bool held = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (held) return pid;
  waitpid(pid, nullptr, 0);
  return 0;
}

TEST(FileSystemTest, ALockIsTakenOnTheFileTheNameLeadsToOnceItIsHeld) {
  KM2_NEEDS_DISK();
  struct Case {
    const char* what;
    std::function<File(FileSystem&)> open;
    const char* append;
    const char* expected;
  };
  const Case cases[] = {
      {"exclusive", [](FileSystem& fs) { return fs.open("GOLD.NET", OpenMode::Binary, Share::Exclusive); }, "", "new"},
      {"shared", [](FileSystem& fs) { return fs.open("gold.net", OpenMode::Input, Share::DenyNone); }, "", "new"},
      {"appending", [](FileSystem& fs) { return fs.open("gold.net", OpenMode::Append, Share::DenyWrite); }, "+record",
       "new+record"},
      {"if it exists", [](FileSystem& fs) { return *fs.openIfExists("gold.net", OpenMode::Binary, Share::DenyWrite); },
       "", "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const fs::path gold = dir.path() / "gold.net";
    testing::writeFile(gold, "old");
    DiskFileSystem files(dir.path());
    const pid_t child = replaceDuringTheNextOpen(gold);
    if (child == 0) GTEST_SKIP() << "the file system takes no leases";
    ASSERT_GT(child, 0);
    std::string seen;
    {
      File file = c.open(files);
      if (*c.append != '\0') file.append(c.append);
      seen = file.readAll();
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(testing::readFile(gold), c.expected);
  }
}

TEST(FileSystemTest, SharedOpensPassAnotherProcessesReadLock) {
  KM2_NEEDS_DISK();
  testing::TempDir dir;
  testing::writeFile(dir.path() / "players.kmr", "p");
  int notices = 0;
  DiskFileSystem fs(dir.path(), [&](const std::string&) { ++notices; });
  const pid_t child = testing::holdLockInChild(dir.path() / "players.kmr", F_RDLCK, [] { sleepMs(1000); });
  ASSERT_GT(child, 0);
  EXPECT_EQ(fs.readWholeFile("players.kmr"), "p");
  EXPECT_EQ(notices, 0);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace km2

namespace km2 {
namespace {

// A game under a DOS emulator or over a network share: the game files are
// opened without locks, the run lock still is one.
TEST(GameFileLocksTest, RunLockOnlyOpensGameFilesWithoutLocksAndStillWaitsForTheRunLock) {
  KM2_NEEDS_DISK();
  for (const GameFileLocks locks : {GameFileLocks::ShareModes, GameFileLocks::RunLockOnly}) {
    testing::TempDir dir;
    testing::writeFile(dir.path() / "players.kmr", "x");
    testing::writeFile(dir.path() / "km2tools.lck", "");
    pid_t holder = -1;
    int sleeps = 0;
    // Each wait of one second releases the other program's lock.
    DiskFileSystem fs(
        dir.path(), {},
        [&] {
          ++sleeps;
          kill(holder, SIGKILL);
          waitpid(holder, nullptr, 0);
        },
        locks);
    const bool shareModes = locks == GameFileLocks::ShareModes;

    holder = testing::holdLockInChild(dir.path() / "players.kmr", F_WRLCK, [] { sleep(30); });
    ASSERT_GT(holder, 0);
    {
      File players = fs.open("players.kmr", OpenMode::Binary, Share::Exclusive);
      EXPECT_EQ(sleeps, shareModes ? 1 : 0);
      if (!shareModes) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
      }
      // Without a lock of ours another program may lock the file while it is open here.
      const pid_t other = testing::holdLockInChild(dir.path() / "players.kmr", F_WRLCK, [] {});
      EXPECT_EQ(other > 0, !shareModes);
      if (other > 0) waitpid(other, nullptr, 0);
    }

    sleeps = 0;
    holder = testing::holdLockInChild(dir.path() / "km2tools.lck", F_WRLCK, [] { sleep(30); });
    ASSERT_GT(holder, 0);
    const File run = fs.openRunLock("km2tools.lck");
    EXPECT_EQ(sleeps, 1);
  }
}

}  // namespace
}  // namespace km2
