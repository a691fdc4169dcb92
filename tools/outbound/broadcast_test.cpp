/*
 * Runs the MSG command against a test league and checks the messages written, the screen and the
 * way the run ends. A finished run ends in a ProgramEnd exception, which the fixture turns into an
 * exit status; a DOS error passes through instead, so the test for a missing file calls
 * broadcastMessage itself.
 */
#include "tools/outbound/broadcast.h"

#include <gtest/gtest.h>

#include "platform/coding.h"
#include "platform/errors.h"
#include "tests/support/test_league.h"
#include "tools/core/program_end.h"

namespace km2 {
namespace {

using testing::TestLeague;

class BroadcastTest : public ::testing::Test {
 protected:
  // System 1 hosts 4; broadcasts still go to 4 direct.
  TestLeague league{2, {{1, "2:250/1", {4}}, {2, "2:250/2"}, {3, "2:250/3"}, {4, "2:251/4"}, {6, ""}}};

  // Each call gets a new run context, while files and screen belong to the league and carry over.
  // The -1 goes with a recorded failure, for a broadcast that returns normally.
  int broadcast(const std::string& command) {
    auto ctx = league.newRun();
    ctx->command = command;
    try {
      broadcastMessage(*ctx);
    } catch (const ProgramEnd& end) {
      return end.exitStatus;
    }
    ADD_FAILURE() << "the broadcast did not end the run";
    return -1;
  }
};

TEST_F(BroadcastTest, WithoutAFileNameShowsTheSummaryAndWritesNothing) {
  for (const char* command : {"MSG", "MSG ", "MSG   "}) {
    league.screen = {};
    EXPECT_EQ(broadcast(command), kExitCommandSummary) << command;
    EXPECT_NE(league.screen.text().find("COMMAND SUMMARY"), std::string::npos) << command;
    EXPECT_EQ(league.screen.errorLines(), league.screen.lines()) << command;
    EXPECT_TRUE(league.mailFiles().empty()) << command;
    EXPECT_FALSE(league.exists("net.idx")) << command;
  }
}

// The own system 2 and system 6, which has no address, are left out, so messages go to 1, 3 and 4.
// Their files are numbered from 2, hence i + 2.
TEST_F(BroadcastTest, OneMessageStraightToEveryListedSystem) {
  league.write("news.txt", "Hear ye\r\n");
  EXPECT_EQ(broadcast("MSG NEWS.TXT"), 0);
  ASSERT_EQ(league.mailFiles(), (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  const std::vector<std::pair<int, int>> netAndNode = {{250, 1}, {250, 3}, {251, 4}};
  for (std::size_t i = 0; i < netAndNode.size(); ++i) {
    const std::string bytes = league.read("mail/" + std::to_string(i + 2) + ".msg");
    const ConstBytes b = asBytes(bytes);
    EXPECT_EQ(decodeFixedU16(b, 174), netAndNode[i].first) << i;
    EXPECT_EQ(decodeFixedU16(b, 166), netAndNode[i].second) << i;
    EXPECT_EQ(bytes.substr(bytes.size() - 9), "\nHear ye\r");
  }
  EXPECT_EQ(league.read("net.idx"), std::string("\0\0\0\0", 4));
  EXPECT_EQ(league.screen.colourOf("Sending message to all BBS's in league"), 13);
  EXPECT_NE(league.screen.text().find("\xfe Complete!"), std::string::npos);
  EXPECT_EQ(league.log().find("Routing"), std::string::npos);
}

TEST_F(BroadcastTest, MissingMessageFileStopsBeforeAnyMessage) {
  auto ctx = league.newRun();
  ctx->command = "MSG NOPE.TXT";
  try {
    broadcastMessage(*ctx);
    FAIL() << "no error";
  } catch (const DosError& e) {
    EXPECT_EQ(e.code(), kFileNotFound);
  }
  // The error line can name the file because broadcastMessage stores it in the context before the
  // first message is written.
  EXPECT_EQ(errorLine(kFileNotFound, ctx->currentMessageFile), "Error # 53 in KM2Tools (File Not Found NOPE.TXT)");
  EXPECT_TRUE(league.mailFiles().empty());
}

}  // namespace
}  // namespace km2
