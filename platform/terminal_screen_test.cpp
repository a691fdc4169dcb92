/*
 * Checks the full-screen console from outside, by the bytes it writes, the terminal modes it sets
 * and the keys it returns. Display tests mostly paint through a ScreenConsole into a memory
 * stream, read once the display is gone and the stream closed. Terminal tests hand the slave end
 * of a pseudo-terminal to the code and play the user on the master end. Where a program has to
 * die, stop or exit, a forked child does so and the parent examines its wait status and the
 * terminal.
 */
#include "platform/terminal_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace km2 {
namespace {

// Returns all that the display wrote, including anything its destructor adds, because the inner
// block ends before the stream is closed. The buffer and its size are final only after fclose, and
// the caller has to free it.
std::string drawn(const std::function<void(ScreenConsole&, AnsiDisplay&)>& paint, bool colours = true,
                  const TerminalCharset& charset = {}) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
    // The screen is declared last so that it is destroyed first, while the keys and the display it
    // was given still exist.
    MemoryKeys keys;
    AnsiDisplay display(out, colours, charset);
    ScreenConsole screen(keys, &display);
    paint(screen, display);
  }
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

TEST(AnsiDisplayTest, TheFirstFrameClearsAndDrawsCellsInTheirColoursAsUtf8) {
  const std::string out = drawn([](ScreenConsole& screen, AnsiDisplay&) {
    // Screen colours and ANSI colours number red and blue the other way round: background 4 is red
    // and goes out as 41, while bright white, 15, goes out as 97.
    screen.setColours(15, 4);
    screen.print("Setup");
    screen.setColours(14, 0);
    // Column comes before row here, but the escape sequence has the row first, so (1, 3) becomes
    // 3;1. The text cursor stays behind the title.
    screen.putText(1, 3, "\xfe", 14, 0);
    screen.present();
  });
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;97;41mSetup"), std::string::npos);
  EXPECT_NE(out.find("\x1b[3;1H\x1b[0;93;40m\u25A0"), std::string::npos);
  EXPECT_NE(out.find("\x1b[1;6H", out.find("\u25A0")), std::string::npos);  // the cursor after the title
}

TEST(AnsiDisplayTest, LaterFramesSendOnlyWhatChanged) {
  std::string first;
  const std::string out = drawn([&first](ScreenConsole& screen, AnsiDisplay&) {
    screen.print("Which ->");
    screen.present();
    screen.setColour(12);
    screen.moveCursor(40, 10);
    screen.print("\x07");
    screen.present();
  });
  // The search starts at 1 to step over the clear that opens the first frame at offset 0.
  const auto second = out.find("\x1b[0m\x1b[H\x1b[2J", 1);
  EXPECT_EQ(second, std::string::npos);
  const std::string tail = out.substr(out.rfind("Which ->") + 8);
  // One cell redrawn: the control byte as its glyph, never as a control.
  EXPECT_NE(tail.find("\x1b[10;40H\x1b[0;91;40m\u2022"), std::string::npos);
  EXPECT_EQ(tail.find("Which"), std::string::npos);
  EXPECT_EQ(tail.find('\x07'), std::string::npos);
}

TEST(AnsiDisplayTest, NoColourKeepsTheScreenAndShowsColouredBackgroundsReversed) {
  const std::string out = drawn(
      [](ScreenConsole& screen, AnsiDisplay&) {
        screen.setColours(15, 4);
        screen.print("Setup");
        // Adding 128 to the foreground makes the text blink. Without colours that survives as
        // attribute 5, a coloured background becomes reverse video (7), and a foreground on black
        // leaves no trace.
        screen.setColours(12 + 128, 0);
        screen.print(" blink");
        screen.setColours(14, 0);
        screen.print(" plain");
        screen.present();
      },
      false);
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(out.find("\x1b[1;1H\x1b[0;7mSetup\x1b[0;5m blink\x1b[0m plain"), std::string::npos);
  EXPECT_EQ(out.find(";9"), std::string::npos);  // no colour at all
  EXPECT_EQ(out.find(";4"), std::string::npos);
}

// A character that the terminal's set lacks goes out as a question mark; the third one printed is
// a real question mark. Byte 1 is a smiling face that only UTF-8 can carry here, since IBM437
// output must not contain it as a control.
TEST(AnsiDisplayTest, EachTerminalGetsTheCharactersInItsOwnSet) {
  struct Case {
    TerminalCharset charset;
    std::string shown;
  };
  // \x82 is "é" in code page 437, a control in Latin-1; \xe9 is "Θ" in code page 437, "é" in Latin-1.
  const Case cases[] = {
      {TerminalCharset(), "\u00e9\u0398?\u263a"},
      {TerminalCharset("IBM437"), "\x82\xe9??"},
      {TerminalCharset("ISO-8859-1"), "\xe9???"},
  };
  for (const Case& c : cases) {
    const std::string out = drawn(
        [](ScreenConsole& screen, AnsiDisplay&) {
          screen.print("\x82\xe9?\x01");
          screen.present();
        },
        true, c.charset);
    // The "m" ends the colour sequence, which pins the match to the first character drawn.
    EXPECT_NE(out.find("m" + c.shown), std::string::npos) << c.charset.name();
  }
}

TEST(PlainDisplayTest, PlainLinesComeInTheTerminalsSet) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
    MemoryKeys keys;
    PlainDisplay display(out, false, TerminalCharset("ISO-8859-1"));
    ScreenConsole screen(keys, &display);
    screen.printLine("Jos\x82 M\x81ller \xe9");
  }
  std::fclose(out);
  const std::string text(data, size);
  std::free(data);
  EXPECT_EQ(text, "Jos\xe9 M\xfcller ?\n");
}

TEST(PlainDisplayTest, PipedOutputIsPlainLines) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
    // The line editor rubs out "b" with backspace, blank, backspace. A pipe gets only the blank,
    // which gives "ab c". The two clears at the end make one line break, because the second finds
    // the output already at the start of a line.
    MemoryKeys keys("ab\bc\r");
    PlainDisplay display(out);
    ScreenConsole screen(keys, &display);
    screen.setColours(15, 4);
    screen.printLine("Kestrelmoor II Setup");
    screen.putText(1, 25, "help", 0, 7);
    screen.print("Name:");
    screen.readLine();
    screen.print("\xfe Done");
    screen.clearScreen();
    screen.clearScreen();
    screen.print("next");
  }
  std::fclose(out);
  const std::string text(data, size);
  std::free(data);
  EXPECT_EQ(text, "Kestrelmoor II Setup\nhelp\nName:ab c\n\u25A0 Done\nnext");
}

TEST(PlainDisplayTest, OnATerminalBackspaceErasesWhatItRemoves) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
    MemoryKeys keys("Helo\b\blo\r");
    PlainDisplay display(out, true);
    ScreenConsole screen(keys, &display);
    screen.print("Name:");
    EXPECT_EQ(screen.readLine(), "Helo");
  }
  std::fclose(out);
  const std::string text(data, size);
  std::free(data);
  // Each removed character costs a backspace, a blank and a backspace. "Helo" loses two letters,
  // then "lo" is typed again.
  EXPECT_EQ(text, "Name:Helo\b \b\b \blo\n");
}

// A pseudo-terminal stands in for the sysop's terminal.
struct Pty {
  // The slave can be opened only after grantpt and unlockpt. O_NOCTTY keeps the pair from becoming
  // the test's controlling terminal. A failed open leaves slave at -1, which the tests assert
  // against.
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~Pty() {
    close(slave);
    close(master);
  }
  // The mode belongs to the terminal, not to the descriptor, so the parent sees here what a child
  // has set.
  tcflag_t localFlags() const {
    termios t{};
    tcgetattr(slave, &t);
    return t.c_lflag;
  }
  int master = -1;
  int slave = -1;
};

TEST(RawTerminalTest, RawModeLastsAsLongAsTheGuard) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  ASSERT_NE(pty.localFlags() & ICANON, 0u);
  {
    RawTerminal raw(pty.slave);
    EXPECT_TRUE(raw.active());
    EXPECT_EQ(pty.localFlags() & (ICANON | ECHO), 0u);
    // Signal keys stay on in raw mode, so Ctrl-C still interrupts.
    EXPECT_NE(pty.localFlags() & ISIG, 0u);
  }
  EXPECT_NE(pty.localFlags() & ICANON, 0u);
  EXPECT_NE(pty.localFlags() & ECHO, 0u);
}

TEST(RawTerminalTest, ASignalThatEndsTheProgramRestoresTheTerminalFirst) {
  // SIGPIPE: "| head" has gone; SIGABRT: an uncaught exception.
  for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGABRT}) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const pid_t child = fork();
    if (child == 0) {
      // Exit code 3 means raw mode was never entered, 4 that the signal did not end the child.
      // Either fails WIFSIGNALED below. _exit keeps the child from running the exit handlers and
      // flushing the buffers it inherited from the test program.
      RawTerminal raw(pty.slave);
      if (!raw.active()) _exit(3);
      raise(sig);
      _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_NE(pty.localFlags() & ICANON, 0u) << sig;
    EXPECT_NE(pty.localFlags() & ECHO, 0u) << sig;
  }
}

// Putting back the mode as it was found would leave the terminal raw, so the guard has to turn
// line mode and echo on by itself.
TEST(RawTerminalTest, ATerminalThatAnotherProgramHadRawGetsTheLineModeBack) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  termios t{};
  tcgetattr(pty.slave, &t);
  t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // as "less" leaves it while it runs
  tcsetattr(pty.slave, TCSANOW, &t);
  { RawTerminal raw(pty.slave); }
  EXPECT_NE(pty.localFlags() & ICANON, 0u);
  EXPECT_NE(pty.localFlags() & ECHO, 0u);
}

TEST(RawTerminalTest, AStoppedProgramLeavesTheTerminalInItsModeAndTakesRawModeBackWhenContinued) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);  // a group of its own whose parent is in the session: stop signals take effect
    RawTerminal raw(pty.slave);
    if (!raw.active()) _exit(3);
    raise(SIGTSTP);
    termios t{};
    tcgetattr(pty.slave, &t);
    _exit((t.c_lflag & ICANON) == 0 ? 0 : 4);
  }
  int status = 0;
  // WUNTRACED makes the wait return for a child that has only stopped; without it the parent would
  // wait for an exit that needs its own SIGCONT.
  waitpid(child, &status, WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_NE(pty.localFlags() & ICANON, 0u);
  EXPECT_NE(pty.localFlags() & ECHO, 0u);
  kill(child, SIGCONT);
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RawTerminalTest, ExitWithoutUnwindingRestoresTheTerminal) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const pid_t child = fork();
  if (child == 0) {
    // The object is never deleted, so its destructor cannot be what restores the mode; it has to
    // happen during exit(). That is why this child leaves through std::exit and not _exit.
    static RawTerminal* leaked = new RawTerminal(pty.slave);
    std::exit(leaked->active() ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(pty.localFlags() & ICANON, 0u);
}

TEST(TerminalKeysTest, FunctionKeysBecomeExtendedKeysAndALoneEscapeStaysEscape) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  RawTerminal raw(pty.slave);
  TerminalKeys keys(pty.slave, true);
  // Seven bytes make five: the arrow's three become 0 and "H", DEL becomes backspace, and the two
  // UTF-8 bytes become the single \x82.
  const std::string typed = "a\x1b[A\x7f\xc3\xa9";  // a, up, backspace, é
  ASSERT_EQ(write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::string got;
  for (int i = 0; i < 5; ++i) got.push_back(static_cast<char>(*keys.nextByte()));
  // The length is given because the expected text contains a zero byte.
  EXPECT_EQ(got, std::string("a\0H\b\x82", 5));
  // Nothing follows this escape, so only the silence after it tells the key from the start of a
  // sequence.
  ASSERT_EQ(write(pty.master, "\x1b", 1), 1);
  EXPECT_EQ(keys.nextByte(), std::optional<std::uint8_t>(27));
}

TEST(TerminalKeysTest, WhatCameWithTheEndOfALineIsDroppedAndLaterKeysAreNot) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  RawTerminal raw(pty.slave);
  TerminalKeys keys(pty.slave, true);
  ScreenConsole screen(keys);
  // "sm" arrives in the same burst as the carriage return and must be gone before "q" is read.
  const std::string pasted = "Bob\rsm";
  ASSERT_EQ(write(pty.master, pasted.data(), pasted.size()), static_cast<ssize_t>(pasted.size()));
  EXPECT_EQ(screen.readLine(), "Bob");
  ASSERT_EQ(write(pty.master, "q", 1), 1);
  EXPECT_EQ(screen.readKey(), 'q');
}

TEST(TerminalKeysTest, AnEightBitTerminalTypesInItsOwnSet) {
  struct Case {
    const char* charset;
    std::string typed;
    std::string keys;  // code page 437
  };
  const Case cases[] = {
      {"IBM437", "\xe9\x82", "\xe9\x82"},
      {"ISO-8859-1", "\xe9\xfc\xc0", "\x82\x81?"},  // é, ü, and an À that code page 437 lacks
  };
  for (const Case& c : cases) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    RawTerminal raw(pty.slave);
    TerminalKeys keys(pty.slave, true, TerminalCharset(c.charset));
    ASSERT_EQ(write(pty.master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
    std::string got;
    // Reads exactly as many keys as expected, since one more call would wait for a key that never
    // comes.
    for (std::size_t i = 0; i < c.keys.size(); ++i) got.push_back(static_cast<char>(*keys.nextByte()));
    EXPECT_EQ(got, c.keys) << c.charset;
  }
}

// plyredit | head: once head has gone, nothing can be shown, so no key is waited for.
TEST(TerminalKeysTest, AWaitForAKeyEndsWhenTheReaderOfTheOutputHasGone) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  RawTerminal raw(pty.slave);
  TerminalKeys keys(pty.slave, true, {}, output[1]);
  ASSERT_EQ(write(pty.master, "a", 1), 1);
  EXPECT_EQ(keys.nextByte(), std::optional<std::uint8_t>('a'));
  // Closing the only read end is what the exit of "head" does to the pipe. The terminal is still
  // open and has no key waiting, so the end can come only from the output side.
  close(output[0]);
  EXPECT_EQ(keys.nextByte(), std::nullopt);
  close(output[1]);
}

TEST(TerminalKeysTest, KeysTypedWhileTheScreenCannotBeShownAreDropped) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  RawTerminal raw(pty.slave);
  TerminalKeys keys(pty.slave, true);
  int looks = 0, redraws = 0;
  // The hold is true for its first two calls, which costs the "a", and false from the third on. No
  // size changes in this test, so the one redraw comes from the end of the hold.
  keys.holdKeysWhile([&looks] { return ++looks <= 2; });  // held for the first key, free after it
  keys.onResize([&redraws] { ++redraws; });
  ASSERT_EQ(write(pty.master, "ab", 2), 2);
  EXPECT_EQ(keys.nextByte(), std::optional<std::uint8_t>('b'));
  EXPECT_EQ(redraws, 1);  // the screen is drawn again once it can be seen
}

TEST(AnsiDisplayTest, ATerminalSmallerThanTheScreenGetsAMessageUntilItGrows) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  const auto resize = [&pty](unsigned short columns, unsigned short rows) {
    winsize ws{};
    ws.ws_col = columns;
    ws.ws_row = rows;
    ioctl(pty.master, TIOCSWINSZ, &ws);
  };
  // Collects output until the terminal has been quiet for 50 ms, so an empty result means that
  // nothing was sent.
  const auto written = [&pty] {
    std::string got;
    char buffer[4096];
    pollfd p{pty.master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      const ssize_t n = read(pty.master, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  };
  // The stream gets a duplicate, as fclose closes its descriptor and Pty closes the slave itself.
  std::FILE* out = fdopen(dup(pty.slave), "w");
  ASSERT_NE(out, nullptr);
  {
    MemoryKeys keys;
    AnsiDisplay display(out);
    ScreenConsole screen(keys, &display);
    // Printed before the terminal shrinks: the grid keeps the text, and it shows up once the
    // window has grown.
    screen.print("Kestrelmoor II Setup");
    resize(60, 20);
    EXPECT_TRUE(display.tooSmall());
    screen.present();
    const std::string small = written();
    EXPECT_NE(small.find("This terminal is 60 x 20; the screen needs 80 x 25."), std::string::npos) << small;
    EXPECT_NE(small.find("Make the window larger to go on, or press Ctrl-C to quit."), std::string::npos);
    EXPECT_EQ(small.find("Kestrelmoor"), std::string::npos);
    screen.present();
    EXPECT_EQ(written(), "");  // said once for one size
    resize(80, 24);            // one row short is too small as well
    screen.present();
    EXPECT_NE(written().find("This terminal is 80 x 24"), std::string::npos);
    resize(100, 30);
    EXPECT_FALSE(display.tooSmall());
    screen.present();
    const std::string large = written();
    EXPECT_EQ(large.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);  // the whole screen again
    EXPECT_NE(large.find("Kestrelmoor II Setup"), std::string::npos);
  }
  std::fclose(out);
}

TEST(TerminalKeysTest, PipedInputIsOneKeyPerByteAndEndsCleanly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Piped bytes are not translated: the arrow sequence stays three keys and the line feed stays a
  // line feed.
  ASSERT_EQ(write(fds[1], "\x1b[A\n", 4), 4);
  close(fds[1]);
  TerminalKeys keys(fds[0], false);
  std::string got;
  while (auto b = keys.nextByte()) got.push_back(static_cast<char>(*b));
  EXPECT_EQ(got, "\x1b[A\n");
  // Once the input has ended, further calls keep reporting the end.
  EXPECT_FALSE(keys.nextByte());
  EXPECT_FALSE(keys.enterIsCarriageReturn());
  close(fds[0]);
}

}  // namespace
}  // namespace km2
