#include "platform/terminal_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace km2 {
namespace {

std::string drawn(const std::function<void(ScreenConsole&, AnsiDisplay&)>& paint) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
    MemoryKeys keys;
    AnsiDisplay display(out);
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
    screen.setColours(15, 4);
    screen.print("Setup");
    screen.setColours(14, 0);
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
  const auto second = out.find("\x1b[0m\x1b[H\x1b[2J", 1);
  EXPECT_EQ(second, std::string::npos);
  const std::string tail = out.substr(out.rfind("Which ->") + 8);
  // One cell redrawn: the control byte as its glyph, never as a control.
  EXPECT_NE(tail.find("\x1b[10;40H\x1b[0;91;40m\u2022"), std::string::npos);
  EXPECT_EQ(tail.find("Which"), std::string::npos);
  EXPECT_EQ(tail.find('\x07'), std::string::npos);
}

TEST(PlainDisplayTest, PipedOutputIsPlainLines) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  {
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

// A pseudo-terminal stands in for the sysop's terminal.
struct Pty {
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
    EXPECT_NE(pty.localFlags() & ISIG, 0u);
  }
  EXPECT_NE(pty.localFlags() & ICANON, 0u);
  EXPECT_NE(pty.localFlags() & ECHO, 0u);
}

TEST(RawTerminalTest, ASignalThatEndsTheProgramRestoresTheTerminalFirst) {
  for (int sig : {SIGTERM, SIGINT}) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    const pid_t child = fork();
    if (child == 0) {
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
  const std::string typed = "a\x1b[A\x7f\xc3\xa9";  // a, up, backspace, é
  ASSERT_EQ(write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::string got;
  for (int i = 0; i < 5; ++i) got.push_back(static_cast<char>(*keys.nextByte()));
  EXPECT_EQ(got, std::string("a\0H\b\x82", 5));
  ASSERT_EQ(write(pty.master, "\x1b", 1), 1);
  EXPECT_EQ(keys.nextByte(), std::optional<std::uint8_t>(27));
}

TEST(TerminalKeysTest, PipedInputIsOneKeyPerByteAndEndsCleanly) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "\x1b[A\n", 4), 4);
  close(fds[1]);
  TerminalKeys keys(fds[0], false);
  std::string got;
  while (auto b = keys.nextByte()) got.push_back(static_cast<char>(*b));
  EXPECT_EQ(got, "\x1b[A\n");
  EXPECT_FALSE(keys.nextByte());
  EXPECT_FALSE(keys.enterIsCarriageReturn());
  close(fds[0]);
}

}  // namespace
}  // namespace km2
