/*
 * Drives the console with scripted keys and checks the resulting grid, cursor and returned lines
 * without a terminal. Each test builds its own key source and console, so no state passes between
 * them. The first tests cover colours, windows, wrapping and scrolling; the later ones cover key
 * reads, line entry and its echo. Only the last attaches a display, to check what it is sent and
 * when.
 */
#include "platform/screen_console.h"

#include <gtest/gtest.h>

#include <string>

namespace km2 {
namespace {

TEST(ScreenConsoleTest, TextTakesTheColoursInForceAndTheCursorFollows) {
  MemoryKeys keys;
  ScreenConsole screen(keys);
  screen.setColours(15, 4);
  screen.printLine("Title");
  // Adding 128 sets the blink bit, and the low four bits still give colour 12.
  screen.setColours(12 + 128, 0);
  screen.print("No such player");
  EXPECT_EQ(screen.rowTrimmed(1), "Title");
  // Background 4 shifted left by four bits is 0x40, and foreground 15 adds 0x0F.
  EXPECT_EQ(screen.cell(1, 1).attribute, 0x4F);
  EXPECT_EQ(screen.cell(6, 1).attribute, 0x07);  // never written
  EXPECT_EQ(screen.rowTrimmed(2), "No such player");
  EXPECT_EQ(attributeForeground(screen.cell(1, 2).attribute), 12);
  EXPECT_TRUE(attributeBlinks(screen.cell(1, 2).attribute));
  // The 14 characters on row 2 leave the cursor in column 15.
  EXPECT_EQ(screen.screenCursorColumn(), 15);
  EXPECT_EQ(screen.screenCursorRow(), 2);
}

TEST(ScreenConsoleTest, BlinkOfTheToolsAndOfTheEditorIsTheSameBit) {
  // 28 and 140 both have 12 in their low four bits and both set blink, so each becomes 0x8C.
  EXPECT_EQ(makeAttribute(12 + 16, 0), makeAttribute(12 + 128, 0));
  EXPECT_EQ(makeAttribute(0, 7), 0x70);
  EXPECT_EQ(makeAttribute(15, 5), 0x5F);
}

TEST(ScreenConsoleTest, WindowsKeepTheirOwnCursorAndColours) {
  MemoryKeys keys;
  ScreenConsole screen(keys);
  const auto title = screen.addWindow(1, 1, 80, 2);
  // This window overlaps the second row of the title window and all of the pause window. Windows
  // share one grid, so clearing it blanks rows 2 to 25 and leaves the title on row 1.
  const auto main = screen.addWindow(1, 2, 80, 25);
  const auto pause = screen.addWindow(1, 24, 80, 25);
  screen.selectWindow(title);
  screen.setColours(15, 4);
  screen.print("Kestrelmoor");
  screen.selectWindow(main);
  screen.clearScreen();
  screen.setColour(10);
  screen.printLine("menu");
  screen.print("Choice: ");
  screen.selectWindow(pause);
  screen.setColours(15, 5);
  screen.print("[Pause]");
  screen.selectWindow(main);
  EXPECT_EQ(screen.foreground(), 10);
  EXPECT_EQ(screen.background(), 0);
  // The letter lands right after "Choice: " although another window printed in between, because
  // the cursor belongs to the window.
  screen.print("L");
  screen.selectWindow(title);
  EXPECT_EQ(screen.background(), 4);
  screen.print("!");
  EXPECT_EQ(screen.rowTrimmed(1), "Kestrelmoor!");
  EXPECT_EQ(screen.rowTrimmed(2), "menu");
  EXPECT_EQ(screen.rowTrimmed(3), "Choice: L");
  EXPECT_EQ(screen.rowTrimmed(24), "[Pause]");
  EXPECT_EQ(screen.cell(1, 24).attribute, 0x5F);
}

TEST(ScreenConsoleTest, ClearingAWindowLeavesTheRestAndUsesItsBackground) {
  MemoryKeys keys;
  ScreenConsole screen(keys);
  screen.print("top line");
  const auto box = screen.addWindow(10, 5, 20, 6);
  screen.selectWindow(box);
  screen.setColours(7, 1);
  screen.clearScreen();
  EXPECT_EQ(screen.rowTrimmed(1), "top line");
  // Background 1 gives 0x10 and the blank's foreground 7 completes 0x17. The cells checked next
  // lie just outside the left and right edges.
  EXPECT_EQ(screen.cell(10, 5).attribute, 0x17);
  EXPECT_EQ(screen.cell(20, 6).attribute, 0x17);
  EXPECT_EQ(screen.cell(9, 5).attribute, 0x07);
  EXPECT_EQ(screen.cell(21, 6).attribute, 0x07);
  EXPECT_EQ(screen.screenCursorColumn(), 10);
  EXPECT_EQ(screen.screenCursorRow(), 5);
}

TEST(ScreenConsoleTest, TextWrapsAtTheWindowEdgeAndScrollsAtItsBottom) {
  MemoryKeys keys;
  ScreenConsole screen(keys);
  // This text sits directly under the three-row window, to show that scrolling stops at the
  // window's bottom.
  screen.putText(1, 4, "below", 7, 0);
  const auto box = screen.addWindow(1, 1, 5, 3);
  screen.selectWindow(box);
  screen.print("abcdefgh");
  EXPECT_EQ(screen.rowTrimmed(1), "abcde");
  EXPECT_EQ(screen.rowTrimmed(2), "fgh");
  // After "fgh" the cursor is on row 2, and this moves it to row 3. Printing "3" there with its
  // line end scrolls the window once, so "abcde" is lost and "4" goes into the blank bottom row.
  screen.printLine();
  screen.printLine("3");
  screen.print("4");
  EXPECT_EQ(screen.rowTrimmed(1), "fgh");
  EXPECT_EQ(screen.rowTrimmed(2), "3");
  EXPECT_EQ(screen.rowTrimmed(3), "4");
  EXPECT_EQ(screen.rowTrimmed(4), "below");
  // Filling the last row exactly does not scroll before more text comes.
  MemoryKeys none;
  ScreenConsole whole(none);
  // Each 80-character row leaves a wrap pending that the next row's first character carries out.
  // After the Y row nothing follows, so the A row is still on screen.
  for (int row = 1; row <= kScreenRows; ++row) whole.print(std::string(80, static_cast<char>('A' + row - 1)));
  EXPECT_EQ(whole.rowText(1), std::string(80, 'A'));
  EXPECT_EQ(whole.rowText(25), std::string(80, 'Y'));
}

TEST(ScreenConsoleTest, PutTextLeavesTheCursorWhereItWas) {
  MemoryKeys keys;
  ScreenConsole screen(keys);
  screen.printLine("line one");
  screen.print("ask ");
  screen.putText(1, 25, "help", 0, 7);
  screen.print("here");
  EXPECT_EQ(screen.rowTrimmed(2), "ask here");
  EXPECT_EQ(screen.rowTrimmed(25), "help");
  EXPECT_EQ(screen.cell(1, 25).attribute, 0x70);
}

TEST(ScreenConsoleTest, KeysComeOneByteAtATimeAndEndOfInputIsRaised) {
  MemoryKeys keys("y");
  keys.typeExtended(72);
  ScreenConsole screen(keys);
  EXPECT_EQ(screen.readKey(), 'y');
  EXPECT_EQ(screen.readKey(), 0);
  // The extended key takes two reads: the 0 byte, then its code.
  EXPECT_EQ(screen.readKey(), 72);
  EXPECT_THROW(screen.readKey(), InputEnded);
  EXPECT_EQ(screen.rowTrimmed(1), "");  // no echo
}

TEST(ScreenConsoleTest, LineInputEchoesAndEditsAndEndsTheLine) {
  struct Case {
    std::string typed;
    std::string line;
    std::string shown;
  };
  // With a limit of 3, "toolong" keeps "too" and the rest is neither stored nor echoed. Backspaces
  // on an empty line leave the prompt alone. The case with a zero byte needs its explicit length
  // of 5, since a plain C string would end at that byte; the H after it is swallowed as the key's
  // second half.
  const Case cases[] = {
      {"abc\r", "abc", "> abc"},
      {"abx\bc\r", "abc", "> abc"},
      {"\b\bab\r", "ab", "> ab"},
      {"12\n", "12", "> 12"},
      {std::string("1\0H2\r", 5), "12", "> 12"},
      {"toolong\r", "too", "> too"},
      {"partial", "par", "> par"},  // the input ends inside the line
  };
  for (const Case& c : cases) {
    MemoryKeys keys(c.typed);
    ScreenConsole screen(keys);
    screen.print("> ");
    EXPECT_EQ(screen.readLine(3), c.line) << c.typed;
    EXPECT_EQ(screen.rowTrimmed(1), c.shown) << c.typed;
    // The line also ends on the screen when the input runs out instead of Enter.
    EXPECT_EQ(screen.screenCursorRow(), 2) << c.typed;
  }
  MemoryKeys empty;
  ScreenConsole screen(empty);
  EXPECT_THROW(screen.readLine(), InputEnded);
}

// After 70 characters from column 14, ten backspaces leave 60: the screen shows them, not 67.
TEST(ScreenConsoleTest, BackspaceCrossesTheEndOfAWrappedLine) {
  // The prompt takes 13 columns, so 67 characters fill row 1 exactly and leave the wrap pending.
  // With 70, three backspaces empty row 2 and the other seven continue from column 80 of row 1.
  for (int typed : {67, 70}) {  // the last one on row 1, and three on row 2
    MemoryKeys keys(std::string(static_cast<std::size_t>(typed), 'x') + std::string(10, '\b') + "\r");
    ScreenConsole screen(keys);
    screen.print("New BBS Name:");
    EXPECT_EQ(screen.readLine(), std::string(static_cast<std::size_t>(typed - 10), 'x'));
    EXPECT_EQ(screen.rowTrimmed(1), "New BBS Name:" + std::string(static_cast<std::size_t>(typed - 10), 'x'));
    EXPECT_EQ(screen.rowTrimmed(2), "") << typed;
  }
  // Erasing at the edge must free column 80 itself, so that "y" takes that cell: 13 + 66 + 1 = 80.
  MemoryKeys keys(std::string(67, 'x') + "\by\r");
  ScreenConsole screen(keys);
  screen.print("New BBS Name:");
  EXPECT_EQ(screen.readLine(), std::string(66, 'x') + "y");
  EXPECT_EQ(screen.rowText(1), "New BBS Name:" + std::string(66, 'x') + "y");
}

TEST(ScreenConsoleTest, AnEntryShowsTheCurrentValueWhichTheFirstCharacterReplaces) {
  struct Case {
    std::string typed;
    std::optional<std::string> line;
    std::string shown;
  };
  // Five backspaces on four characters show that the extra one does nothing; the prompt's own
  // trailing blank is trimmed from the expected row. After Escape the typed "99" stays on the
  // screen although no value is returned.
  const Case cases[] = {
      {"\r", "1500", "> 1500"},              // Enter keeps it
      {"2500\r", "2500", "> 2500"},          // typing replaces it
      {"\b\b9\r", "159", "> 159"},           // backspace edits it
      {"\b\b\b\b\b\r", "", ">"},             // down to nothing
      {"12345678\r", "123456", "> 123456"},  // within the field's width
      {"99\x1b", std::nullopt, "> 99"},      // Escape gives it up
  };
  for (const Case& c : cases) {
    // The extra "k" must survive the entry. MemoryKeys keeps the default dropTypeahead, which
    // drops nothing, so the later readKey shows exactly where the entry stopped reading.
    MemoryKeys keys(c.typed + "k");
    ScreenConsole screen(keys);
    screen.print("> ");
    EXPECT_EQ(screen.editLine("1500", 6), c.line) << c.typed;
    EXPECT_EQ(screen.rowTrimmed(1), c.shown) << c.typed;
    EXPECT_EQ(screen.readKey(), 'k') << "only the entry's keys were taken";
  }
  MemoryKeys none;
  ScreenConsole screen(none);
  // The value shown at the start does not count as typed input, so an end of input still raises
  // InputEnded.
  EXPECT_THROW(screen.editLine("1500", 6), InputEnded);
}

class PipedKeys : public MemoryKeys {
 public:
  using MemoryKeys::MemoryKeys;
  // Only this answer differs from MemoryKeys, and it makes LF alone end a line.
  bool enterIsCarriageReturn() const override { return false; }
};

TEST(ScreenConsoleTest, PipedLinesEndAtLineFeedWithTheCarriageReturnDropped) {
  PipedKeys keys("3\r\nY");
  ScreenConsole screen(keys);
  EXPECT_EQ(screen.readLine(), "3");
  // If the CR had ended the line, the LF would be read here instead of "Y".
  EXPECT_EQ(screen.readKey(), 'Y');
}

// Records row 1 of the grid at each present, and joins the text stream into one string with a bar
// for each line end, so that order can be checked.
struct RecordingDisplay : Display {
  void present(const ScreenConsole& screen) override { presented.push_back(screen.rowTrimmed(1)); }
  void text(std::string_view t) override { stream += t; }
  void lineEnd() override { stream += '|'; }
  std::vector<std::string> presented;
  std::string stream;
};

TEST(ScreenConsoleTest, TheDisplayIsShownTheGridBeforeEveryKeyAndGetsTheTextStream) {
  MemoryKeys keys("q");
  RecordingDisplay display;
  ScreenConsole screen(keys, &display);
  screen.print("one\ntwo");
  screen.printLine();
  screen.readKey();
  // Printing alone does not present the grid; the single entry comes from the single key read.
  EXPECT_EQ(display.presented, std::vector<std::string>{"one"});
  // The line feed inside the printed text splits it into two runs with a line end between them,
  // and printLine adds the last bar.
  EXPECT_EQ(display.stream, "one|two|");
}

}  // namespace
}  // namespace km2
