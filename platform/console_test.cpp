/*
 * Checks the console classes by comparing exact bytes and recorded text. The helpers run a fixed
 * script of calls on a TerminalConsole that writes to in-memory streams, then return what arrived
 * there, so one script can be compared with ANSI output on and off. RecordingConsole needs no
 * stream and is asked directly for its lines and colours. The conversion from code page 437 to
 * UTF-8 is tested on its own first, and again through an error line.
 */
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
  // The literal is split because a hex escape takes every hex digit that follows: "\xfeb" would be
  // read as one escape, not as byte 254 and then the letter b.
  EXPECT_EQ(cp437ToUtf8("A\xfe"
                        "b"),
            "A\u25A0b");
}

TEST(ConsoleTest, ControlBytesFromOtherSystemsCannotDriveTheTerminal) {
  // Escape (27) and bell (7) come out as the glyphs U+2190 and U+2022, so the "[2J" after the
  // escape stays visible text and clears nothing.
  EXPECT_EQ(cp437ToUtf8("V2\x1b[2J\x07"), "V2\u2190[2J\u2022");
  EXPECT_EQ(cp437ToUtf8(static_cast<unsigned char>(127)), "\u2302");
  // Tab, carriage return and line feed are the exceptions: they keep their function as layout.
  EXPECT_EQ(cp437ToUtf8("a\tb\r\n"), "a\tb\r\n");
}

std::string captured(bool ansi) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
    // The inner scope ends the console's life before the stream is closed.
    TerminalConsole console(out, ansi);
    console.clearScreen();
    console.setColours(15, 4);
    console.print("Title");
    console.newLine();
    console.setColour(12 + 16);
    console.print("x");
    console.cursorLeft(5);
  }
  // Closing flushes the stream and settles data and size, so neither may be read earlier. The
  // buffer outlives the stream and must be freed here.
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
  // Colour 28 is 12 + 16: the 16 gives blinking (5) and the 12 light red (91). The red background
  // (41) set together with white still holds, as setColour changes the foreground only.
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
  // -1 stands for text that was not recorded; the lookups above find a line by just a part of it.
  EXPECT_EQ(console.colourOf("missing"), -1);
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"> File K2AB0102.001", "# bad"}));
}

struct Streams {
  std::string out;
  std::string errors;
};

// A run that prints a line, an error line in colour 14, and another line.
Streams capturedWithErrors(bool ansi, bool errorsAnsi) {
  char* outData = nullptr;
  char* errData = nullptr;
  std::size_t outSize = 0;
  std::size_t errSize = 0;
  std::FILE* out = open_memstream(&outData, &outSize);
  std::FILE* errors = open_memstream(&errData, &errSize);
  {
    TerminalConsole console(out, ansi, errors, errorsAnsi);
    console.printLine("before");
    console.setColour(14);
    console.printErrorLine("# Your system \xfe");
    console.printLine("after");
  }
  std::fclose(out);
  std::fclose(errors);
  Streams streams{std::string(outData, outSize), std::string(errData, errSize)};
  std::free(outData);
  std::free(errData);
  return streams;
}

TEST(ConsoleTest, ErrorLinesGoToTheErrorStreamOnly) {
  const Streams plain = capturedWithErrors(false, false);
  EXPECT_EQ(plain.out, "before\nafter\n");
  EXPECT_EQ(plain.errors, "# Your system \u25A0\n");

  // A terminal on standard error gets the line's colour and its normal colours back.
  const Streams coloured = capturedWithErrors(false, true);
  EXPECT_EQ(coloured.out, "before\nafter\n");
  // The erase to the end of the line (K) comes before the reset, and both before the newline.
  EXPECT_EQ(coloured.errors, "\x1b[0;93;40m# Your system \u25A0\x1b[K\x1b[0m\n");

  // Standard output on a terminal takes its colour up again after the error.
  const Streams both = capturedWithErrors(true, true);
  EXPECT_TRUE(both.out.starts_with("before\x1b[K\n")) << both.out;
  // The colour was set once, before the error line, yet its sequence stands directly before
  // "after": it is sent again.
  EXPECT_TRUE(both.out.ends_with("\x1b[0;93;40mafter\x1b[K\n")) << both.out;
  EXPECT_EQ(both.out.find("# Your system"), std::string::npos);
}

TEST(ConsoleTest, WithoutAnErrorStreamErrorLinesStayOnTheConsole) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
    TerminalConsole console(out, false);
    console.printErrorLine("Error # 53 in KM2Tools");
  }
  std::fclose(out);
  EXPECT_EQ(std::string(data, size), "Error # 53 in KM2Tools\n");
  std::free(data);

  RecordingConsole recording;
  recording.printLine("one");
  recording.printErrorLine("two");
  EXPECT_EQ(recording.lines(), (std::vector<std::string>{"one", "two"}));
  // A recorded error line is kept twice, in order among the lines and in the list of errors.
  EXPECT_EQ(recording.errorLines(), std::vector<std::string>{"two"});
}

}  // namespace
}  // namespace km2
