#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace km2 {
namespace {

TEST(ConsoleTest, Cp437BytesBecomeUtf8) {
  EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(254)), "\u25A0");
  EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(128)), "\u00C7");
  EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(196)), "\u2500");
  EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(255)), "\u00A0");
  EXPECT_EQ(cp437ToUtf8("A\xfe"
                        "b"),
            "A\u25A0b");
}

TEST(ConsoleTest, ControlBytesFromOtherSystemsCannotDriveTheTerminal) {
  EXPECT_EQ(cp437ToUtf8("V2\x1b[2J\x07"), "V2\u2190[2J\u2022");
  EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(127)), "\u2302");
  EXPECT_EQ(cp437ToUtf8("a\tb\r\n"), "a\tb\r\n");
}

std::string captured(bool ansi) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
    TerminalConsole console(out, ansi);
    console.clearScreen();
    console.setColours(15, 4);
    console.print("Title");
    console.newLine();
    console.setColour(12 + 16);
    console.print("x");
    console.cursorLeft(5);
  }
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(ConsoleTest, PlainOutputCarriesNoEscapeSequences) { EXPECT_EQ(captured(false), "Title\nx"); }

TEST(ConsoleTest, TerminalOutputMapsTextModeColoursToAnsi) {
  const std::string out = captured(true);
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(out.find("\x1b[0;97;41m"), std::string::npos);    // white on red
  EXPECT_NE(out.find("\x1b[0;5;91;41m"), std::string::npos);  // blinking light red
  EXPECT_NE(out.find("\x1b[5D"), std::string::npos);
}

TEST(ConsoleTest, RecordingKeepsColoursPerSegment) {
  RecordingConsole console;
  console.setColour(14);
  console.printLine("> File K2AB0102.001");
  console.setColour(28);
  console.print("# bad");
  EXPECT_EQ(console.colourOf("> File"), 14);
  EXPECT_EQ(console.colourOf("# bad"), 28);
  EXPECT_EQ(console.colourOf("missing"), -1);
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"> File K2AB0102.001", "# bad"}));
}

}  // namespace
}  // namespace km2
