/*
 * Checks the scrambling against fixed vectors and the notice functions against the exact bytes
 * they leave in a test game's files. Local notices and logs are compared as whole files; queued
 * records are first split and unscrambled by readQueue, which itself relies on scrambleText. The
 * fixture makes system 3 the own system, so 3 is the key passed to readQueue throughout.
 */
#include "tools/notices/notices.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/tools_game.h"

namespace km2 {
namespace {

using testing::TestGame;

// The records of notices.net: destination, target and unscrambled body.
struct QueuedRecord {
  int destination;
  std::string target;
  std::string body;
};

// Unscrambles each body with the one key given, so the queue should come from a single sender. For
// the bytes C8 02 "old" C8 "x" C9 the separator is at 5 and the end at 7: the target is 3 bytes
// from position 2, the body 1 byte from position 6, and the next record starts at 8.
std::vector<QueuedRecord> readQueue(const std::string& bytes, int key) {
  std::vector<QueuedRecord> records;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    EXPECT_EQ(bytes[pos], '\xc8');
    const int destination = static_cast<unsigned char>(bytes[pos + 1]);
    // The search starts after the destination byte, which could otherwise be taken for a mark.
    const std::size_t separator = bytes.find('\xc8', pos + 2);
    const std::size_t end = bytes.find('\xc9', separator + 1);
    // Without both marks the lengths below would be meaningless and the position could not
    // advance, so reading stops here.
    if (separator == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << "unframed record";
      break;
    }
    records.push_back({destination, bytes.substr(pos + 2, separator - pos - 2),
                       scrambleText(bytes.substr(separator + 1, end - separator - 1), key)});
    pos = end + 1;
  }
  return records;
}

TEST(ScrambleTextTest, LeagueVectors) {
  const std::string zeros(8, '\0');
  // XOR with zero bytes leaves the key stream itself, which makes its values visible.
  const std::string keyBytes = scrambleText(zeros, 3);
  EXPECT_EQ(std::vector<unsigned char>(keyBytes.begin(), keyBytes.end()),
            (std::vector<unsigned char>{87, 110, 69, 92, 115, 74, 97, 120}));
  // The length is given because the fourth byte is zero: "l" is 108, and so is the key byte there
  // (p = 28, 812 & 63 = 44, plus 64). Without it the string would end after three bytes.
  EXPECT_EQ(scrambleText("Hello", 7), std::string("\x03\x33\x0d\x00\x18", 5));
  EXPECT_EQ(scrambleText("", 7), "");
}

TEST(ScrambleTextTest, TwiceGivesTheTextBack) {
  std::string text;
  // Covers all 256 byte values, and is long enough for the 16-bit product to wrap with keys 42 and
  // 99.
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<char>(i % 256));
  for (int key : {1, 3, 42, 99}) EXPECT_EQ(scrambleText(scrambleText(text, key), key), text) << key;
}

// Queue framing depends on this: a scrambled byte of 200 or 201 inside a body would be read as a
// mark.
TEST(ScrambleTextTest, SevenBitTextNeverHoldsFramingBytes) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text.push_back(static_cast<char>(i % 128));
  for (int key = 1; key <= 99; ++key) {
    for (unsigned char c : scrambleText(text, key)) ASSERT_LT(c, 128) << key;
  }
}

class NoticeTest : public ::testing::Test {
 protected:
  // Player 3, "#Cid", is the deleted one among five. Systems 1, 2, 3 and 7 have names, and as 3 is
  // the own system, news to all goes to 1, 2 and 7.
  void SetUp() override {
    game.makeDirectories("maps");
    ctx = testing::runContext(game);
    ctx->gameState.playerCount = 5;
    ctx->playerNames = PlayerNameTable({"Ann", "Bob", "#Cid", "Dee", "Eve"});
    ctx->league.ownSystem = 3;
    for (int s : {1, 2, 3, 7}) ctx->league.nodes[static_cast<std::size_t>(s)].name = "BBS " + std::to_string(s);
  }

  // Declared before the context built from it, so that it is destroyed after it.
  TestGame game;
  std::unique_ptr<RunContext> ctx;
};

TEST_F(NoticeTest, LocalNoticeWithAndWithoutSender) {
  // Two calls on one file show that notices are appended, and that without a sender the heading
  // ends right after the date. Colour 7 is written with two digits, "~07".
  postNotice(*ctx, "Gold arrived", 2, 14, "Lord Quill", NoticeKind::Notices);
  postNotice(*ctx, "Quiet day", 2, 7, "", NoticeKind::Notices);
  EXPECT_EQ(game.read("maps/notices.2"),
            "~09[22 Dec 26]~07 From : ~12Lord Quill\r~14Gold arrived\r"
            "~09[22 Dec 26]\r~07Quiet day\r");
}

TEST_F(NoticeTest, DailyKindWritesTheDailyFile) {
  postNotice(*ctx, "News", 4, 9, "", NoticeKind::Daily);
  EXPECT_EQ(game.read("maps/daily.4"), "~09[22 Dec 26]\r~09News\r");
  EXPECT_FALSE(game.exists("maps/notices.4"));
}

TEST_F(NoticeTest, TargetHundredSkipsDeletedPlayers) {
  postNotice(*ctx, "Hear ye", 100, 12, "", NoticeKind::Notices);
  for (int p : {1, 2, 4, 5}) EXPECT_EQ(game.read("maps/notices." + std::to_string(p)), "~09[22 Dec 26]\r~12Hear ye\r");
  EXPECT_FALSE(game.exists("maps/notices.3"));
}

// 0 and 150 lie on either side of the accepted targets, 1 to 99 and 100.
TEST_F(NoticeTest, TargetsOutsideTheRangeWriteNothing) {
  postNotice(*ctx, "Lost", 0, 12, "", NoticeKind::Notices);
  postNotice(*ctx, "Lost", 150, 12, "", NoticeKind::Notices);
  EXPECT_EQ(game.files("maps"), std::vector<std::string>{});
}

TEST_F(NoticeTest, LocalNoticeIsCutTo79CharactersRemoteKeepsAll) {
  std::string text;
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('a' + i % 26));
  postNotice(*ctx, text, 1, 7, "", NoticeKind::Notices);
  EXPECT_EQ(game.read("maps/notices.1"), "~09[22 Dec 26]\r~07" + text.substr(0, 79) + "\r");

  postRemoteNotice(*ctx, text, "Zed", 7, "", 7);
  // The key is 3, the sender, although the record is addressed to system 7.
  const auto records = readQueue(game.read("notices.net"), 3);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].body, "~09[22 Dec 26]\r~07" + text + "\r");
}

TEST_F(NoticeTest, RemoteNoticeRecord) {
  // A record already in the queue has to survive; the new one must come second.
  game.write("notices.net", "\xc8\x02old\xc8x\xc9");
  postRemoteNotice(*ctx, "Your spell struck", "Zed", 12, "Mara", 7);
  const std::string bytes = game.read("notices.net");
  const auto records = readQueue(bytes, 3);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].destination, 7);
  EXPECT_EQ(records[1].target, "Zed");
  EXPECT_EQ(records[1].body, "~09[22 Dec 26]~07 From : ~14Mara~07 of ~12BBS 3\r~12Your spell struck\r");
  EXPECT_EQ(bytes.substr(bytes.size() - 1), "\xc9");
}

TEST_F(NoticeTest, RemoteNewsToEveryOtherListedSystem) {
  postRemoteNews(*ctx, "A castle fell", 100, "daily.log");
  const auto records = readQueue(game.read("notices.net"), 3);
  ASSERT_EQ(records.size(), 3u);
  const std::vector<int> destinations = {1, 2, 7};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].destination, destinations[i]);
    // The literal is split because "d" and "a" are hex digits and would be read as part of the
    // \x14 escape. "\x14joust.log" below needs no split.
    EXPECT_EQ(records[i].target,
              "\x14"
              "daily.log");
    EXPECT_EQ(records[i].body, "A castle fell\r\n");
  }
}

TEST_F(NoticeTest, RemoteNewsToOneSystem) {
  postRemoteNews(*ctx, "Hello", 2, "joust.log");
  const auto records = readQueue(game.read("notices.net"), 3);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].destination, 2);
  EXPECT_EQ(records[0].target, "\x14joust.log");
}

// A name as another system might send it, to end a notice early and forge a line.
const std::string kHostileName = "Bob\r\nEVIL\x1a";
// Each control byte becomes one blank, so the length stays at ten: two blanks for CR and LF, one
// for the last byte.
const std::string kBlanked = "Bob  EVIL ";

TEST_F(NoticeTest, ControlBytesOfLocalNoticesBecomeBlanks) {
  postNotice(*ctx, kHostileName + " sent gold", 2, 14, kHostileName, NoticeKind::Notices);
  postPlayerNotice(*ctx, kHostileName + "\t!", 2, 12, kHostileName, NoticeKind::Daily);
  EXPECT_EQ(game.read("maps/notices.2"),
            "~09[22 Dec 26]~07 From : ~12" + kBlanked + "\r~14" + kBlanked + " sent gold\r");
  EXPECT_EQ(game.read("maps/daily.2"), "~09[22 Dec 26]~07 From : ~12" + kBlanked + "\r~12" + kBlanked + " !\r");
}

TEST_F(NoticeTest, ControlBytesOfRemoteNoticesBecomeBlanks) {
  postRemoteNotice(*ctx, "Spell of " + kHostileName, kHostileName, 12, kHostileName, 7);
  const auto records = readQueue(game.read("notices.net"), 3);
  ASSERT_EQ(records.size(), 1u);
  // The player name is part of the record's framing, so it is blanked as well as the sender and
  // the text.
  EXPECT_EQ(records[0].target, kBlanked);
  EXPECT_EQ(records[0].body,
            "~09[22 Dec 26]~07 From : ~14" + kBlanked + "~07 of ~12BBS 3\r~12Spell of " + kBlanked + "\r");
}

TEST_F(NoticeTest, ControlBytesOfNewsAndLogLinesBecomeBlanksABadNewsFileNameSendsNothing) {
  postRemoteNews(*ctx, "~11" + kHostileName + "~07 placed a bounty", 2, "daily.log");
  // Refused as a whole rather than blanked, so the single record expected below comes from the
  // first call.
  postRemoteNews(*ctx, "Forged", 100, "daily.log\r\n");
  const auto records = readQueue(game.read("notices.net"), 3);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target,
            "\x14"
            "daily.log");
  EXPECT_EQ(records[0].body, "~11" + kBlanked + "~07 placed a bounty\r\n");

  appendLog(*ctx, "~11" + kHostileName + "~07 placed a bounty", "daily");
  EXPECT_EQ(game.read("daily.log"), "~11" + kBlanked + "~07 placed a bounty\r\n");
}

TEST_F(NoticeTest, AppendLogFindsTheFileInAnyCase) {
  game.write("DAILY.LOG", "first\r\n");
  appendLog(*ctx, "second", "daily");
  appendLog(*ctx, "third", "daily");
  EXPECT_EQ(game.read("DAILY.LOG"), "first\r\nsecond\r\nthird\r\n");
  // The name asked for is "daily.log"; a lookup that minded case would have created a second file
  // beside DAILY.LOG.
  EXPECT_EQ(game.files(""), std::vector<std::string>{"DAILY.LOG"}) << "no second file in lower case";
}

}  // namespace
}  // namespace km2
