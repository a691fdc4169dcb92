/*
 * Drives the setup editor from scripted keystrokes and checks what the operator sees and what ends
 * up in km2.cfg and km2nodes.cfg. A test types its keys through SetupRun, which runs the editor on
 * a game directory of its own, while Frames records the screen at each wait for a key and the
 * running text. The key strings follow the menus: a letter opens a screen, another picks a field,
 * a carriage return ends an entry, P goes back and S saves. Special key sources and clocks stand
 * in where something must happen between two keys or during a pause.
 */
#include "tools/setup/setup_editor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/text_util.h"
#include "tests/support/denied_files.h"
#include "tests/support/test_game.h"

namespace km2 {
namespace {

// Every screen as it stood when the editor waited for a key, and the text written.
struct Frames : Display {
  // Joins the rows into one string, each cut at its trailing blanks and ended by a newline. An
  // expected text can therefore span several rows, and a newline right after a value proves that
  // nothing else follows on that row.
  void present(const ScreenConsole& screen) override {
    std::string rows;
    for (int row = 1; row <= kScreenRows; ++row) rows += screen.rowTrimmed(row) + "\n";
    frames.push_back(rows);
  }
  void text(std::string_view t) override { stream += t; }
  void lineEnd() override { stream += '\n'; }
  // Looks through the whole history, not just the last screen, so a message that was later cleared
  // still counts. It says nothing about when or in what order the texts appeared.
  bool shown(std::string_view text) const {
    for (const auto& f : frames) {
      if (f.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> frames;
  std::string stream;
};

// Typed keys, with a change to the game directory once the keys before it are read:
// the sysop mends a file between two tries.
class KeysAndMends : public MemoryKeys {
 public:
  struct Step {
    std::string keys;
    std::function<void()> mend;  // after the keys
  };
  // Queues the keys of all steps at once. The loop has to read the member steps_, because the
  // parameter of nearly the same name has already been moved from.
  explicit KeysAndMends(std::vector<Step> steps) : steps_(std::move(steps)) {
    for (const Step& s : steps_) type(s.keys);
  }
  // A mend runs when the editor asks for the key after its step, not when the step's last key is
  // handed over. With "BANew name\rPS" the 13th key starts the save, and the mend waits for the
  // 14th request, so the save has already failed and reported by then.
  std::optional<std::uint8_t> nextByte() override {
    // A loop rather than a single test, so that steps without keys run their mends one after
    // another before the next key is given out.
    while (next_ < steps_.size() && read_ == steps_[next_].keys.size()) {
      // A step may carry no mend, as {"S", {}} does, and calling an empty std::function would
      // throw.
      if (steps_[next_].mend) steps_[next_].mend();
      ++next_;
      read_ = 0;
    }
    ++read_;
    return MemoryKeys::nextByte();
  }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::size_t read_ = 0;
};

// One editor session with its own game directory, clock and recorded frames. Tests build a fresh
// one per case so that files and frames of one case cannot satisfy the checks of the next.
struct SetupRun {
  // Types the keys into the editor started on config; returns km2.cfg as left.
  std::string run(std::string_view typed, const ConfigRecord& config) {
    MemoryKeys keys(typed);
    ScreenConsole screen(keys, &frames);
    editSetup(screen, fs, clock, config);
    // Zero here shows that the editor asked for every typed key before it returned.
    keysLeft = keys.left();
    return config_();
  }
  std::string run(std::string_view typed) { return run(typed, defaultConfig()); }
  // For tests that bring their own key source or file system. It does not set keysLeft, so those
  // tests ask their key source for what is left.
  void run(KeySource& keys, FileSystem& files, const ConfigRecord& config) {
    ScreenConsole screen(keys, &frames);
    editSetup(screen, files, clock, config);
  }
  // Gives an empty string when no km2.cfg was written, which is how the tests recognise that
  // nothing was saved.
  std::string config_() const { return game.read("km2.cfg"); }
  ConfigRecord saved() const { return decodeConfig(asBytes(config_())); }
  std::string nodes() const { return game.read("km2nodes.cfg"); }
  const std::string& stream() const { return frames.stream; }

  // Must stay ahead of fs and clock: members are initialised in the order of declaration, and both
  // references are bound to parts of game.
  testing::TestGame game;
  FileSystem& fs = game.fs;
  FixedClock& clock = game.clock;
  Frames frames;
  std::size_t keysLeft = 0;
};

// Node setup turns the operator away while the game path is blank, so the tests that need to reach
// the node prompt start from this record.
ConfigRecord withGamePath() {
  ConfigRecord c = defaultConfig();
  c.gamePath = "/srv/km2";
  return c;
}

TEST(SetupEditorTest, TheMainMenu) {
  SetupRun s;
  s.run("Q");
  // The first frame is the menu as it stood before Q was read.
  const std::string& menu = s.frames.frames.front();
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // screen begins with the menu and leaves the rows below it open.
  EXPECT_EQ(
      menu.rfind("Kestrelmoor II Setup\n\n[B] BBS Details\n[G] Game Options\n[I] Inter-BBS Details\n[N] Node Setup\n"
                 "[P] Paths\n\n[Q] Quit with NO save\n[S] Save changes and Quit\n\nWhich ->\n",
                 0),
      0u);
  EXPECT_EQ(s.stream().find("Saving"), std::string::npos);
}

TEST(SetupEditorTest, ColoursOfTheFrameAndTheHelpLine) {
  SetupRun s;
  MemoryKeys keys("BA");
  // The screen is built here instead of through SetupRun, whose own screen is gone once run
  // returns; this test reads cell colours afterwards. The input ends at the name prompt, so that
  // prompt is what the screen still holds.
  ScreenConsole screen(keys, &s.frames);
  editSetup(screen, s.fs, s.clock, defaultConfig());
  // The last frame: the BBS name prompt with its help on row 25.
  EXPECT_EQ(screen.cell(1, 1).attribute, makeAttribute(15, 4));
  EXPECT_EQ(screen.cell(12, 1).attribute, makeAttribute(7, 0));  // the title's cells only
  const int closing = screen.findRow("[P] Previous Menu");
  // The row found is used as a cell coordinate next, so the test stops here if the line is not on
  // the screen.
  ASSERT_GT(closing, 0);
  EXPECT_EQ(attributeForeground(screen.cell(1, closing).attribute), 3);
  EXPECT_EQ(attributeForeground(screen.cell(1, screen.findRow("Which ->")).attribute), 10);
  // The help text is 19 characters long, and 61 blanks fill it up to the 80 columns. The reversed
  // colours checked below reach column 79 only; column 80 keeps the normal ones.
  EXPECT_EQ(screen.rowText(25), "Name of your system" + std::string(61, ' '));
  EXPECT_EQ(screen.cell(1, 25).attribute, makeAttribute(0, 7));
  EXPECT_EQ(screen.cell(79, 25).attribute, makeAttribute(0, 7));
  EXPECT_EQ(screen.cell(80, 25).attribute, makeAttribute(7, 0));
  const int prompt = screen.findRow("New BBS Name:");
  EXPECT_EQ(prompt, screen.findRow("Which ->A") + 2);  // after an empty line
  EXPECT_EQ(screen.screenCursorRow(), prompt);
  EXPECT_EQ(attributeForeground(screen.cell(1, prompt).attribute), 7);
}

// The entry starts out holding the tag "Z9": Enter keeps it, two backspaces make the answer empty.
TEST(SetupEditorTest, LeagueTags) {
  // The first ordinary key replaces the held tag, so "a1" gives "A1", while a backspace edits it:
  // "\b8" turns Z9 into Z and then Z8. A tag that is too long or holds a character other than a
  // letter or digit is stored as two blanks, and a single character is padded to two.
  struct Case {
    std::string typed;
    std::string stored;
  };
  ConfigRecord start = defaultConfig();
  start.leagueTag = "Z9";
  for (const Case& c : std::vector<Case>{{"a1", "A1"},
                                         {"  b2 ", "B2"},
                                         {"ABC", "  "},
                                         {"\b\b", "  "},
                                         {"A-", "  "},
                                         {"-A", "  "},
                                         {"7", "7 "},
                                         {"", "Z9"},
                                         {"\b8", "Z8"}}) {
    SetupRun s;
    const std::string cfg = s.run("IB" + c.typed + "\rPS", start);
    // Checked before substr, which throws when the offset lies beyond the end, as it would on an
    // empty file.
    ASSERT_EQ(cfg.size(), ConfigRecord::kSize) << c.typed;
    EXPECT_EQ(cfg.substr(ConfigRecord::Offset::leagueTag, 2), c.stored) << c.typed;
  }
}

// An answer outside the range is not pulled to the nearest limit but replaced by a fixed value for
// that field: 200 for the time per character gives 60, not 199. Zero is in range for the
// inactivity days but not for the time or the duels. Fractions are rounded, so 12.6 becomes 13,
// and the eleven-digit number checks a value too large for 32 bits.
TEST(SetupEditorTest, NumbersOutOfRangeTakeTheirFallback) {
  struct Case {
    char key;
    std::string typed;
    std::size_t offset;
    int stored;
  };
  using O = ConfigRecord::Offset;
  const Case cases[] = {
      {'D', "0", O::maxTimePerCharacter, 60},
      {'D', "200", O::maxTimePerCharacter, 60},
      {'D', "199", O::maxTimePerCharacter, 199},
      {'D', "abc", O::maxTimePerCharacter, 60},
      {'E', "10000", O::turnsPerCharacter, 1500},
      {'E', "9999", O::turnsPerCharacter, 9999},
      {'E', "99999999999", O::turnsPerCharacter, 1500},
      {'C', "-1", O::inactivityDays, 50},
      {'C', "0", O::inactivityDays, 0},
      {'C', "1000", O::inactivityDays, 50},
      {'H', "100", O::joustsPerDay, 6},
      {'H', "99", O::joustsPerDay, 99},
      {'I', "0", O::duelsPerDay, 3},
      {'I', "12", O::duelsPerDay, 12},
      {'J', "201", O::distanceBetweenCastles, 20},
      {'J', "12.6", O::distanceBetweenCastles, 13},
      {'J', "200", O::distanceBetweenCastles, 200},
  };
  for (const Case& c : cases) {
    SetupRun s;
    const std::string cfg = s.run(std::string("G") + c.key + c.typed + "\rPS");
    ASSERT_EQ(cfg.size(), ConfigRecord::kSize);
    // Reads the 16-bit value straight from the saved bytes, so the field's place in the file is
    // checked along with its value.
    EXPECT_EQ(decodeFixed16(asBytes(cfg), c.offset), c.stored) << c.key << " " << c.typed;
  }
}

// A km2.cfg written by another program may hold a league option that the
// coordinator's packets cannot carry: it is not saved so, and the sysop is
// told which and where to mend it.
TEST(SetupEditorTest, ALeagueOptionThePacketsCannotCarryIsNotSavedUntilMended) {
  struct Case {
    // A pointer to the member lets one loop spoil a field before the run and read the same field
    // back afterwards.
    std::int16_t ConfigRecord::*field;
    std::int16_t value;
    char key;
    std::string told;
  };
  const Case cases[] = {
      {&ConfigRecord::joustsPerDay, 300, 'H', "jousts per day 300"},
      {&ConfigRecord::duelsPerDay, -1, 'I', "duels per day -1"},
      {&ConfigRecord::distanceBetweenCastles, 256, 'J', "distance between castles 256"},
  };
  for (const Case& c : cases) {
    SetupRun s;
    ConfigRecord start = defaultConfig();
    start.*c.field = c.value;
    // The first S is refused and leaves the editor at the main menu. G and the field's key then
    // open the entry, 12 replaces the bad value, and the second S goes through.
    const std::string cfg = s.run(std::string("SG") + c.key + "12\rPS", start);
    EXPECT_TRUE(s.frames.shown("Error: km2.cfg not saved\n" + c.told +
                               " does not fit the league's packets (0 to 255)\n"
                               "Mend it on the Game Options screen (G), then save with S."))
        << c.told;
    ASSERT_EQ(cfg.size(), ConfigRecord::kSize) << c.told;
    EXPECT_EQ(s.saved().*c.field, 12) << c.told;
  }
}

TEST(SetupEditorTest, YesNoAnswers) {
  struct Case {
    char key;
    std::string typed;
    std::size_t offset;
    char stored;
  };
  using O = ConfigRecord::Offset;
  // For the dead players only a lone "n" means no; "no", "x" and an emptied answer all give Y. The
  // hemisphere likewise takes only a lone "s" as S. An emptied answer on the seasons is stored as
  // a blank instead of a letter.
  const Case cases[] = {
      {'G', "no", O::deadPlayersWait, 'Y'},    {'G', "n", O::deadPlayersWait, 'N'},
      {'G', "\b", O::deadPlayersWait, 'Y'},    {'G', "x", O::deadPlayersWait, 'Y'},
      {'A', "yes", O::seasonsFollowDate, 'Y'}, {'A', "n", O::seasonsFollowDate, 'N'},
      {'A', "\b", O::seasonsFollowDate, ' '},  {'B', "south", O::hemisphere, 'N'},
      {'B', "s", O::hemisphere, 'S'},          {'G', "", O::deadPlayersWait, 'N'},  // Enter keeps the answer
      {'B', "", O::hemisphere, 'S'},
  };
  for (const Case& c : cases) {
    SetupRun s;
    ConfigRecord start = defaultConfig();
    // The stored answers differ from the fallbacks Y and N of the dead players and the hemisphere,
    // so a fallback cannot be mistaken for a value that was kept.
    start.deadPlayersWait = 'N';
    start.seasonsFollowDate = 'N';
    start.hemisphere = 'S';
    const std::string cfg = s.run(std::string("G") + c.key + c.typed + "\rPS", start);
    EXPECT_EQ(cfg[c.offset], c.stored) << c.key << " " << c.typed;
  }
}

TEST(SetupEditorTest, DropFileType) {
  // Unlike the game options, this number is pulled into its range of 0 to 1: 7 gives 1 and -3
  // gives 0. 0.6 rounds up to 1, an emptied entry counts as 0, and Enter alone keeps the 1 that
  // was there.
  for (const auto& [typed, stored] : std::vector<std::pair<std::string, int>>{
           {"7", 1}, {"-3", 0}, {"0", 0}, {"1", 1}, {"0.6", 1}, {"\b", 0}, {"", 1}}) {
    SetupRun s;
    ConfigRecord start = defaultConfig();
    start.dropFileType = 1;
    const std::string cfg = s.run("BD" + typed + "\rPS", start);
    EXPECT_EQ(decodeFixed16(asBytes(cfg), ConfigRecord::Offset::dropFileType), stored) << typed;
  }
  SetupRun shown;
  ConfigRecord start = defaultConfig();
  start.dropFileType = 1;
  // Opens the BBS screen only to record it. Nothing was changed, so Q leaves without a question
  // and needs no further key.
  shown.run("BPQ", start);
  EXPECT_TRUE(shown.frames.shown("[D] Drop File Type        : DOOR.SYS\n"));
}

TEST(SetupEditorTest, TextFieldsAreCutToTheirWidth) {
  SetupRun s;
  const std::string longText(60, 'x');
  // Four screens are visited in one run: the BBS details, the paths, the inter-BBS details and the
  // main menu for the save. The path keeps its leading blank, whereas the address loses the blanks
  // on both sides. Saved entries are padded with blanks, but a field nobody touched keeps its zero
  // bytes.
  const std::string cfg =
      s.run("BA" + longText + "\rBThe Sysop\rPPA c:\\km2\rB" + longText + "\rPI" + "C  1:234/5.6 \rPS");
  using O = ConfigRecord::Offset;
  EXPECT_EQ(cfg.substr(O::bbsName, 50), std::string(50, 'x'));
  EXPECT_EQ(cfg.substr(O::sysopName, 50), "The Sysop" + std::string(41, ' '));
  EXPECT_EQ(cfg.substr(O::gamePath, 50), " c:\\km2" + std::string(43, ' '));  // as typed
  EXPECT_EQ(cfg.substr(O::inboundPath, 50), std::string(50, 'x'));
  EXPECT_EQ(cfg.substr(O::outboundMailPath, 50), std::string(50, '\0'));  // never set
  EXPECT_EQ(cfg.substr(O::bbsAddress, 20), "1:234/5.6" + std::string(11, ' '));
}

TEST(SetupEditorTest, MailerType) {
  for (const auto& [key, stored] : std::vector<std::pair<std::string, std::string>>{
           {"b", "Binkley"}, {"F", "Frontdoor/D'Bridge"}, {"N", "[None]"}, {"z", "[None]"}}) {
    SetupRun s;
    // The mailer choice is a single key without Enter, so P right after it already goes back to
    // the main menu. Either case of the letter works, and an unknown letter such as z selects
    // none.
    const std::string cfg = s.run("IA" + key + "PS");
    EXPECT_EQ(cfg.substr(ConfigRecord::Offset::mailerType, 20), stored + std::string(20 - stored.size(), ' '));
    EXPECT_TRUE(s.frames.shown("Mailer Type\n\n[B]inkley\n[F]rontdoor/D'Bridge\n[N]one\nWhich ->"));
    EXPECT_TRUE(s.frames.shown("[A] Mailer Type                 : " + stored + "\n"));
  }
}

TEST(SetupEditorTest, QuitLeavesTheFileAndSaveWritesTheWholeRecord) {
  ConfigRecord start = withGamePath();
  std::array<std::uint8_t, ConfigRecord::kSize> bytes = encodeConfig(start);
  // Each reserved byte gets a value derived from its position, wrapping to 0 at 256, so a byte
  // that is lost, cleared or shifted shows up in the comparison.
  for (std::size_t i = 250; i < 310; ++i) bytes[i] = static_cast<std::uint8_t>(i);  // reserved
  bytes[340] = 0x5A;
  const std::string original = asString(bytes);
  // Decoded again from the altered bytes, so that the record handed to the editor carries the
  // reserved bytes too. Without this the save could not give them back.
  start = decodeConfig(bytes);

  SetupRun quit;
  quit.game.write("km2.cfg", original);
  // The y answers the question about discarding, which Q asks because the name and the turns were
  // changed.
  EXPECT_EQ(quit.run("BANew name\rPGE42\rPQy", start), original);

  SetupRun save;
  save.game.write("km2.cfg", original);
  const std::string cfg = save.run("BANew name\rPGE42\rPS", start);
  ASSERT_EQ(cfg.size(), ConfigRecord::kSize);
  ConfigRecord expected = start;
  expected.bbsName = "New name" + std::string(42, ' ');
  expected.turnsPerCharacter = 42;
  const auto expectedBytes = encodeConfig(expected);
  // Compares the whole file: only the name and the turns may differ from the record the editor was
  // given.
  EXPECT_EQ(cfg, asString(expectedBytes));
  EXPECT_EQ(cfg.substr(250, 60), original.substr(250, 60));
  EXPECT_NE(save.stream().find("Which ->S\nSaving....\nDone!\n"), std::string::npos);
  // The fixed clock has moved on by one second, the pause the editor makes on saving.
  EXPECT_EQ(save.clock.now().second, testing::testDateTime().second + 1);
}

TEST(SetupEditorTest, AFailedSaveSaysTheFileAndTheCauseAndKeepsTheChanges) {
  SetupRun s;
  // A directory in the file's place makes the save fail. The mend removes it before the second S,
  // which must then write the changes typed before the failure.
  s.game.makeDirectories("km2.cfg");
  KeysAndMends keys({{"BANew name\rPS", [&s] { s.game.removeAll("km2.cfg"); }}, {"S", {}}});
  s.run(keys, s.fs, defaultConfig());
  // "is a directory" in memory, "Is a directory" on the disk.
  EXPECT_TRUE(s.frames.shown("[S] Save changes and Quit\n\nError: km2.cfg could not be saved\nkm2.cfg: "));
  EXPECT_TRUE(
      s.frames.shown("s a directory\nYour changes are kept: mend the cause, then save again with S.\n\nWhich ->\n"));
  EXPECT_EQ(s.saved().bbsName.substr(0, 8), "New name");
  EXPECT_TRUE(s.frames.shown("Done!"));
  EXPECT_EQ(keys.left(), 0u);
}

TEST(SetupEditorTest, EndOfInputQuitsWithoutSaving) {
  // The input breaks off at different depths: in a menu, in an empty or half-typed entry, at the
  // node number and inside a node's fields. The game path is set so that the node cases get past
  // the path check.
  for (const std::string& typed : std::vector<std::string>{"", "B", "BA", "GD12", "N", "N3\r", "N3\rA"}) {
    SetupRun s;
    s.run(typed, withGamePath());
    EXPECT_EQ(s.config_(), "") << typed;
    EXPECT_FALSE(s.game.exists("km2nodes.cfg")) << typed;
  }
}

TEST(SetupEditorTest, QuitAfterChangesAsksBeforeThrowingThemAway) {
  struct Case {
    std::string typed;
    bool asked;
    std::string saved;  // km2.cfg's BBS name afterwards; nothing when no km2.cfg was written
  };
  // Only y discards. After n or Escape the next key is an S for the main menu, and the saved name
  // proves that the change survived the question.
  const Case cases[] = {
      {"BANew name\rPQy", true, ""},
      {"BANew name\rPQnS", true, "New name"},  // N: back to the menu, the change kept
      {"BANew name\rPQ\x1bS", true, "New name"},
      {"Q", false, ""},
      {"BA\rPQ", false, ""},  // Enter on the name as it was changes nothing
  };
  for (const Case& c : cases) {
    SetupRun s;
    const std::string cfg = s.run(c.typed);
    EXPECT_EQ(s.frames.shown("Which ->Q\n\nDiscard changes? (y/N)"), c.asked) << c.typed;
    // An empty file cannot be decoded as a record, so that case is answered before saved() is
    // called.
    EXPECT_EQ(cfg.empty() ? "" : trimRight(s.saved().bbsName), c.saved) << c.typed;
    EXPECT_EQ(s.keysLeft, 0u) << c.typed;
  }
}

TEST(SetupEditorTest, EscapeAtAValuePromptKeepsTheValue) {
  ConfigRecord start = defaultConfig();
  // The zero padding makes a silent rewrite visible: storing the name again would pad it with
  // blanks and break the byte comparison at the end.
  start.bbsName = "Old BBS" + std::string(43, '\0');  // as a field the game filled with zero bytes
  start.turnsPerCharacter = 1234;
  start.leagueTag = "K2";
  SetupRun s;
  const std::string cfg = s.run(
      "BAOther\x1b"
      "PGE42\x1b"
      "PIB\b\b\x1b"
      "PS",
      start);
  EXPECT_EQ(cfg, asString(encodeConfig(start)));
}

TEST(SetupEditorTest, EachEntryShowsTheCurrentValueAndTakesNoMoreThanItsFieldsWidth) {
  struct Case {
    std::string open;  // the keys to the field's prompt
    std::string prompt;
    std::string current;  // the value the entry starts out holding
    std::size_t width;
  };
  const Case cases[] = {
      {"BA", "New BBS Name:", "Old BBS", 50},
      {"BB", "New Sysop Name:", "The Sysop", 50},
      {"PA", "New Kestrelmoor II Path:", "/srv/km2", 50},
      {"IC", "BBS Address : ", "1:2/3", 20},
      {"GE", "Number of turns per character (9999 Max) : ", "1234", 11},
      {"GA", "Seasons follow date (Y/N) :", "Y", 11},
  };
  ConfigRecord start = withGamePath();
  start.bbsName = "Old BBS";
  start.sysopName = "The Sysop";
  start.bbsAddress = "1:2/3";
  start.turnsPerCharacter = 1234;
  for (const Case& c : cases) {
    SetupRun s;
    // The input ends without Enter. The frame before the first 7 shows the held value, the first 7
    // replaces it, and the following ones fill the entry until its width is reached; the rest of
    // the 60 are not taken.
    s.run(c.open + std::string(60, '7'), start);
    EXPECT_TRUE(s.frames.shown(c.prompt + c.current + "\n")) << c.prompt;
    EXPECT_TRUE(s.frames.shown(c.prompt + std::string(c.width, '7') + "\n")) << c.prompt;
    EXPECT_FALSE(s.frames.shown(c.prompt + std::string(c.width + 1, '7'))) << c.prompt;
  }
}

TEST(SetupEditorTest, TheMainMenuSaysThatTheRunsWaitForSetup) {
  SetupRun s;
  s.run("Q");
  EXPECT_NE(
      s.frames.frames.front().find("\nINBOUND, OUTBOUND and MSG wait until SETUP is left: it holds km2tools.lck\n"),
      std::string::npos)
      << s.frames.frames.front();
}

// Builds the 12 bytes a node's settings take up in km2nodes.cfg: two 16-bit numbers, the 32-bit
// baud rate and two more 16-bit numbers. Each node has 128 bytes, so node n starts at (n - 1) *
// 128 and 116 bytes follow its settings.
std::string nodeRecord(std::int16_t comport, std::int16_t irq, std::int32_t baud, std::int16_t handshake,
                       std::int16_t fossil) {
  std::string r;
  appendFixed16(r, comport);
  appendFixed16(r, irq);
  appendFixed32(r, baud);
  appendFixed16(r, handshake);
  appendFixed16(r, fossil);
  return r;
}

TEST(NodeSetupTest, ABlankGamePathSendsToThePathsFirst) {
  SetupRun s;
  ConfigRecord start = defaultConfig();
  // Blanks and zero bytes are mixed, since both count as an unset path.
  start.gamePath = std::string(20, ' ') + std::string(30, '\0');
  s.run("N3\rQ", start);
  EXPECT_NE(s.stream().find("NODE SETUP\n\nKestrelmoor II path not setup - Enter [P]aths first\n"), std::string::npos);
  // The message stands for four seconds before the main menu returns.
  EXPECT_EQ(s.clock.now().second, testing::testDateTime().second + 4);
  EXPECT_EQ(s.keysLeft, 0u);  // "3" and CR went to the main menu, which ignored them
  EXPECT_FALSE(s.game.exists("km2nodes.cfg"));
}

// Keys on their way: what the terminal has delivered and the program not yet read, which
// dropTypeahead drops, and the keys the sysop types later.
class TerminalBuffer : public KeySource {
 public:
  explicit TerminalBuffer(std::string_view later) : later_(later) {}
  void typeNow(std::string_view keys) { delivered_.type(keys); }
  // Delivered keys come before the later ones, so anything typed during a pause is read next
  // unless the editor drops it first.
  std::optional<std::uint8_t> nextByte() override {
    if (delivered_.left() > 0) return delivered_.nextByte();
    return later_.nextByte();
  }
  void dropTypeahead() override {
    while (delivered_.left() > 0) delivered_.nextByte();
  }

 private:
  MemoryKeys delivered_, later_;
};

// The sysop types while a timed message stands.
struct TypingWhileAsleep : Clock {
  explicit TypingWhileAsleep(TerminalBuffer& keys, std::string typed) : keys(keys), typed(std::move(typed)) {}
  DateTime now() override { return testing::testDateTime(); }
  // Returns at once and leaves the keys in the terminal's buffer, as if they had been typed during
  // the pause.
  void sleepSeconds(int) override { keys.typeNow(typed); }
  TerminalBuffer& keys;
  std::string typed;
};

TEST(NodeSetupTest, KeysTypedWhileThePathMessageStandsDoNotRunAfterIt) {
  SetupRun s;
  ConfigRecord start = defaultConfig();
  start.bbsName = "Before";
  TerminalBuffer keys("NBANew name\rPS");
  // If these keys were not dropped, Q would leave the editor at once, as nothing has been changed
  // yet, and the new name would never be typed or saved.
  TypingWhileAsleep clock(keys, "Qy");
  ScreenConsole screen(keys, &s.frames);
  editSetup(screen, s.fs, clock, start);
  EXPECT_EQ(trimRight(s.saved().bbsName), "New name");
}

TEST(NodeSetupTest, Node3OnANewFile) {
  SetupRun s;
  // After S the editor asks for the next node number; 0 leaves for the main menu and Q ends the
  // session.
  s.run("N3\rA2\rB5\rC116000\rD2\rE1\rS0\rQ", withGamePath());
  EXPECT_TRUE(
      s.frames.shown("Node 3\n\n[A] Comport             : 0\n[B] IRQ                 : 0\n"
                     "[C] Locked Baud         : 0\n[D] Handshake           : None\n"
                     "[E] Use Fossil          : No\n\n[Q] Quit with no save\n"
                     "[S] Save this Node information\n\nWhich ->"));
  EXPECT_TRUE(s.frames.shown("[D] Handshake           : CTS/RTS\n[E] Use Fossil          : Yes\n"));
  const std::string nodes = s.nodes();
  // Saving node 3 to a new file fills the 256 bytes of nodes 1 and 2 with zeros and puts the
  // settings at 256. The file then reaches at least 3 * 128 = 384 bytes.
  ASSERT_GE(nodes.size(), 384u);
  EXPECT_EQ(nodes.substr(0, 256), std::string(256, '\0'));
  EXPECT_EQ(nodes.substr(256, 12), nodeRecord(2, 5, 116000, 2, 1));
  EXPECT_EQ(s.config_(), "");  // the node save is not the save of km2.cfg
}

TEST(NodeSetupTest, StoredAndTypedRanges) {
  SetupRun s;
  // Node 1 is filler and node 2 holds values one above the typed limits. On display the IRQ, baud
  // rate, handshake and fossil driver fall back to zero, while the stored comport 100 is shown as
  // it is; typing 100 below gives 0.
  std::string file = std::string(128, '\x11') + nodeRecord(100, 16, 116001, 4, 2) + std::string(116, '\x22');
  s.game.write("km2nodes.cfg", file);
  s.run("N2\rQ0\rQ", withGamePath());
  EXPECT_TRUE(
      s.frames.shown("[A] Comport             : 100\n[B] IRQ                 : 0\n"
                     "[C] Locked Baud         : 0\n[D] Handshake           : None\n"
                     "[E] Use Fossil          : No\n"));
  EXPECT_EQ(s.nodes(), file);  // Q writes nothing

  struct Case {
    char key;
    std::string typed;
    std::string expected;
  };
  const Case cases[] = {
      {'A', "100", nodeRecord(0, 3, 9600, 1, 1)}, {'A', "99", nodeRecord(99, 3, 9600, 1, 1)},
      {'A', "-1", nodeRecord(0, 3, 9600, 1, 1)},  {'B', "16", nodeRecord(1, 0, 9600, 1, 1)},
      {'B', "15", nodeRecord(1, 15, 9600, 1, 1)}, {'C', "116000", nodeRecord(1, 3, 116000, 1, 1)},
      {'C', "116001", nodeRecord(1, 3, 0, 1, 1)}, {'C', "-5", nodeRecord(1, 3, 0, 1, 1)},
      {'D', "4", nodeRecord(1, 3, 9600, 0, 1)},   {'D', "3", nodeRecord(1, 3, 9600, 3, 1)},
      {'E', "2", nodeRecord(1, 3, 9600, 1, 0)},   {'E', "0", nodeRecord(1, 3, 9600, 1, 0)},
  };
  for (const Case& c : cases) {
    SetupRun t;
    const std::string stored = std::string(128, '\x11') + nodeRecord(1, 3, 9600, 1, 1) + std::string(116, '\x22');
    t.game.write("km2nodes.cfg", stored);
    t.run(std::string("N2\r") + c.key + c.typed + "\rS0\rQ", withGamePath());
    const std::string after = t.nodes();
    EXPECT_EQ(after.substr(128, 12), c.expected) << c.key << " " << c.typed;
    // Saving node 2 must leave node 1 and the 116 bytes after its own settings as they were.
    EXPECT_EQ(after.substr(0, 128), stored.substr(0, 128));
    EXPECT_EQ(after.substr(140), stored.substr(140));
  }
}

TEST(NodeSetupTest, QAfterEditingLeavesTheRecordAndAskesForTheNextNode) {
  SetupRun s;
  const std::string stored = nodeRecord(1, 3, 9600, 1, 1);
  s.game.write("km2nodes.cfg", stored);
  // Q on an edited node asks first, and y drops the edit and returns to the node number prompt,
  // where 1 opens the same node again. Then Q needs no answer, 0 leaves the nodes and the last Q
  // ends the session.
  s.run("N1\rA4\rC2400\rQy1\rQ0\rQ", withGamePath());
  EXPECT_EQ(s.nodes(), stored);
  EXPECT_TRUE(s.frames.shown("[S] Save this Node information\n\nWhich ->Q\n\nDiscard changes? (y/N)"));
  EXPECT_TRUE(s.frames.shown("[A] Comport             : 4\n"));
  // The second look at node 1 shows the file again, not the discarded edit.
  EXPECT_TRUE(s.frames.frames.size() > 2);
  int shownAgain = 0;
  for (const auto& f : s.frames.frames) {
    if (f.find("[A] Comport             : 1\n[B] IRQ                 : 3\n[C] Locked Baud         : 9600") !=
        std::string::npos) {
      ++shownAgain;
    }
  }
  EXPECT_GE(shownAgain, 2);
}

TEST(NodeSetupTest, ANodeFileThatCannotBeReadOrWrittenIsNamedWithItsCause) {
  SetupRun s;
  testing::OneFileDenied denied(s.fs, "km2nodes.cfg");
  // After the read error the editor asks for a node number again, so 0 is needed before Q reaches
  // the main menu.
  MemoryKeys keys("N3\r0\rQ");
  s.run(keys, denied, withGamePath());
  // Named from the game directory, as the error trap names files.
  EXPECT_TRUE(
      s.frames.shown("NODE SETUP\n\nError: km2nodes.cfg could not be read\nkm2nodes.cfg: Permission denied\n\nEnter "
                     "Node Number (0=exit)\n"));
  EXPECT_EQ(keys.left(), 0u);

  // A km2nodes.cfg that is a directory takes no record; once it is a file, S saves the node's edits.
  SetupRun d;
  d.game.makeDirectories("km2nodes.cfg");
  // The first S fails on the directory and the node stays open. The mend runs before the next key,
  // so the second S writes the comport typed earlier without its being entered again.
  KeysAndMends mend({{"N3\rA2\rS", [&d] { d.game.removeAll("km2nodes.cfg"); }}, {"S0\rQ", {}}});
  d.run(mend, d.fs, withGamePath());
  EXPECT_TRUE(
      d.frames.shown("[S] Save this Node information\n\nError: km2nodes.cfg could not be written\nkm2nodes.cfg: "));
  EXPECT_TRUE(d.frames.shown(
      "s a directory\nThis node's changes are kept: mend the cause, then save again with S.\n\nWhich ->"));
  EXPECT_EQ(d.nodes().substr(256, 12), nodeRecord(2, 0, 0, 0, 0));
}

TEST(NodeSetupTest, NodeNumbersOutsideTheRangeAskAgainOrLeave) {
  SetupRun s;
  // A number that is too large brings the prompt back, while a negative one leaves for the main
  // menu just as 0 does. The last frame is therefore the main menu waiting for Q.
  s.run("N99999999\r-2\rQ", withGamePath());
  EXPECT_FALSE(s.game.exists("km2nodes.cfg"));
  EXPECT_NE(s.stream().find("Enter Node Number (0=exit)99999999\n"), std::string::npos);
  EXPECT_NE(s.stream().find("Enter Node Number (0=exit)-2\n"), std::string::npos);
  EXPECT_EQ(s.frames.frames.back().rfind("Kestrelmoor II Setup", 0), 0u);
}

}  // namespace
}  // namespace km2
