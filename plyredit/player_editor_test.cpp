/*
 * Drives the player editor from start to exit with scripted keys, then compares its screens,
 * written text, exit status and files with what is expected. An EditorRun puts a PLAYERS.KMR into
 * a test game, hands a key source and a file system to runPlayerEditor, and collects the screens
 * in Frames. Expected files are built from the same patterned records as the input, so a stray
 * byte shows up in a whole-file comparison. Key sources that run a callback between two keys stand
 * for the game or INBOUND changing the files while the editor waits. Each test builds its own
 * runs, because frames and text pile up within one.
 */
#include "plyredit/player_editor.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gamefiles/check_value.h"
#include "gamefiles/player_record.h"
#include "gamefiles/town_record.h"
#include "tests/support/denied_files.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

// Every screen as it stood when the editor waited for a key.
struct Frames : Display {
  // Keeps the screen twice, as trimmed text for searching and as cells for colours. A screen equal
  // to the last one kept is skipped, so tests can count on frames[1] being the second distinct
  // screen. The comparison is of text alone: a change of colour by itself adds no frame.
  void present(const ScreenConsole& screen) override {
    std::string rows;
    for (int row = 1; row <= kScreenRows; ++row) rows += screen.rowTrimmed(row) + "\n";
    if (frames.empty() || frames.back() != rows) {
      frames.push_back(rows);
      std::vector<Cell> cells;
      for (int row = 1; row <= kScreenRows; ++row) {
        // Cells go in row by row, which is the order attributeOf relies on when it turns a row and
        // column into one index. Unlike the text rows, they are not trimmed, so each row takes
        // exactly kScreenColumns cells.
        for (int column = 1; column <= kScreenColumns; ++column) cells.push_back(screen.cell(column, row));
      }
      // frames and grids grow together, so one index means the same screen in both.
      grids.push_back(cells);
    }
  }
  // Looks in one frame at a time. The text may span rows, since each row ends in "\n", but blanks
  // at the end of a row were trimmed and must not be part of it.
  bool shown(std::string_view text) const {
    for (const auto& f : frames) {
      if (f.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The attribute of the first character of text where a frame first showed it, or -1.
  int attributeOf(std::string_view text) const {
    // Searches oldest frame first and row by row, so text that appears in several colours reports
    // its first showing. The text has to fit in one row here, unlike in shown.
    for (std::size_t f = 0; f < frames.size(); ++f) {
      int row = 0;
      std::size_t lineStart = 0;
      for (std::size_t end; (end = frames[f].find('\n', lineStart)) != std::string::npos; lineStart = end + 1) {
        const auto at = frames[f].substr(lineStart, end - lineStart).find(text);
        // Both row and at count from 0: text at offset 5 of the third row is cell 2 *
        // kScreenColumns + 5. Trimming cuts only the row's end, so the offset still matches the
        // column.
        if (at != std::string::npos) return grids[f][static_cast<std::size_t>(row * kScreenColumns) + at].attribute;
        ++row;
      }
    }
    return -1;
  }
  // Collects output as it is written, so a message cleared from the screen before the next key
  // wait is still found by said.
  void text(std::string_view t) override { stream += t; }
  void lineEnd() override { stream += '\n'; }
  // Everything written, lines ended by "\n": also what no key wait showed.
  bool said(std::string_view text) const { return stream.find(text) != std::string::npos; }
  std::vector<std::string> frames;
  std::string stream;
  std::vector<std::vector<Cell>> grids;
};

struct Player {
  std::string owner;
  std::string name;
  // The three pairs hold different numbers, so a move that touched the wrong pair would show. A
  // frigate at 0, 0 stands for having none, which MoveToTheFrigateOnlyWhenThereIsOne relies on.
  std::int16_t mapX = 5, mapY = 6, frigateX = 0, frigateY = 0, altX = 30, altY = 31, status = 0;
};

// A record whose reserved bytes all hold a pattern, so that any byte the editor should leave alone shows a change.
std::string recordBytes(const Player& p, int seed) {
  std::array<std::uint8_t, PlayerRecord::kSize> raw{};
  // The pattern runs from 1 to 251 and never gives zero. With seed 1, byte 0 is 1 % 251 + 1 = 2
  // and byte 36 is 253 % 251 + 1 = 3. Another seed shifts it, so neighbouring players differ.
  for (std::size_t i = 0; i < raw.size(); ++i)
    raw[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(seed)) % 251 + 1);
  // Decoding the pattern first gives the fields not set below, such as turns, keys and gold,
  // patterned values too. Tests get a field's starting value by decoding recordBytes again with
  // the same seed.
  PlayerRecord r = decodePlayer(raw);
  r.ownerName = p.owner;
  r.characterName = p.name;
  r.mapX = p.mapX;
  r.mapY = p.mapY;
  r.frigateX = p.frigateX;
  r.frigateY = p.frigateY;
  r.altX = p.altX;
  r.altY = p.altY;
  r.locationStatus = p.status;
  return asString(encodePlayer(r));
}

// Slots of 1000 bytes, the last one ending right after its record.
std::string playersFile(const std::vector<Player>& players) {
  std::string out;
  for (std::size_t i = 0; i < players.size(); ++i) {
    // The filler goes before each record but the first, so the file has no bytes after the last
    // record. Its value 0xEE lies outside the pattern's range, which tells slot filler from record
    // bytes.
    if (i > 0) out += std::string(PlayerRecord::kSlotSize - PlayerRecord::kSize, '\xee');
    // The seed is the index from 0, so player 2 is recordBytes(players[1], 1). Tests that rebuild
    // a record must use that same pair.
    out += recordBytes(players[i], static_cast<int>(i));
  }
  return out;
}

// Builds one town with zero bytes wherever nothing is set. The coordinates are text, three digits
// each with leading zeros, so "045" stands for 45.
std::string townRecord(std::string_view name, std::uint8_t flags, std::string_view x, std::string_view y) {
  std::string t(TownRecord::kSize, '\0');
  t.replace(0, name.size(), name);
  t[TownRecord::Offset::flags] = static_cast<char>(flags);
  // Exactly three bytes are replaced, so x and y must be three characters long; another length
  // would move what follows and change the record's size.
  t.replace(TownRecord::Offset::x, 3, x);
  t.replace(TownRecord::Offset::y, 3, y);
  return t;
}

// Keys as a terminal delivers them: each burst (a key, a paste) arrives at once, and
// what is left of the burst being read is the typeahead that an entry's end drops.
class TerminalBursts : public KeySource {
 public:
  explicit TerminalBursts(std::vector<std::string> bursts) : bursts_(bursts.begin(), bursts.end()) {}
  // Empty bursts are skipped here, at the next read, and not when their last byte is taken. A
  // burst that was just used up therefore stays in front until then, and dropTypeahead relies on
  // that.
  std::optional<std::uint8_t> nextByte() override {
    while (!bursts_.empty() && bursts_.front().empty()) bursts_.pop_front();
    if (bursts_.empty()) return std::nullopt;
    const auto c = static_cast<std::uint8_t>(bursts_.front().front());
    bursts_.front().erase(0, 1);
    return c;
  }
  // Clears the burst being read and leaves it in the queue. If its last byte was already taken, it
  // is still in front and empty, so the next burst, which has not arrived yet, is kept.
  void dropTypeahead() override {
    if (!bursts_.empty()) bursts_.front().clear();
  }

 private:
  std::deque<std::string> bursts_;
};

// Keys from a pipe: a typed line ends at LF, the CR before it dropped.
class PipedKeys : public MemoryKeys {
 public:
  using MemoryKeys::MemoryKeys;
  bool enterIsCarriageReturn() const override { return false; }
};

// Keys typed in parts, and other programs at work on the files before each part
// after the first, while the editor waits for the first key of that part.
class KeysAroundOtherWriters : public KeySource {
 public:
  // One step of the script: meanwhile runs first, then keys become available.
  struct Part {
    std::function<void()> meanwhile;
    std::string keys;
  };
  KeysAroundOtherWriters(std::string_view first, std::vector<Part> parts) : keys_(first), parts_(std::move(parts)) {}
  std::optional<std::uint8_t> nextByte() override {
    // Runs when the editor asks for a key and the current ones are used up, so its work so far is
    // done and the files are changed at a known point. It loops because a part may bring no keys,
    // and each callback runs once. If the editor stops asking earlier, the remaining callbacks do
    // not run.
    while (keys_.left() == 0 && next_ < parts_.size()) {
      parts_[next_].meanwhile();
      keys_.type(parts_[next_++].keys);
    }
    return keys_.nextByte();
  }

 private:
  MemoryKeys keys_;
  std::vector<Part> parts_;
  std::size_t next_ = 0;
};

// Keys typed in two parts, and another program at work on the files between them.
class KeysAroundAnotherWriter : public KeysAroundOtherWriters {
 public:
  KeysAroundAnotherWriter(std::string_view before, std::function<void()> meanwhile, std::string_view after)
      : KeysAroundOtherWriters(before, {{std::move(meanwhile), std::string(after)}}) {}
};

// A change of one record as INBOUND makes it: open, read, change, the check values
// of gold and army again, write, close.
void changeRecordAsInboundDoes(FileSystem& fs, int player, const std::function<void(PlayerRecord&)>& change) {
  // Share::DenyNone lets this open succeed beside the editor's own use of the file. The lower-case
  // name leads to the same file as PLAYERS.KMR in the test game.
  File file = fs.open("players.kmr", OpenMode::Binary, Share::DenyNone);
  PlayerRecord r = readPlayer(file, player);
  change(r);
  // The check values must follow the change, because they are computed from the record's fields;
  // stored earlier, they would describe the old gold and army.
  storeCheckValue(r, 1);
  storeCheckValue(r, 3);
  writePlayer(file, player, r);
}

// One run of the editor on its own game files, with the results kept for checking. Given a string
// it writes PLAYERS.KMR, even an empty one; built without arguments it leaves the file missing,
// which is a different case.
struct EditorRun {
  explicit EditorRun(const std::string& players) {
    game.write("PLAYERS.KMR", players);
    before = players;
  }
  EditorRun() = default;

  // keysLeft tells whether the editor read the whole script. A key left over means it ended early,
  // which the status alone may not tell.
  int run(std::string_view typed) {
    MemoryKeys keys(typed);
    run(keys, game.fs);
    keysLeft = keys.left();
    return status;
  }
  // The run the other overloads end in. Tests pass their own file system to deny or restrict a
  // file while file() still reads through the game itself. The host given here is what the title
  // shows as "Linux v6.8".
  int run(KeySource& keys, FileSystem& fs) {
    ScreenConsole screen(keys, &frames);
    status = runPlayerEditor(screen, fs, game.clock, errors, HostEnvironment{"Linux", 6, 8});
    // The last screen, with "Exiting" on it, is followed by no key wait, so it is presented here
    // by hand; otherwise shown could miss it.
    frames.present(screen);
    return status;
  }
  int run(KeySource& keys) { return run(keys, game.fs); }
  std::string file() const { return game.read("PLAYERS.KMR"); }
  // Reads the record back from the file, so it sees what was saved and not what the editor holds.
  // Players count from 1: player 2 starts at (2 - 1) * 1000 = 1000. A number whose slot starts
  // past the end of the file makes substr throw.
  PlayerRecord player(int n) const {
    const std::string f = file();
    return decodePlayer(
        asBytes(std::string_view(f).substr(static_cast<std::size_t>(n - 1) * 1000, PlayerRecord::kSize)));
  }

  testing::TestGame game;
  std::string before;
  Frames frames;
  std::ostringstream errors;
  // -1 marks a run that has not returned a status yet.
  int status = -1;
  std::size_t keysLeft = 0;
};

const std::vector<Player> kThree = {{"Ann Owner", "Aldric"}, {"Bob Owner", "Brom"}, {"Cid Owner", "Cora"}};

TEST(PlayerEditorTest, TheTitleNamesTheHostAndQuitExitsWithZero) {
  EditorRun e(playersFile(kThree));
  // The x matches nothing in the menu and must neither end the editor nor change the file; q then
  // quits.
  EXPECT_EQ(e.run("xq"), kEditorQuit);
  EXPECT_TRUE(e.frames.shown("Kestrelmoor ][ Player Editor v1.03 running under Linux v6.8\n"));
  const std::string& menu = e.frames.frames.front();
  EXPECT_NE(menu.find("[L]ist Players\n[E]dit Player\n[D]elete Player\n[Q]uit\n\nChoice:"), std::string::npos);
  EXPECT_NE(e.frames.frames.back().find("Choice: q\nExiting\n"), std::string::npos);
  EXPECT_EQ(e.file(), e.before);
  EXPECT_EQ(e.errors.str(), "");
}

TEST(PlayerEditorTest, EndOfInputQuitsInsteadOfWaiting) {
  // The input stops at the menu, at the number prompt, at the edit menu, after an action, inside a
  // name, at the list's pause and at the second delete question. In each place it has to end the
  // editor with nothing written, even where turns were already given.
  for (const std::string& typed : std::vector<std::string>{"", "E", "E2\rY", "E2\rYG", "E2\rYO", "L", "D2\rY"}) {
    EditorRun e(playersFile(kThree));
    EXPECT_EQ(e.run(typed), kEditorQuit) << typed;
    EXPECT_TRUE(e.frames.shown("Exiting")) << typed;
    EXPECT_EQ(e.file(), e.before) << typed;
  }
}

TEST(PlayerEditorTest, ThePlayerCountComesFromTheFileSize) {
  const std::string one = recordBytes({"Ann", "Aldric"}, 0);
  const std::string two = playersFile({{"Ann", "Aldric"}, {"Bob", "Brom"}});
  struct Case {
    std::string file;
    int count;
  };
  // The last record has no filler after it, so dividing the file size by the slot size would lose
  // a player. The third case adds 68 bytes after the second record, and these must not count as a
  // third.
  const Case cases[] = {{one, 1}, {two, 2}, {two + std::string(68, '\0'), 2}};
  for (const Case& c : cases) {
    EditorRun e(c.file);
    const std::string last = std::to_string(c.count), beyond = std::to_string(c.count + 1);
    // The number one too high is refused and the prompt comes back, so the same input can then
    // give the last valid number. The n declines the edit and q quits.
    e.run("E" + beyond + "\r" + last + "\rnq");
    EXPECT_TRUE(e.frames.shown("Enter player number to edit: " + beyond + "\nNo such player")) << c.file.size();
    EXPECT_TRUE(e.frames.shown("Character..: " + std::string(c.count == 1 ? "Aldric" : "Brom"))) << c.file.size();
    EXPECT_EQ(e.status, kEditorQuit);
  }
}

TEST(PlayerEditorTest, NoSuchPlayerBlinksInLightRedAndAsksAgain) {
  EditorRun e(playersFile(kThree));
  // With three players, -1 and 4 lie on either side of the valid numbers. 0 is left out because it
  // ends the prompt, as ZeroAtTheNumberPrompts checks.
  e.run("E-1\r4\r2\rnq");
  // 12 is light red and adding 128 sets the blink bit of the text attribute.
  EXPECT_EQ(e.frames.attributeOf("No such player"), makeAttribute(12 + 128, 0));
  ASSERT_NE(e.frames.frames.size(), 0u);
  EXPECT_TRUE(e.frames.shown("edit: -1\nNo such player\n\nEnter player number to edit: 4\nNo such player"));
  EXPECT_TRUE(e.frames.shown("Character..: Brom"));
}

TEST(PlayerEditorTest, TheListLeavesDeletedSlotsOutAndKeepsTheirNumbers) {
  std::vector<Player> players = kThree;
  // A character name of "#" marks the slot as deleted. The owner name stays in the record, so the
  // absence of "Bob Owner" below proves that the slot was skipped.
  players[1].name = "#";
  EditorRun e(playersFile(players));
  e.run("L q");
  // Frame 0 is the menu and frame 1 the list. A nine-letter owner name is followed by 21 blanks to
  // fill its 30 columns, then by 5 more before the character name.
  const std::string list = e.frames.frames[1];
  EXPECT_NE(
      list.find("Kestrelmoor ][ Player Editor - User list\nNumber    Username                           Character\n" +
                std::string(61, '-') + "\n  1      Ann Owner" + std::string(21, ' ') + "     Aldric"),
      std::string::npos);
  EXPECT_NE(list.find("\n  3      Cid Owner"), std::string::npos);
  EXPECT_EQ(list.find("Bob Owner"), std::string::npos);
  EXPECT_NE(list.find("[Pause]"), std::string::npos);
  EditorRun edit(playersFile(players));
  // Number 3 has to open Cora although she is second in the list: numbers are slots in the file,
  // not positions on the screen.
  edit.run("LxE3\rY");
  EXPECT_TRUE(edit.frames.shown("Owner......: Cid Owner"));
  EXPECT_TRUE(edit.frames.shown("Character..: Cora"));
}

TEST(PlayerEditorTest, TheListCanBeLeftAtItsPause) {
  std::vector<Player> players;
  for (int i = 1; i <= 25; ++i) players.push_back({"Owner " + std::to_string(i), "Name " + std::to_string(i)});
  // 25 players need two pages, so there is a second page to miss. The leaving key is used up by
  // the pause and the q after it by the menu, which is why no key may be left.
  for (const std::string leave : {"q", "Q", "\x1b"}) {
    EditorRun e(playersFile(players));
    e.run("L" + leave + "q");
    EXPECT_TRUE(e.frames.shown(" 19      Owner 19")) << leave;
    EXPECT_FALSE(e.frames.shown(" 20      Owner 20")) << leave;
    EXPECT_TRUE(e.frames.shown("Exiting")) << leave;
    EXPECT_EQ(e.keysLeft, 0u) << leave;
  }
  EditorRun e(playersFile(players));
  e.run("L q");
  EXPECT_TRUE(e.frames.shown("[Pause]  Q or Esc: back to the menu   F or /: find a player"));
}

TEST(PlayerEditorTest, PlayersAreFoundByPartOfTheirNames) {
  std::vector<Player> players = kThree;
  players.push_back({"Dee Owner", "#"});  // deleted: never found
  players.push_back({"Eve Bobbin", "Ebo"});
  struct Case {
    std::string typed;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"LFbob\r", {"  2      Bob Owner", "  5      Eve Bobbin"}},  // owner names, in any case
      {"L/COR\r", {"  3      Cid Owner"}},                         // character names
      {"LF dee \r", {}},
  };
  for (const Case& c : cases) {
    EditorRun e(playersFile(players));
    e.run(c.typed + " q");
    EXPECT_TRUE(e.frames.shown("Kestrelmoor ][ Player Editor - Find Player")) << c.typed;
    EXPECT_TRUE(e.frames.shown("Part of the character or owner name: ")) << c.typed;
    std::string list;
    for (const std::string& f : e.frames.frames) {
      // The prompt screen has the same title, so the column heading right under it is what tells
      // the result list apart.
      if (list.empty() && f.starts_with("Kestrelmoor ][ Player Editor - Find Player\nNumber    Username")) list = f;
    }
    ASSERT_NE(list, "") << c.typed;
    int lines = 0;
    // Numbers are set right in three columns, so a row for a player below 10 starts with two
    // blanks. Counting these starts catches rows that should not be there, which looking for the
    // expected ones would not.
    for (std::size_t at = 0; (at = list.find("\n  ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, static_cast<int>(c.found.size())) << c.typed << list;
    for (const std::string& line : c.found) EXPECT_NE(list.find("\n" + line), std::string::npos) << c.typed << line;
    // The answer was typed as " dee " and is quoted as "dee", so blanks around it are dropped
    // before the search. Slot 4 has an owner named Dee, but it is deleted.
    if (c.found.empty()) {
      EXPECT_NE(list.find("No player's name holds \"dee\""), std::string::npos) << list;
    }
    EXPECT_TRUE(e.frames.shown("Exiting")) << c.typed;
  }
  // From the middle of a long list, and again from the found list; an empty answer goes back.
  std::vector<Player> many;
  for (int i = 1; i <= 25; ++i) many.push_back({"Owner " + std::to_string(i), "Name " + std::to_string(i)});
  EditorRun e(playersFile(many));
  // "name 3" matches Name 3 but neither Name 13 nor Name 23, since the typed text must occur in
  // one piece. The second F comes from the found list's pause, its empty answer returns to the
  // menu and q quits.
  e.run("LFname 3\rF\rq");
  EXPECT_TRUE(e.frames.shown("\n  3      Owner 3 "));
  EXPECT_FALSE(e.frames.shown("\n 20      Owner 20"));
  EXPECT_FALSE(e.frames.shown("\n 23      Owner 23"));
  EXPECT_TRUE(e.frames.shown("Exiting"));
  EXPECT_EQ(e.keysLeft, 0u);
}

TEST(PlayerEditorTest, FindFoldsTheCaseOfCodePage437AndEscapeLeavesIt) {
  // In code page 437, 0x82 and 0x90 are é and É, and 0x81 and 0x9A are ü and Ü. These pairs lie at
  // no fixed distance, so case folding as for ASCII letters would not match them.
  std::vector<Player> players = kThree;
  players.push_back({"Jos\x82 M\x81ller", "\x90mile"});  // José Müller, Émile
  struct Case {
    std::string typed;
    std::string found;  // "" for none
  };
  // Each of the first three answers has its accented letter in the other case from the stored
  // name. The last one shows the limit: u does not match ü, because case is folded but accents are
  // kept.
  const Case cases[] = {
      {"LFM\x9aLLER\r", "  4      Jos\x82 M\x81ller"},  // MÜLLER
      {"LF\x82MILE\r", "  4      Jos\x82 M\x81ller"},   // éMILE
      {"LFJOS\x90\r", "  4      Jos\x82 M\x81ller"},    // JOSÉ
      {"LFmuller\r", ""},
  };
  for (const Case& c : cases) {
    EditorRun e(playersFile(players));
    e.run(c.typed + " q");
    if (c.found.empty()) {
      EXPECT_TRUE(e.frames.shown("No player's name holds")) << c.typed;
    } else {
      EXPECT_TRUE(e.frames.shown("\n" + c.found)) << c.typed;
    }
  }
  EditorRun e(playersFile(players));
  // "bo" would have found Bob Owner, so the missing result list shows that Escape dropped the
  // answer and did not search for it.
  e.run("LFbo\x1bq");
  EXPECT_FALSE(e.frames.shown("Find Player\nNumber")) << "nothing was looked for";
  EXPECT_TRUE(e.frames.shown("Choice: q\nExiting"));
  EXPECT_EQ(e.keysLeft, 0u);
}

// The game adds players while the editor runs; the list and the number prompts see them.
TEST(PlayerEditorTest, PlayersAddedWhileTheEditorRunsAreListedAndEdited) {
  EditorRun e(playersFile(kThree));
  KeysAroundAnotherWriter keys(
      "L ",
      [&e] {
        File f = e.game.fs.open("players.kmr", OpenMode::Binary, Share::DenyNone);
        // The last slot ends right after its record, so its filler must be written before the new
        // record. Without it, Dan would not start at 3000, where player 4 is looked for.
        f.writeAt(f.size(), asBytes(std::string(PlayerRecord::kSlotSize - PlayerRecord::kSize, '\0') +
                                    recordBytes({"Dan Owner", "Dorn"}, 9)));
      },
      "L E4\rYG Sq");
  e.run(keys);
  EXPECT_TRUE(e.frames.shown("\n  4      Dan Owner"));
  EXPECT_FALSE(e.frames.shown("No such player"));
  EXPECT_EQ(e.player(4).turnsLeft, 9999);
  EXPECT_EQ(e.status, kEditorQuit);
}

// A players.kmr that may only be read is listed; editing and deleting are off, and say so.
TEST(PlayerEditorTest, AReadOnlyPlayerFileIsListedWithEditsOff) {
  EditorRun e(playersFile(kThree));
  testing::ReadOnlyFiles fs(e.game.fs, {"players.kmr"});
  // Each blank ends a pause: after the list, after the refused E and after the refused D. No
  // number is typed because both are refused before the prompt.
  MemoryKeys keys("L E D q");
  EXPECT_EQ(e.run(keys, fs), kEditorQuit);
  EXPECT_TRUE(e.frames.shown("PLAYERS.KMR can only be read: editing and deleting are off\n[L]ist Players"));
  EXPECT_TRUE(e.frames.shown("\n  2      Bob Owner"));
  EXPECT_TRUE(e.frames.shown("Choice: E\n\nError: PLAYERS.KMR can only be read: editing and deleting are off"));
  EXPECT_TRUE(e.frames.shown("Choice: D\n\nError: PLAYERS.KMR can only be read: editing and deleting are off"));
  EXPECT_FALSE(e.frames.shown("Enter player number"));
  EXPECT_EQ(e.errors.str(), "");
  EXPECT_EQ(e.file(), e.before);
  EXPECT_EQ(keys.left(), 0u);
}

TEST(PlayerEditorTest, TheListPausesAfterEvery19Lines) {
  std::vector<Player> players;
  for (int i = 1; i <= 25; ++i) players.push_back({"Owner " + std::to_string(i), "Name " + std::to_string(i)});
  EditorRun e(playersFile(players));
  // The first blank turns the page and the second ends the last one. 25 players make a page of 19
  // and a page of 6.
  e.run("L  q");
  const std::string& first = e.frames.frames[1];
  EXPECT_NE(first.find(" 19      Owner 19"), std::string::npos);
  EXPECT_EQ(first.find(" 20      Owner 20"), std::string::npos);
  EXPECT_NE(first.find("Name 19\n" + std::string(61, '-') + "\n[Pause]"), std::string::npos);
  const std::string& second = e.frames.frames[2];
  EXPECT_NE(second.find("Character\n" + std::string(61, '-') + "\n 20      Owner 20"), std::string::npos);
  EXPECT_NE(second.find("Name 25\n" + std::string(61, '-') + "\n"), std::string::npos);
  EXPECT_EQ(second.find("Owner 19"), std::string::npos);
}

TEST(PlayerEditorTest, GivenTurnsAreWrittenOnlyBySave) {
  // Two runs with the same first action: the screen reports the turns in both, but the file may
  // change only where S follows.
  EditorRun quit(playersFile(kThree));
  quit.run("E2\rYG Qq");
  EXPECT_TRUE(quit.frames.shown("Player Given 9999 turns\n"));
  EXPECT_EQ(quit.file(), quit.before);

  EditorRun save(playersFile(kThree));
  save.run("E2\rYG T K Sq");
  const PlayerRecord r = save.player(2);
  EXPECT_EQ(r.turnsLeft, 9999);
  EXPECT_EQ(r.minutesLeft, 199);
  EXPECT_EQ(r.keys, decodePlayer(asBytes(recordBytes(kThree[1], 1))).keys + 1);
  EXPECT_TRUE(save.frames.said("\nSaving...\n"));
  // The expected file is the old one with three fields replaced, compared as a whole. It thus also
  // checks the reserved bytes, the filler, the other players and the stored check values.
  std::string expected = save.before;
  const auto slot = expected.substr(1000, PlayerRecord::kSize);
  PlayerRecord changed = decodePlayer(asBytes(slot));
  changed.turnsLeft = 9999;
  changed.minutesLeft = 199;
  changed.keys = r.keys;
  const auto bytes = encodePlayer(changed);
  expected.replace(1000, PlayerRecord::kSize, asString(bytes));
  EXPECT_EQ(save.file(), expected);
}

TEST(PlayerEditorTest, ASaveKeepsWhatAnotherProgramWroteMeanwhileAndAddsTheEdit) {
  using Change = std::function<void(PlayerRecord&)>;
  // The expected record is always the one in the file after the other program's write, with edit
  // applied to it. An editor that wrote back the whole record it had read earlier would undo the
  // gold and guards and fail.
  struct Case {
    std::string before;    // the record is read, and edited as far as this
    Change alsoMeanwhile;  // beside INBOUND's gold and guards
    std::string after;
    Change edit;  // what the save writes into the record as it was then
  };
  const Change nothing = [](PlayerRecord&) {};
  // The frigate gives the F case somewhere to go, and its place lets another case move it from
  // outside. The keys still come from seed 1, so recordBytes(kThree[1], 1) gives the right
  // starting count.
  Player aboard = kThree[1];
  aboard.frigateX = 10;
  aboard.frigateY = 11;
  // The first two cases put the same edit before and after the outside write, as both orders must
  // give the same result. Where both sides change a field, the sysop's value wins: turns go 5 in
  // the file, 9999 after the save. Where only the game changed it, the game's value stays, as with
  // the key it used. A move counts as an edit of the position, not of the frigate.
  const Case cases[] = {
      {"E2\rYG ", nothing, "Sq", [](PlayerRecord& r) { r.turnsLeft = 9999; }},
      {"E2\rY", nothing, "G Sq", [](PlayerRecord& r) { r.turnsLeft = 9999; }},
      {"E2\rYOZed\r", [](PlayerRecord& r) { r.bounty += 9; }, "Sq",
       [](PlayerRecord& r) { r.ownerName = "Zed" + std::string(27, ' '); }},
      // The game set the turns the sysop gives, and used a key: the sysop's turns, the game's keys.
      {"E2\rYG T ",
       [](PlayerRecord& r) {
         r.turnsLeft = 5;
         r.keys = static_cast<std::int16_t>(r.keys - 1);
       },
       "Sq",
       [](PlayerRecord& r) {
         r.turnsLeft = 9999;
         r.minutesLeft = 199;
       }},
      // One square west on the map while the game moves the frigate: the square the sysop chose, the game's frigate.
      {"E2\rYDw ", [](PlayerRecord& r) { r.frigateY = 40; }, "Sq",
       [](PlayerRecord& r) {
         r.mapX = 6;
         r.mapY = 6;
       }},
      {"E2\rYF K ", [](PlayerRecord& r) { r.members[0].spellFlags |= 0x40; }, "Sq",
       [](PlayerRecord& r) {
         r.mapX = 10;
         r.mapY = 11;
         r.locationStatus = 2;
         r.keys = static_cast<std::int16_t>(decodePlayer(asBytes(recordBytes(kThree[1], 1))).keys + 1);
       }},
      {"E2\rY", nothing, "Sq", nothing},      // a save without a change writes nothing
      {"D2\rY", nothing, "yq", markDeleted},  // a delete stays a delete
      {"D2\rY", nothing, "nq", nothing},
  };
  for (const Case& c : cases) {
    EditorRun e(playersFile({kThree[0], aboard, kThree[2]}));
    std::string meanwhile;
    KeysAroundAnotherWriter keys(
        c.before,
        [&] {
          changeRecordAsInboundDoes(e.game.fs, 2, [&](PlayerRecord& r) {
            r.bankGold += 4567;
            r.guards += 100;
            c.alsoMeanwhile(r);
          });
          // Taken right after the outside write and before the editor reads its next key, so it
          // holds that write and nothing of the save.
          meanwhile = e.file();
        },
        c.after);
    EXPECT_EQ(e.run(keys), kEditorQuit) << c.before << c.after;
    // An empty string would mean that the editor stopped before asking for the key after the first
    // part, so the outside write never ran and the comparisons below would prove nothing.
    ASSERT_NE(meanwhile, "") << c.before << c.after;
    PlayerRecord expected = decodePlayer(asBytes(std::string_view(meanwhile).substr(1000, PlayerRecord::kSize)));
    c.edit(expected);
    meanwhile.replace(1000, PlayerRecord::kSize, asString(encodePlayer(expected)));
    EXPECT_EQ(e.file(), meanwhile) << c.before << c.after;
    const PlayerRecord saved = e.player(2);
    EXPECT_EQ(saved.bankGold, decodePlayer(asBytes(recordBytes(aboard, 1))).bankGold + 4567) << c.before << c.after;
    // The check values must fit the saved gold and army. Written back from the earlier record,
    // they would belong to the old amounts.
    for (int group : {1, 3}) {
      EXPECT_EQ(static_cast<std::uint16_t>(group == 1 ? saved.check1 : saved.check3), checkValue(saved, group))
          << c.before << c.after;
    }
  }
}

// players.kmr replaced by a rename, deleted or cut short while a record stood open:
// the save or the delete says why and writes nothing, neither into the file that
// the editor opened nor into the one its name leads to now; the edit stays open.
TEST(PlayerEditorTest, AWriteIntoAFileThatChangedUnderTheEditorIsRefused) {
  using Change = std::function<void(FileSystem&)>;
  // Player 3's slot starts at 2 * 1000 = 2000, so at 1932 bytes none of it is left.
  const Change cutTo1932 = [](FileSystem& fs) {
    fs.open("players.kmr", OpenMode::Binary, Share::DenyNone).truncate(1932);
  };
  // 2500 lies inside slot 3, so the slot begins but its record is not complete. That has to be
  // refused in the same way as a slot that is gone.
  const Change cutInto3 = [](FileSystem& fs) {
    fs.open("players.kmr", OpenMode::Binary, Share::DenyNone).truncate(2500);
  };
  // The new file has the same size and valid records, but in another order: its player 2 is Ann,
  // not Bob. Size and slot checks would pass, so the editor has to notice that the name now leads
  // to another file.
  const Change replaced = [](FileSystem& fs) {
    fs.open("players.new", OpenMode::Output, Share::DenyNone).append(playersFile({kThree[2], kThree[0], kThree[1]}));
    fs.rename("players.new", "PLAYERS.KMR");
  };
  const Change deleted = [](FileSystem& fs) { fs.remove("players.kmr"); };
  struct Case {
    std::string before;
    Change meanwhile;
    std::string after;  // the key that ends the pause after the message, then on to the end
    std::string why;
  };
  const std::string keptEdit = "The edit is kept: save again once the file is back, or quit.";
  // After a refused save, the blank ends the pause, Q and Y discard the kept edit and q quits. A
  // refused delete keeps nothing, so there q follows the blank directly.
  const Case cases[] = {
      {"E3\rYG ", cutTo1932, "S QYq", "PLAYERS.KMR no longer holds player 3"},
      {"E3\rYOZed\r", cutInto3, "S QYq", "PLAYERS.KMR no longer holds player 3"},
      {"E2\rYG ", replaced, "S QYq", "PLAYERS.KMR was replaced since plyredit opened it"},
      {"E2\rYK ", deleted, "S QYq", "PLAYERS.KMR was deleted or moved since plyredit opened it"},
      {"D3\rY", cutTo1932, "y q", "PLAYERS.KMR no longer holds player 3"},
      {"D2\rY", replaced, "y q", "PLAYERS.KMR was replaced since plyredit opened it"},
      {"D2\rY", deleted, "y q", "PLAYERS.KMR was deleted or moved since plyredit opened it"},
  };
  for (const Case& c : cases) {
    EditorRun e(playersFile(kThree));
    std::string meanwhile;
    KeysAroundAnotherWriter keys(
        c.before,
        [&] {
          c.meanwhile(e.game.fs);
          meanwhile = e.file();
        },
        c.after);
    EXPECT_EQ(e.run(keys), kEditorQuit) << c.before << c.why;
    // The last line depends on the action: a refused edit can be saved again, a refused delete has
    // nothing to keep.
    EXPECT_TRUE(e.frames.said("\nError: " + c.why + " - nothing written\n" +
                              (c.before[0] == 'E' ? keptEdit : std::string("Nothing was deleted.")) + "\n"))
        << c.before << c.why;
    EXPECT_EQ(e.frames.attributeOf("Error: PLAYERS.KMR"), makeAttribute(12 + 128, 0)) << c.before << c.why;
    EXPECT_FALSE(e.frames.said("Saving...")) << c.before << c.why;
    EXPECT_FALSE(e.frames.said("Deleting...")) << c.before << c.why;
    EXPECT_EQ(e.file(), meanwhile) << c.before << c.why;
    // An empty meanwhile is the deleted case. The directory must stay empty then, as a save that
    // opened the file by name for writing could create it anew.
    EXPECT_EQ(e.game.files(""),
              meanwhile.empty() ? std::vector<std::string>{} : std::vector<std::string>{"PLAYERS.KMR"})
        << c.before << c.why;
  }
}

// A file put back under its name (moved away and back) takes the same edit when the
// sysop saves again.
TEST(PlayerEditorTest, ARefusedSaveCanBeMadeAgainOnceTheFileIsBack) {
  EditorRun e(playersFile(kThree));
  // The blank after the first S ends the pause of the refusal, and the file comes back while the
  // editor waits for the next key. The rename brings back the very file the editor opened, which
  // is why this S is accepted where a replacement is not.
  KeysAroundOtherWriters keys("E2\rYG ", {{[&] { e.game.fs.rename("players.kmr", "players.bak"); }, "S "},
                                          {[&] { e.game.fs.rename("players.bak", "PLAYERS.KMR"); }, "Sq"}});
  EXPECT_EQ(e.run(keys), kEditorQuit);
  EXPECT_TRUE(e.frames.said("Error: PLAYERS.KMR was deleted or moved since plyredit opened it - nothing written\n"));
  EXPECT_TRUE(e.frames.said("\nSaving...\n"));
  EXPECT_EQ(e.player(2).turnsLeft, 9999);
  EXPECT_EQ(e.file().size(), e.before.size());
}

TEST(PlayerEditorTest, EveryPlayerOfALargeFileHasItsOwnSlot) {
  std::vector<Player> players;
  for (int i = 1; i <= 300; ++i) players.push_back({"Owner " + std::to_string(i), "Name " + std::to_string(i)});
  // The numbers are chosen for their sizes: player 100 starts at 99000, past 16 bits, and player
  // 257 has index 256, past one byte. 1 and 300 are the ends of the file.
  for (int n : {1, 100, 257, 300}) {
    EditorRun e(playersFile(players));
    e.run("E" + std::to_string(n) + "\rYK Sq");
    EXPECT_TRUE(e.frames.shown("Character..: Name " + std::to_string(n) + "\n")) << n;
    const std::string after = e.file();
    ASSERT_EQ(after.size(), e.before.size());
    const std::size_t slot = static_cast<std::size_t>(n - 1) * 1000;
    // The parts before and after the record are compared separately, so a write into a wrong slot
    // fails even if player n looks right.
    EXPECT_EQ(after.substr(0, slot), e.before.substr(0, slot)) << n;
    EXPECT_EQ(after.substr(slot + PlayerRecord::kSize), e.before.substr(slot + PlayerRecord::kSize)) << n;
    EXPECT_EQ(e.player(n).keys, decodePlayer(asBytes(e.before.substr(slot, PlayerRecord::kSize))).keys + 1) << n;
  }
}

TEST(PlayerEditorTest, OwnerNameEntry) {
  struct Case {
    std::string typed;
    std::string owner;
  };
  // Names are filled with blanks to 30, so "Zed" gets 27. In the fourth case a backspace with
  // nothing to erase, an extended key (zero, then K) and a tab add nothing, and the line feed ends
  // the entry; its length is given because of the zero byte. DEL stands in a string of its own
  // because "\x7fd" would be read as one longer hex escape. Escape keeps the old name.
  const Case cases[] = {
      {"Zed\r", "Zed" + std::string(27, ' ')},
      {"Zed\x1b", "Bob Owner" + std::string(21, ' ')},
      {"Zex\bd\r", "Zed" + std::string(27, ' ')},
      {std::string("\b\0KZ\ted\n", 8), "Zed" + std::string(27, ' ')},
      {std::string("Zex\x7f") + "d\r", "Zed" + std::string(27, ' ')},  // DEL erases, as in every typed line
      {std::string(30, 'w') + "\r", std::string(30, 'w')},
      {std::string(40, 'x') + "\r", std::string(30, 'x')},  // a longer paste: the rest is not taken
  };
  for (const Case& c : cases) {
    EditorRun e(playersFile(kThree));
    e.run("E2\rYO" + c.typed + "Sq");
    EXPECT_EQ(e.player(2).ownerName, c.owner) << c.typed;
    EXPECT_EQ(e.player(2).characterName, decodePlayer(asBytes(recordBytes(kThree[1], 1))).characterName);
  }
}

TEST(PlayerEditorTest, TheThirtiethCharacterWaitsForEnterAndNothingTypedBeyondRunsAsACommand) {
  EditorRun e(playersFile(kThree));
  // There is no Enter after the thirtieth letter. If the full field ended the entry by itself, S
  // would save the name and the file would differ.
  e.run("E2\rYO" + std::string(30, 'w') + "Sq");
  EXPECT_EQ(e.file(), e.before);  // S and q went nowhere; the input ended in the entry
  EXPECT_TRUE(e.frames.shown("Enter new owner name: " + std::string(30, 'w') + "\n"));
  EXPECT_EQ(e.status, kEditorQuit);
}

TEST(PlayerEditorTest, PipedOwnerNamesEndAtTheLineFeedOfACrLfLine) {
  EditorRun e(playersFile(kThree));
  // If the CR ended the number, the LF would be taken as the answer to the edit question and, not
  // being a yes, would leave the edit before Y.
  PipedKeys keys("E2\r\nYOZed\r\nSq");
  e.run(keys);
  EXPECT_EQ(e.player(2).ownerName, "Zed" + std::string(27, ' '));
  EXPECT_EQ(e.status, kEditorQuit);
}

TEST(PlayerEditorTest, KeysTypedBeyondAnEntryAreDropped) {
  // A pasted name with an Enter and more after it: the rest would leave the edit (q) and answer (y).
  EditorRun pasted(playersFile(kThree));
  // Each string is one arrival. The entry's end at the Enter drops "qy" from its own burst, while
  // S and q come later and still work.
  TerminalBursts paste({"E", "2\r", "Y", "O", "Zed\rqy", "S", "q"});
  pasted.run(paste);
  EXPECT_EQ(pasted.player(2).ownerName, "Zed" + std::string(27, ' '));
  // Keys typed ahead of the discard question do not answer it.
  EditorRun ahead(playersFile(kThree));
  // The y arrives together with Q, before the question is on the screen, and is dropped. The n
  // then answers, so the turns are still there for S to write.
  TerminalBursts keys({"E", "2\r", "Y", "G", " ", "Qy", "n", "S", "q"});
  ahead.run(keys);
  EXPECT_EQ(ahead.player(2).turnsLeft, 9999);
}

TEST(PlayerEditorTest, LeavingWithUnsavedChangesAsksFirst) {
  struct Case {
    std::string typed;
    bool asked;
    bool saved;
  };
  // Anything but a clear yes returns to the edit menu, which the later S proves by saving. In the
  // fifth case the typed name equals the stored one once filled with blanks, so there is no change
  // to ask about.
  const Case cases[] = {
      {"E2\rYG Qyq", true, false},                     // discarded on purpose
      {"E2\rYG QnSq", true, true},                     // N goes back to the menu, where S saves
      {"E2\rYG \r\rSq", true, true},                   // the Enter after a name, then Enter again: not a yes
      {std::string("E2\rYG x\0HSq", 12), true, true},  // an extended key is no yes either
      {"E2\rYOBob Owner\rQq", false, false},           // the same name again: nothing to lose
      {"E2\rYQq", false, false},
  };
  for (const Case& c : cases) {
    EditorRun e(playersFile(kThree));
    EXPECT_EQ(e.run(c.typed), kEditorQuit) << c.typed;
    EXPECT_EQ(e.frames.shown("Discard changes? (y/N)"), c.asked) << c.typed;
    // 9999 turns in the file means that the save happened; the patterned record starts with
    // another value.
    EXPECT_EQ(e.player(2).turnsLeft == 9999, c.saved) << c.typed;
    if (!c.saved) {
      EXPECT_EQ(e.file(), e.before) << c.typed;
    }
  }
}

TEST(PlayerEditorTest, TheCardShowsWhatTheActionsChange) {
  Player p = kThree[0];
  p.frigateX = 10;
  p.frigateY = 11;
  EditorRun e(playersFile({p}));
  // Each blank ends an action's pause and brings the card back with the new values. Nothing is
  // saved, so these values come from the edit in progress and not from the file.
  e.run("E1\rYDw G T K q");
  const PlayerRecord r = decodePlayer(asBytes(recordBytes(p, 0)));
  const std::string counts = "   Minutes: " + std::to_string(r.minutesLeft) + "   Keys: " + std::to_string(r.keys);
  EXPECT_TRUE(
      e.frames.shown("Character..: Aldric\nPosition...: 5, 6   Frigate: 10, 11   Alt: 30, 31\n"
                     "Status.....: 0 (map)   Turns: " +
                     std::to_string(r.turnsLeft) + counts + "\n"));
  EXPECT_TRUE(e.frames.shown("Position...: 6, 6   Frigate: 10, 11"));
  EXPECT_TRUE(e.frames.shown("Turns: 9999   Minutes: 199   Keys: " + std::to_string(r.keys + 1) + "\n"));
  EXPECT_EQ(e.frames.attributeOf("Position...: "), makeAttribute(15, 0));
  // Labels and values have different colours. Searching from "5, 6" finds the first character of a
  // value, while the search above starts at its label.
  EXPECT_EQ(e.frames.attributeOf("5, 6   Frigate"), makeAttribute(7, 0));
  for (std::int16_t status : {1, 2, 7}) {
    Player q = kThree[0];
    q.status = status;
    EditorRun d(playersFile({q}));
    d.run("D1\rYn");
    const char* shown[] = {"", "Status.....: 1 (alt)", "Status.....: 2 (frigate)"};
    // Status 7 gets its text before shown is used, as the array ends at index 2. The delete screen
    // is used here, which shows that it has the same card.
    EXPECT_TRUE(d.frames.shown(status == 7 ? "Status.....: 7 (invalid)" : shown[status])) << status;
  }
}

TEST(PlayerEditorTest, SavingDeletingAndAbortingStayOnTheScreenAMoment) {
  struct Case {
    std::string typed;
    std::string message;
  };
  const Case cases[] = {{"E2\rYG Sq", "Choice: S\n\nSaving...\n"},
                        {"D2\rYy q", "Choice: y\n\nDeleting...\n"},
                        {"D2\rYn q", "Choice: n\n\nAborting Delete...\n"}};
  for (const Case& c : cases) {
    EditorRun e(playersFile(kThree));
    e.run(c.typed);
    // Checked with shown, not said: being written is not enough, the message has to be on a screen
    // that was presented.
    EXPECT_TRUE(e.frames.shown(c.message)) << c.message;
    // The editor waits by the test game's clock, so the three cases must end at the same fixed
    // time.
    EXPECT_EQ(e.game.clock.time(), "10:30:16") << c.message;
  }
}

TEST(PlayerEditorTest, EscapeKeepsANameStoredWithZeroBytesAsBlanks) {
  std::string file = playersFile(kThree);
  // The owner name is the first 30 bytes of the record and player 2 starts at 1000. The zeros are
  // put straight into the file's bytes, as the other tests' names are filled with blanks.
  file.replace(1000, 30, "Bob" + std::string(27, '\0'));
  EditorRun e(file);
  e.run("E2\rYO\x1bSq");
  EXPECT_EQ(e.player(2).ownerName, "Bob" + std::string(27, ' '));
}

TEST(PlayerEditorTest, OneSquareMoves) {
  struct Case {
    std::int16_t status;
    std::string key;
    std::int16_t mapX, mapY, altX, altY, frigateX, frigateY;
    std::string message;
  };
  // Starting at map 5,6, alt 30,31, frigate 10,11 (aboard: map 10,11).
  const Case cases[] = {
      {0, "w", 6, 6, 30, 31, 10, 11, "Player Moved 1 square to the West\n"},
      {0, "N", 5, 5, 30, 31, 10, 11, "to the North\n"},
      {1, "e", 5, 6, 29, 31, 10, 11, "to the East\n"},
      {1, "s", 5, 6, 30, 32, 10, 11, "to the South\n"},
      {2, "W", 11, 11, 30, 31, 11, 11, "to the West\n"},
      {2, "S", 10, 12, 30, 31, 10, 12, "to the South\n"},
      {3, "W", 5, 6, 30, 31, 10, 11, "to the WestError: unknown user status\n"},
      {0, "x", 5, 6, 30, 31, 10, 11, "to the\nError: Invalid key hit\n"},
      {0, std::string("\0H", 2), 5, 6, 30, 31, 10, 11, "Player Moved 1 square to the\n"},
  };
  for (const Case& c : cases) {
    Player p = kThree[0];
    p.status = c.status;
    p.frigateX = 10;
    p.frigateY = 11;
    // A player aboard is where the frigate is, so both pairs must start equal for the test to see
    // them move together.
    if (c.status == 2) {
      p.mapX = 10;
      p.mapY = 11;
    }
    EditorRun e(playersFile({p}));
    e.run("E1\rYD" + c.key + " Sq");
    const PlayerRecord r = e.player(1);
    EXPECT_EQ(r.mapX, c.mapX) << c.status << c.key;
    EXPECT_EQ(r.mapY, c.mapY) << c.status << c.key;
    EXPECT_EQ(r.altX, c.altX) << c.status << c.key;
    EXPECT_EQ(r.altY, c.altY) << c.status << c.key;
    EXPECT_EQ(r.frigateX, c.frigateX) << c.status << c.key;
    EXPECT_EQ(r.frigateY, c.frigateY) << c.status << c.key;
    EXPECT_TRUE(e.frames.shown(c.message)) << c.status << c.key;
    EXPECT_TRUE(e.frames.said("Direction (NSEW) -> ")) << c.status << c.key;
  }
}

TEST(PlayerEditorTest, MoveToTheFrigateOnlyWhenThereIsOne) {
  Player aboard = kThree[0];
  aboard.frigateX = 44;
  aboard.frigateY = 12;
  EditorRun e(playersFile({aboard}));
  e.run("E1\rYF Sq");
  EXPECT_EQ(e.player(1).mapX, 44);
  EXPECT_EQ(e.player(1).mapY, 12);
  EXPECT_EQ(e.player(1).locationStatus, 2);
  EXPECT_TRUE(e.frames.shown("Player Successfully moved to Frigate"));

  // The x is valid in both, so y alone decides: zero or below means no frigate, whatever x holds.
  for (std::int16_t y : {0, -3}) {
    Player none = kThree[0];
    none.frigateX = 44;
    none.frigateY = y;
    EditorRun n(playersFile({none}));
    n.run("E1\rYF Sq");
    EXPECT_EQ(n.file(), n.before);
    EXPECT_TRUE(n.frames.shown("Error: Player has no Frigate on record"));
    EXPECT_EQ(n.frames.attributeOf("Error: Player has no Frigate"), makeAttribute(12 + 128, 0));
  }
}

TEST(PlayerEditorTest, TheStartingTownIsTheFirstOddFlaggedOne) {
  struct Case {
    std::string towns;
    std::int16_t x, y;
    std::string message;
  };
  // In the first case flags 3 is the first odd value, so Greywater is taken although Later is odd
  // too. In the second neither 0 nor 4 is odd, and the last town of the file is expected.
  const Case cases[] = {
      {townRecord("Harbour", 2, "001", "002") + townRecord("Greywater", 3, "123", "045") +
           townRecord("Later", 1, "200", "200"),
       123, 45, "Player Successfully moved to 123, 45 - Greywater"},
      {townRecord("Harbour", 0, "001", "002") + townRecord("Endtown", 4, "017", "090"), 17, 90,
       "moved to 17, 90 - Endtown"},
  };
  for (const Case& c : cases) {
    Player p = kThree[0];
    // Starts aboard the frigate, so that the expected status 0 shows the move also puts the player
    // back on the map.
    p.status = 2;
    EditorRun e(playersFile({p}));
    e.game.write("towns.kmr", c.towns);
    e.run("E1\rYM Sq");
    EXPECT_EQ(e.player(1).mapX, c.x);
    EXPECT_EQ(e.player(1).mapY, c.y);
    EXPECT_EQ(e.player(1).locationStatus, 0);
    EXPECT_TRUE(e.frames.shown(c.message)) << c.message;
  }
}

TEST(PlayerEditorTest, MissingOrEmptyTownFile) {
  EditorRun missing(playersFile(kThree));
  // Turns are given first, to show that a missing town file ends the editor without saving the
  // edit in progress.
  EXPECT_EQ(missing.run("E1\rYG M Sq"), kEditorFileNotOpened);
  EXPECT_EQ(missing.errors.str(), "Error: File 'TOWNS.KMR' could not be opened\n");
  EXPECT_EQ(missing.file(), missing.before);

  EditorRun empty(playersFile(kThree));
  // These 41 bytes must count as no town at all. The file does open, so this is a message on the
  // screen and the editor goes on, unlike the missing file above.
  empty.game.write("towns.kmr", std::string(41, '1'));
  EXPECT_EQ(empty.run("E1\rYM Sq"), kEditorQuit);
  EXPECT_EQ(empty.file(), empty.before);
  EXPECT_TRUE(empty.frames.shown("Error: No town on record"));
}

TEST(PlayerEditorTest, DeleteChangesOnlyThePositionAndTheName) {
  EditorRun e(playersFile(kThree));
  // The first y confirms the player shown. At the second question x is no answer and is asked
  // again, and the next y deletes.
  e.run("D2\ryxy q");
  EXPECT_TRUE(e.frames.said("Are you sure? (y/n)\n\nChoice: x\n"));
  EXPECT_TRUE(e.frames.said("Choice: y\n\nDeleting...\n"));
  const std::string after = e.file();
  ASSERT_EQ(after.size(), e.before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Player 2 starts at 1000, so these are bytes 58 to 61 of the record, two coordinates of two
    // bytes each, and bytes 200 to 216, the 17 characters of the name.
    const bool position = i >= 1058 && i < 1062;
    const bool name = i >= 1200 && i < 1217;
    if (!position && !name) {
      EXPECT_EQ(after[i], e.before[i]) << i;
    }
  }
  EXPECT_EQ(after.substr(1200, 17), "#" + std::string(16, ' '));
  EXPECT_EQ(e.player(2).mapX, 0);
  EXPECT_EQ(e.player(2).mapY, 0);
}

TEST(PlayerEditorTest, DeleteNeedsBothConfirmations) {
  // A refusal at the first question, an Enter in place of a yes, and a refusal at the second
  // question in either case. In the last one a zero byte makes the S an extended key, which must
  // not count as a yes.
  for (const std::string& typed :
       std::vector<std::string>{"D2\rn", "D2\r\r", "D2\rYn", "D2\rYN", std::string("D2\ry\0Sn", 8)}) {
    EditorRun e(playersFile(kThree));
    e.run(typed + "q");
    EXPECT_EQ(e.file(), e.before) << typed;
    EXPECT_EQ(e.status, kEditorQuit) << typed;
  }
}

TEST(PlayerEditorTest, ZeroAtTheNumberPrompts) {
  for (const std::string& line : std::vector<std::string>{"0", "", "abc"}) {
    EditorRun edit(playersFile(kThree));
    // An empty line and letters count as 0. At the edit prompt that ends the whole editor with its
    // own status, so the q is never read and "Exiting" never shown. At the delete prompt below it
    // goes back to the menu, where q is read.
    EXPECT_EQ(edit.run("E" + line + "\rq"), kEditorEditEnded) << line;
    EXPECT_FALSE(edit.frames.shown("Exiting")) << line;
    EXPECT_EQ(edit.keysLeft, 1u) << line;

    EditorRun del(playersFile(kThree));
    EXPECT_EQ(del.run("D" + line + "\rq"), kEditorQuit) << line;
    EXPECT_TRUE(del.frames.shown("Exiting")) << line;
    EXPECT_EQ(del.keysLeft, 0u) << line;
  }
}

TEST(PlayerEditorTest, AnEmptyPlayerFileHasOnePlayerPastItsEnd) {
  // The number 1 is accepted although there is no record, and the read then fails. Edit and delete
  // report it with the same text but different statuses, while the list just shows nobody.
  EditorRun edit("");
  EXPECT_EQ(edit.run("E1\rq"), kEditorEditEnded);
  EXPECT_EQ(edit.errors.str(), "Error: Tried to seek past end of file\n");
  EditorRun del("");
  EXPECT_EQ(del.run("D1\rq"), kEditorDeletePastEnd);
  EXPECT_EQ(del.errors.str(), "Error: Tried to seek past end of file\n");
  EXPECT_EQ(del.file(), "");
  EditorRun list("");
  EXPECT_EQ(list.run("L q"), kEditorQuit);
}

TEST(PlayerEditorTest, AMissingPlayerFileEndsWithStatusOne) {
  EditorRun e;
  EXPECT_EQ(e.run("q"), kEditorFileNotOpened);
  EXPECT_EQ(e.errors.str(), "Error: File 'PLAYERS.KMR' could not be opened\n");
  // The failed open must not leave an empty PLAYERS.KMR behind.
  EXPECT_EQ(e.game.files(""), std::vector<std::string>{});
}

TEST(PlayerEditorTest, AFileThatExistsButCannotBeOpenedIsNamedThenItsReasonFollows) {
  struct Case {
    std::string denied;
    std::string typed;
    std::string message;
  };
  const Case cases[] = {
      {"players.kmr", "q", "Error: File 'PLAYERS.KMR' could not be opened\n"},
      {"towns.kmr", "E1\rYM Sq", "Error: File 'TOWNS.KMR' could not be opened\n"},
  };
  for (const Case& c : cases) {
    EditorRun e(playersFile(kThree));
    e.game.write("towns.kmr", townRecord("Harbour", 1, "001", "002"));
    // Denies one name and passes the rest on to the game's files. The file itself was written
    // through the game and exists, so the second error line has a reason to give.
    testing::OneFileDenied fs(e.game.fs, c.denied);
    MemoryKeys keys(c.typed);
    EXPECT_EQ(e.run(keys, fs), kEditorFileNotOpened) << c.denied;
    EXPECT_EQ(e.errors.str(), c.message + fs.deniedText() + "\n");
    EXPECT_EQ(e.file(), e.before);
  }
}

TEST(PlayerEditorTest, EditConfirmationTakesOnlyYes) {
  // If one of these let the edit begin, G and S would write 9999 turns. The unchanged file shows
  // that they were read elsewhere, without effect.
  for (const std::string& typed : std::vector<std::string>{"E2\r\rGS", "E2\rnGS", std::string("E2\r\0yGS", 7)}) {
    EditorRun e(playersFile(kThree));
    e.run(typed + "q");
    EXPECT_EQ(e.file(), e.before) << typed;
  }
}

TEST(PlayerEditorTest, ColoursOfTheCardAndTheMessages) {
  EditorRun e(playersFile(kThree));
  e.run("E2\rYG q");
  EXPECT_EQ(e.frames.attributeOf("Owner......: "), makeAttribute(15, 0));
  // The list is never opened here, so the first place where this name appears is the card.
  EXPECT_EQ(e.frames.attributeOf("Bob Owner"), makeAttribute(15, 1));
  EXPECT_EQ(e.frames.attributeOf("Character..: "), makeAttribute(15, 0));
  EXPECT_EQ(e.frames.attributeOf("Brom"), makeAttribute(15, 4));
  EXPECT_EQ(e.frames.attributeOf("Kestrelmoor ][ Player Editor - Edit Player"), makeAttribute(15, 4));
  EXPECT_EQ(e.frames.attributeOf("Player Given 9999 turns"), makeAttribute(14, 0));
  EXPECT_EQ(e.frames.attributeOf("[Pause]"), makeAttribute(15, 5));
  EXPECT_EQ(e.frames.attributeOf("[S]ave & Exit"), makeAttribute(11, 0));
  EXPECT_EQ(e.frames.attributeOf("Choice: "), makeAttribute(10, 0));
  // A number that exists brings no refusal, so this also checks the -1 that attributeOf gives for
  // text no frame held.
  EXPECT_EQ(e.frames.attributeOf("No such"), -1);
}

}  // namespace
}  // namespace km2
