/*
 * Runs CREATE against test games and checks what it leaves in the files, on the confirmation
 * screen, on the line console and in the activity log. CreateGame feeds typed keys through a
 * ScreenConsole into runTools and keeps the screen and console, so a test can look at them after
 * the run. Expected bytes come from expectedSlot and lines, apart from the production writers, and
 * changedPaths compares snapshots of the tree taken around a run. RecreatedGame calls runCreate
 * directly on a game seeded with unfinished packet work, to see what of it reaches the new game.
 */
#include "tools/create/create.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gamefiles/castle_record.h"
#include "gamefiles/game_state.h"
#include "platform/errors.h"
#include "platform/screen_console.h"
#include "platform/text_util.h"
#include "tests/support/inbound_test_game.h"
#include "tests/support/packet_builder.h"
#include "tests/support/test_game.h"
#include "tools/app/startup.h"
#include "tools/core/config_record.h"
#include "tools/core/program_end.h"
#include "tools/inbound/inbound_scan.h"
#include "tools/inbound/packet_progress.h"
#include "tools/inbound/received_packets.h"
#include "tools/packets/packet_commit.h"

namespace km2 {
namespace {

// Stated here and not taken from castle_record.h, so that a change of the record size there fails
// these tests.
constexpr std::size_t kSlot = 128;

// What the reset must leave in a slot, built byte by byte from the layout of
// castles2.kmr: every byte zero but the flag (blank-padded to 10), the flag
// code, the guards, the owner player and the owner name of 17 blanks.
std::string expectedSlot(std::string_view flag, int flagCode, int guards, int ownerPlayer) {
  // Starting from zeros means that a stray value in a byte not set below makes the comparison
  // fail. The flag may have at most 10 characters: the padding length is unsigned, and a longer
  // flag would wrap it round.
  std::string slot(kSlot, '\0');
  slot.replace(28, 10, std::string(flag) + std::string(10 - flag.size(), ' '));
  slot[38] = static_cast<char>(flagCode);
  // Guards and owner player are each set as a single byte, which is enough for the values used
  // here, 0 and 100; a number above 255 would lose its high part.
  slot[58] = static_cast<char>(guards);
  slot[24] = static_cast<char>(ownerPlayer);
  slot.replace(84, 17, std::string(17, ' '));
  return slot;
}
const std::string kEmptySlot = expectedSlot("*", 9, 0, 0);
const std::string kGameSlotBytes = expectedSlot("<-QX->", 8, 100, 100);

// Repeats a text without any separator, so it also builds runs of whole castle slots: 99 empty
// slots are 99 * 128 = 12672 bytes.
std::string lines(std::string_view line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += line;
  return out;
}

// The current directory holds km2.cfg; the game lives in its subdirectory
// "game", so that a file made relative to the wrong one shows.
struct CreateGame : testing::TestGame {
  // Start-up needs km2.cfg and the game directory, so both exist before any test calls run(). The
  // directory begins empty unless fillPlayedGame or the test itself writes into it.
  explicit CreateGame(std::string_view typed) : keys(typed) {
    configureGamePath("game");
    makeDirectories("game");
  }
  void configureGamePath(std::string gamePath) {
    // Changes the game path alone and leaves the other settings at their defaults. A second call
    // replaces km2.cfg, so a test can choose another path as long as it does so before run().
    ConfigRecord config = defaultConfig();
    config.gamePath = std::move(gamePath);
    const auto bytes = encodeConfig(config);
    write("km2.cfg", std::string(bytes.begin(), bytes.end()));
  }

  // A game in play: every file CREATE writes holds something, the castle
  // file has 150 slots of pattern bytes, and there are two players.
  void fillPlayedGame() {
    // With 300 repeated lines each old file is longer than its replacement: the shortest has 300 *
    // 25 = 7500 bytes, the longest new one 80 * 8 = 640. A file overwritten without being cut
    // would show its old tail.
    for (const char* name :
         {"gamedata.kmr", "death.log", "daily.log", "net.plr", "topchars.kmr", "ibbs/castles.net", "ibbs/infile.lst",
          "ibbs/dates.net", "ibbs/status.net", "ibbs/retatt.net", "ibbs/attacks.net"}) {
      write(std::string("game/") + name, lines(std::string(name) + " of the old game\r\n", 300));
    }
    std::string castles(150 * kSlot, '\0');
    // The pattern repeats every 26 bytes, and 128 is no multiple of 26, so neighbouring slots
    // differ. A kept slot that was moved by one place would therefore not compare equal.
    for (std::size_t i = 0; i < castles.size(); ++i) castles[i] = static_cast<char>('A' + (i * 7) % 26);
    write("game/castles2.kmr", castles);
    write("game/players.kmr", std::string(1932, 'p'));
    write("game/maps/notices.1", "a notice\r\n");
  }

  int run() {
    // The screen handed out is the fixture's own, borrowed, so its rows and colours can still be
    // read after the run has closed it. The keys are a member too: a second run() goes on with the
    // keys the first one left.
    Platform withScreen{fs, console, clock, random, [this] { return std::make_unique<BorrowedScreen>(screen); }};
    return runTools("create", withScreen);
  }
  std::string game(std::string_view relative) const { return read("game/" + std::string(relative)); }
  std::vector<std::string> logLines() const {
    std::vector<std::string> out;
    const std::string log = game("kmtools.log");
    // Splits at each CR LF and drops whatever follows the last one, so a final line without its
    // line end does not appear. The text "\r\nA\r\n" gives an empty line and then "A", which is
    // why the expected logs start with "".
    for (std::size_t start = 0, at; (at = log.find("\r\n", start)) != std::string::npos; start = at + 2) {
      out.push_back(log.substr(start, at - start));
    }
    return out;
  }
  int backgroundOf(std::string_view needle) const {
    for (const auto& s : console.segments()) {
      if (s.text.find(needle) != std::string::npos) return s.background;
    }
    // No colour has this number, so a text that was not printed fails the comparison.
    return -1;
  }

  // The top rows of the screen, trailing blanks removed.
  std::vector<std::string> screenRows(int count) const {
    std::vector<std::string> rows;
    for (int row = 1; row <= count; ++row) rows.push_back(screen.rowTrimmed(row));
    return rows;
  }
  const Cell& cellOf(std::string_view text) const {
    // The text must be on the screen: findRow answers 0 when it is not, and there would be no cell
    // to return. Columns count from 1 while find counts from 0, hence the added 1.
    const int row = screen.findRow(text);
    return screen.cell(static_cast<int>(screen.rowText(row).find(text)) + 1, row);
  }

  // Must stay declared before the screen, which is built from a reference to it; members are
  // initialised in the order of their declaration.
  MemoryKeys keys;
  ScreenConsole screen{keys};
};

// Paths whose content differs between two snapshots, aside from the activity
// log and the run lock of start-up.
std::vector<std::string> changedPaths(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  auto note = [&](const std::string& name) {
    if (name != "game/kmtools.log" && name != "km2tools.lck" &&
        std::find(changed.begin(), changed.end(), name) == changed.end()) {
      changed.push_back(name);
    }
  };
  // This pass finds new and altered files, and the one after it finds those that disappeared. Both
  // are needed, because a deleted file has no entry in the later snapshot.
  for (const auto& [name, content] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second != content) note(name);
  }
  for (const auto& [name, content] : before) {
    if (!after.contains(name)) note(name);
  }
  // Sorted so that the result can be compared with a plain list, whichever pass found a name.
  std::sort(changed.begin(), changed.end());
  return changed;
}

// The last, empty row is where the cursor waits for the key, so it also shows that the key pressed
// is not echoed.
const std::vector<std::string> kScreen = {
    "Kestrelmoor II Creation",        "", "This will reset any current game and create a new game.", "",
    "Do you wish to continue (y/N)?", "", "(Hit Y to continue, hit * to reset castles only)",        "",
};

// Start-up prints the title and a blank line before the command runs, so the expected console
// output of any command begins with them.
std::vector<std::string> titleThen(std::vector<std::string> rest) {
  std::vector<std::string> out = {"Kestrelmoor II Tools V2.16", ""};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(CreateTest, YesInEitherCaseMakesEveryFileOfANewGame) {
  for (const char* key : {"y", "Y"}) {
    // The extra "n" must still be unread at the end, which shows that the answer takes one key
    // press and no Enter.
    CreateGame game(std::string(key) + "n");
    game.fillPlayedGame();
    const std::string oldCastles = game.game("castles2.kmr");
    ASSERT_EQ(game.run(), 0) << key;

    EXPECT_EQ(game.game("gamedata.kmr"), lines(" 0 \r\n", 20)) << key;
    for (const char* empty : {"death.log", "daily.log", "net.plr", "ibbs/castles.net", "ibbs/infile.lst",
                              "ibbs/retatt.net", "ibbs/attacks.net"}) {
      EXPECT_EQ(game.game(empty), "") << key << " " << empty;
    }
    EXPECT_EQ(game.game("ibbs/dates.net"), std::string(200, '\0')) << key;
    EXPECT_EQ(game.game("ibbs/status.net"), std::string(200, '\1')) << key;
    EXPECT_EQ(game.game("topchars.kmr"), lines("[None]\r\n", 80)) << key;
    for (const char* dir : {"maps", "dungeons", "playdng", "ibbs"}) {
      EXPECT_TRUE(game.isDirectory("game/" + std::string(dir))) << key << " " << dir;
    }
    EXPECT_EQ(game.game("players.kmr"), std::string(1932, 'p')) << key;
    EXPECT_EQ(game.game("maps/notices.1"), "a notice\r\n") << key;

    const std::string castles = game.game("castles2.kmr");
    // The size is unchanged because the reset writes slots in place and does not cut the file.
    // Slot n starts at (n - 1) * 128: slot 100 at 12672 and the first kept one, 101, at 12800.
    ASSERT_EQ(castles.size(), 150 * kSlot) << key;
    for (int slot = 1; slot <= 99; ++slot) {
      ASSERT_EQ(castles.substr((slot - 1) * kSlot, kSlot), kEmptySlot) << key << " slot " << slot;
    }
    EXPECT_EQ(castles.substr(99 * kSlot, kSlot), kGameSlotBytes) << key;
    EXPECT_EQ(castles.substr(100 * kSlot), oldCastles.substr(100 * kSlot)) << key << ": slots 101 on are kept";

    EXPECT_EQ(game.logLines(), (std::vector<std::string>{"", "12-22-2026 10:30:15* KMTOOLS CREATE fired up *",
                                                         "10:30:15 > Kestrelmoor II creation complete!",
                                                         "12-22-2026 10:30:15 Program terminated normally"}))
        << key;
    EXPECT_EQ(game.screenRows(static_cast<int>(kScreen.size())), kScreen) << key;
    // Two blank lines stand together here: one closes the "Creating directories" message, the
    // other comes before the completion line.
    EXPECT_EQ(game.console.lines(), titleThen({"In the beginning there was light....", "", "Creating directories", "",
                                               "", "> Kestrelmoor II creation complete!"}))
        << key;
    EXPECT_EQ(game.keys.left(), 1u) << key << ": one key press read";
  }
}

TEST(CreateTest, TheScreenAndTheMessagesHaveTheirColours) {
  struct Case {
    std::string_view text;
    int foreground;
    int background;
  };
  CreateGame yes("y");
  // Old text well below the eight rows of the prompt; it would survive if the screen were merely
  // written over.
  yes.screen.putText(1, 20, "what the screen showed before", 7, 0);
  ASSERT_EQ(yes.run(), 0);
  EXPECT_EQ(yes.screen.findRow("what the screen showed before"), 0) << "the creation screen starts clear";
  for (const Case& c : {Case{"Kestrelmoor II Creation", 15, 4}, Case{"This will reset", 13, 0},
                        Case{"Do you wish", 15, 0}, Case{"(Hit Y", 10, 0}}) {
    EXPECT_EQ(attributeForeground(yes.cellOf(c.text).attribute), c.foreground) << c.text;
    EXPECT_EQ(attributeBackground(yes.cellOf(c.text).attribute), c.background) << c.text;
  }
  // Colour 10 is set once at the start of the creation and lasts until 12 is set just before the
  // completion line, so the first two messages share it.
  for (const Case& c : {Case{"In the beginning", 10, 0}, Case{"Creating directories", 10, 0},
                        Case{"> Kestrelmoor II creation complete!", 12, 0}}) {
    EXPECT_EQ(yes.console.colourOf(c.text), c.foreground) << c.text;
    EXPECT_EQ(yes.backgroundOf(c.text), c.background) << c.text;
  }

  // The castle reset and the abort each set colour 12 in their own branch, so they are checked
  // apart from the full creation.
  CreateGame star("*");
  ASSERT_EQ(star.run(), 0);
  EXPECT_EQ(star.console.colourOf("> Kestrelmoor II castles reset!"), 12);
  CreateGame other("x");
  ASSERT_EQ(other.run(), 0);
  EXPECT_EQ(other.console.colourOf("Program aborted."), 12);
}

TEST(CreateTest, StarResetsTheCastlesOnlyAndAnyOtherKeyChangesNothing) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<std::string> changed;
    std::string shown;  // the last console line
    std::vector<std::string> logged;
    // Keys that must remain unread. With "qy" the "q" decides and "y" is left. With the bytes 0,
    // "Y", "y" the first two are one extended key, so the "Y" does not count as an answer and one
    // key is left.
    std::size_t keysLeft = 0;
  } cases[] = {
      {"star",
       "*",
       {"game/castles2.kmr"},
       "> Kestrelmoor II castles reset!",
       {"10:30:15 > Kestrelmoor II castles reset!"}},
      {"n", "n", {}, "Program aborted.", {}},
      {"N", "N", {}, "Program aborted.", {}},
      {"Enter", "\r", {}, "Program aborted.", {}},
      {"Escape", "\x1b", {}, "Program aborted.", {}},
      {"end of input", "", {}, "Program aborted.", {}},
      {"y after another key", "qy", {}, "Program aborted.", {}, 1},
      {"y after an extended key", std::string("\0Y", 2) + "y", {}, "Program aborted.", {}, 1},
  };
  for (const auto& c : cases) {
    CreateGame game(c.keys);
    game.fillPlayedGame();
    // Taken after the game is filled and before the run, so that the differences are the work of
    // CREATE alone.
    const auto before = game.tree();
    ASSERT_EQ(game.run(), 0) << c.name;
    const auto after = game.tree();
    EXPECT_EQ(changedPaths(before, after), c.changed) << c.name;
    EXPECT_EQ(game.console.lines().back(), c.shown) << c.name;
    EXPECT_EQ(game.keys.left(), c.keysLeft) << c.name << ": one key press read";

    // The opening and closing lines are expected in every case, an abort included, because
    // runCreate writes its last line after whichever branch was taken.
    std::vector<std::string> log = {"", "12-22-2026 10:30:15* KMTOOLS CREATE fired up *"};
    log.insert(log.end(), c.logged.begin(), c.logged.end());
    log.push_back("12-22-2026 10:30:15 Program terminated normally");
    EXPECT_EQ(game.logLines(), log) << c.name;
  }

  // The table above shows merely that the castle file changed; this part checks its bytes,
  // including the slots after 100 that must be kept.
  CreateGame star("*");
  star.fillPlayedGame();
  const std::string old = star.game("castles2.kmr");
  ASSERT_EQ(star.run(), 0);
  const std::string castles = star.game("castles2.kmr");
  ASSERT_EQ(castles.size(), old.size());
  EXPECT_EQ(castles.substr(0, 99 * kSlot), lines(kEmptySlot, 99));
  EXPECT_EQ(castles.substr(99 * kSlot, kSlot), kGameSlotBytes);
  EXPECT_EQ(castles.substr(100 * kSlot), old.substr(100 * kSlot));
}

TEST(CreateTest, ANewCastleFileHoldsOneHundredWholeSlotsThatTheReadersTakeAsFree) {
  for (const char* key : {"y", "*"}) {
    CreateGame game(key);
    ASSERT_EQ(game.run(), 0);
    // Without an earlier file the result ends right after the game's own slot: 100 * 128 = 12800
    // bytes, with no gap and no partial slot.
    EXPECT_EQ(game.game("castles2.kmr"), lines(kEmptySlot, 99) + kGameSlotBytes) << key;
  }
  CreateGame game("y");
  ASSERT_EQ(game.run(), 0);
  // Reads the new files back through the game's own readers, so that a layout error shared by the
  // writer and the expected bytes would still show: no players, no castle found, and slot 1
  // offered as free.
  const GameState state = readGameState(game.fs, "game/gamedata.kmr");
  EXPECT_EQ(state.playerCount, 0);
  EXPECT_EQ(state.attackCount, 0);
  EXPECT_EQ(state.blackCloud, 0);
  const CastleSlots slots = castleLookup(game.fs, "game/castles2.kmr", 0, 0, state.playerCount);
  EXPECT_EQ(slots.found, 0);
  EXPECT_EQ(slots.free, 1);
}

TEST(CreateTest, RunningItTwiceGivesTheSameFiles) {
  for (const bool played : {false, true}) {
    // One "y" for each of the two runs. The activity log grows with the second run, but
    // changedPaths leaves it out of the comparison.
    CreateGame game("yy");
    if (played) game.fillPlayedGame();
    ASSERT_EQ(game.run(), 0);
    auto first = game.tree();
    ASSERT_EQ(game.run(), 0);
    auto second = game.tree();
    EXPECT_EQ(changedPaths(first, second), std::vector<std::string>{}) << (played ? "played game" : "new directory");
  }
}

TEST(CreateTest, FilesAndDirectoriesMadeOnDosAreFoundWhateverTheirCase) {
  CreateGame game("y");
  game.write("game/IBBS/STATUS.NET", "old");
  game.write("game/GAMEDATA.KMR", " 7 \r\n");
  // Three slots, fewer than the reset writes, so the existing file must grow to 100 slots under
  // its old name.
  game.write("game/CASTLES2.KMR", std::string(3 * kSlot, 'c'));
  game.makeDirectories("game/Maps");
  ASSERT_EQ(game.run(), 0);

  EXPECT_EQ(game.game("IBBS/STATUS.NET"), std::string(200, '\1'));
  EXPECT_EQ(game.game("GAMEDATA.KMR"), lines(" 0 \r\n", 20));
  EXPECT_EQ(game.game("CASTLES2.KMR"), lines(kEmptySlot, 99) + kGameSlotBytes);
  std::vector<std::string> names;
  for (const auto& [path, bytes] : game.tree()) {
    // The search starts at 5, the length of "game/", so entries of deeper directories are skipped.
    // In lower case and sorted, two spellings of one name become equal neighbours, which
    // adjacent_find detects.
    if (path.starts_with("game/") && path.find('/', 5) == std::string::npos) names.push_back(toLowerAscii(path));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a second file under another case";
}

TEST(CreateTest, EveryFormOfTheGamePathMakesTheGameInsideThatDirectory) {
  for (const char* form : {"game", "game\\", "  game/  ", "C:game", "<absolute>"}) {
    CreateGame game("y");
    // The absolute path is known only once the test game exists, so the table holds a marker for
    // it. The marker is compared as a string_view because comparing two char pointers would
    // compare addresses.
    game.configureGamePath(std::string_view(form) == "<absolute>" ? game.path("game").string() : form);
    ASSERT_EQ(game.run(), 0) << form;
    EXPECT_EQ(game.game("gamedata.kmr"), lines(" 0 \r\n", 20)) << form;
    EXPECT_EQ(game.game("ibbs/status.net"), std::string(200, '\1')) << form;
    for (const char* dir : {"maps", "dungeons", "playdng", "ibbs"}) {
      EXPECT_TRUE(game.isDirectory("game/" + std::string(dir))) << form << " " << dir;
      // A directory here would mean that the configured path was lost and the name taken relative
      // to the current directory.
      EXPECT_FALSE(game.exists(dir)) << form << ": " << dir << " in the current directory";
    }
    EXPECT_FALSE(game.exists("gamedata.kmr")) << form;
  }
}

TEST(CreateTest, AGameDirectoryEntryThatIsNoDirectoryStopsTheRunInTheErrorTrap) {
  for (const char* blocked : {"maps", "ibbs"}) {
    CreateGame game("y");
    game.write(std::string("game/") + blocked, "a file");
    // "maps" is the first directory made and "ibbs" the last. All of them are made before any game
    // file is written, so the error stops the creation ahead of its first write.
    EXPECT_NE(game.run(), 0) << blocked;
    const auto log = game.logLines();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().ends_with(" - Aborting!")) << blocked << ": " << log.back();
    for (const auto& line : log) EXPECT_EQ(line.find("creation complete"), std::string::npos) << blocked;
    EXPECT_EQ(game.game(blocked), "a file") << blocked;
  }
}

// The game runs as another user of the BBS's group: the files it writes
// must stay writable for it, and a file linked elsewhere stays linked.
TEST(CreateTest, TheFilesOfTheNewGameKeepTheirModesAndLinks) {
  KM2_NEEDS_DISK();
  CreateGame game("y");
  game.fillPlayedGame();
  game.write("bulletins/top.txt", "old top characters");
  // fillPlayedGame has already written this file, and a link cannot be created over an existing
  // name. The link's target is relative to the directory holding the link, "game".
  std::filesystem::remove(game.path("game/topchars.kmr"));
  std::filesystem::create_symlink("../bulletins/top.txt", game.path("game/topchars.kmr"));
  // Both ways of writing are covered: daily.log is emptied in place, while the others get content
  // through a temporary file, which must take over the mode of the file it replaces. The unusual
  // 0606 cannot pass by being a default.
  const std::pair<const char*, mode_t> modes[] = {
      {"game/gamedata.kmr", 0666}, {"game/ibbs/status.net", 0660}, {"game/ibbs/dates.net", 0606},
      {"game/daily.log", 0666},    {"bulletins/top.txt", 0664},
  };
  for (const auto& [name, mode] : modes) ASSERT_EQ(::chmod(game.path(name).c_str(), mode), 0) << name;

  ASSERT_EQ(game.run(), 0);
  for (const auto& [name, mode] : modes) {
    struct stat st {};
    ASSERT_EQ(::stat(game.path(name).c_str(), &st), 0) << name;
    // The mask drops the file type from st_mode and keeps the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
  EXPECT_EQ(game.game("gamedata.kmr"), lines(" 0 \r\n", 20));
  EXPECT_TRUE(std::filesystem::is_symlink(game.path("game/topchars.kmr")));
  EXPECT_EQ(game.read("bulletins/top.txt"), lines("[None]\r\n", 80));
  // No temporary file may remain beside the link's target.
  EXPECT_EQ(game.files("bulletins"), std::vector<std::string>{"top.txt"});
}

// A game of the league that received packets before it is made new.
struct RecreatedGame : testing::InboundGame {
  // CREATE answered with "y", as the next run.
  void createNewGame() {
    newRun();
    MemoryKeys keys("y");
    ScreenConsole screen(keys);
    // The lambda refers to the local keys and screen, so it must not be called once this method
    // has returned.
    ctx->openScreen = [&] { return std::make_unique<BorrowedScreen>(screen); };
    EXPECT_THROW(runCreate(*ctx), ProgramEnd);
    newRun();
  }
  // The run after it: it starts by finishing what dead runs left.
  void inboundRun() {
    newRun();
    // Both recovery steps come before the inbound run, so unfinished work of the old game that
    // CREATE failed to clear would be picked up here.
    finishInterruptedCommit(*ctx);
    recoverInterruptedInbound(*ctx);
    EXPECT_THROW(runInbound(*ctx), ProgramEnd);
  }
};

// The old game stopped on its second record, Brom's gold made; the new game,
// whose players took the same names, gets every record of the packet.
TEST(CreateTest, APacketTheOldGameLeftHalfAppliedIsAppliedToTheNewGameFromItsStart) {
  namespace pb = packet_builder;
  RecreatedGame game;
  game.write("in/K2KM0402.001",
             pb::signedPacket(pb::block(
                 testing::kSent, 4, testing::kOwnSystem,
                 pb::listSection(207, pb::goldRecord("Brom", "Kel", 250) + pb::goldRecord("Aelin", "Kel", 100) +
                                          pb::goldRecord("Brom", "Kel", 5)))));
  // Kept because the fingerprint expected in the list of received packets is computed from these
  // bytes at the end.
  const std::string sent = game.read("in/K2KM0402.001");
  // A directory under the name of player 2's notices makes Aelin's record fail after Brom's first
  // one is done. It is removed again below, so the second attempt can finish.
  game.makeDirectories("maps/notices.2");
  EXPECT_THROW(runInbound(*game.ctx), DosError);
  ASSERT_EQ(game.player(1).bankGold, 250);
  game.removeAll("maps/notices.2");

  game.createNewGame();
  EXPECT_EQ(game.read("ibbs/infile.run"), "");
  // CREATE sets the player count to 0, so the players have to be entered again before a packet can
  // reach them.
  game.setPlayers({"Brom", "Aelin", "#Gone"});
  game.inboundRun();
  // 250 + 5: both of Brom's records were applied. Resuming at the second record would have left
  // out the 250.
  EXPECT_EQ(game.player(1).bankGold, 255);
  EXPECT_EQ(game.player(2).bankGold, 100);
  EXPECT_EQ(game.read("ibbs/infile.lst"),
            "12-22-2026 " + packetFingerprint(packetIdentity("K2KM0402.001", sent)) + " K2KM0402.001\r\n");
  EXPECT_EQ(game.log().find("> Resuming"), std::string::npos);
}

// A run of the old game stopped while appending a block to a forwarding
// queue: the packet is applied to the new game from its start and queues the
// block again, so the old one, half written, must not stay to be sent.
TEST(CreateTest, ABlockTheOldGameLeftHalfQueuedIsCutOff) {
  RecreatedGame game;
  game.write("outbound/outbound.4", "WAITING BLOCKHALF");
  // The journal records the queue's length before the block was added, 13 bytes for "WAITING
  // BLOCK". The queue holds 17, so the four bytes of "HALF" are what must be cut off.
  game.write("ibbs/infile.run", journalStart() + packetEntry({"K2KM0102.001", 100, 0}) +
                                    blockEntry(0, 0, {4, std::string("WAITING BLOCK").size(), "HEADER", 20, 80}));
  game.createNewGame();
  EXPECT_EQ(game.read("outbound/outbound.4"), "WAITING BLOCK");
  EXPECT_EQ(game.read("ibbs/infile.run"), "");
}

// A run of the old game died while placing a forwarded packet. The packet is
// league mail and still goes out once, and the one it was made from goes,
// but the new game's list of received packets starts empty.
TEST(CreateTest, APacketTheOldGameWasPassingOnIsSentOnceAndNotListedAsReceivedByTheNewGame) {
  RecreatedGame game;
  // A reference into the present run context, used only to write the list below, before
  // createNewGame starts another run.
  const std::string& gamePath = game.ctx->gamePath;
  game.write("outbound/K2KM0204.000.km2tmp", "SIGNED PACKET");
  game.write("in/K2KM0104.007", "SIGNED PACKET");
  // Three pending steps: place the forwarded packet, add a line to the received list, delete the
  // inbound packet. CREATE must remove just the second, and must recognise it although the path is
  // in capitals here and in lower case there.
  game.write("outbound/commit.lst", "P\t4\t1\t" + gamePath + "OUTBOUND\\K2KM0204.000\r\n" + "A\t" + gamePath +
                                        "IBBS\\INFILE.LST\t12-22-2026 K2KM0104.007\r\n" + "D\t" +
                                        game.ctx->inboundPath + "K2KM0104.007\r\n");
  game.createNewGame();
  // The two steps still pending are carried out now, by the recovery at the start of this run, not
  // by CREATE.
  game.inboundRun();
  EXPECT_EQ(game.read("outbound/K2KM0204.000"), "SIGNED PACKET");
  EXPECT_EQ(game.files("mail"), std::vector<std::string>{"1.msg"});
  EXPECT_NE(game.read("mail/1.msg").find("K2KM0204.000"), std::string::npos);
  EXPECT_FALSE(game.exists("in/K2KM0104.007"));
  EXPECT_FALSE(game.exists("outbound/commit.lst"));
  EXPECT_EQ(game.read("ibbs/infile.lst"), "");
}

}  // namespace
}  // namespace km2
