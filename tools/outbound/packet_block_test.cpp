/*
 * Compares the pieces of a packet block with literal bytes. Header, sections and block end are
 * built in memory, while the file section is written through a TestGame and read back. Options
 * just outside and just inside one byte pin the range check.
 */
#include "tools/outbound/packet_block.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/support/test_game.h"
#include "tools/core/config_record.h"

namespace km2 {
namespace {

TEST(PacketBlockTest, BlockWithoutSections) {
  // After the version text V2.16 come status 2, origin 05 and destination 07. The list request is
  // cd and its end ff; the next four ff are the block end.
  EXPECT_EQ(blockHeader("12-22-2026", '2', "05", 7) + blockEnd(),
            "12-22-2026V2.162"
            "0507\r\n\xff"
            "\xcd\xff"
            "\xff\xff\xff\xff\r\n");
}

TEST(PacketBlockTest, SendDate) {
  EXPECT_EQ(sendDateSection("12-22-2026", "10:30:15"),
            "\xd4"
            "12-22-202610:30:15");
}

TEST(PacketBlockTest, NodelistTextEndsAtTheEndOfFileCharacter) {
  EXPECT_EQ(asNodelistText("1\r\nKeep\r\n\x1a"
                           "junk"),
            "1\r\nKeep\r\n");
  EXPECT_EQ(nodelistSection(asNodelistText("1\r\nKeep\r\n")),
            "\xcb"
            "1\r\nKeep\r\n\xff");
}

TEST(PacketBlockTest, ConfigData) {
  ConfigRecord config = defaultConfig();
  config.turnsPerCharacter = 1500;
  config.joustsPerDay = 6;
  config.deadPlayersWait = 'N';
  config.duelsPerDay = 3;
  config.distanceBetweenCastles = 255;
  // 1500 is 0x05dc and goes out low byte first, as dc 05.
  EXPECT_EQ(configDataSection(config, "km2.cfg"), std::string("\xd0\xdc\x05\x06N\x03\xff    \xff"));
}

// The sysop is told which file and which field to mend.
TEST(PacketBlockTest, OptionsBeyondAByteAreAnOverflowOfKm2Cfg) {
  const std::pair<std::int16_t ConfigRecord::*, std::string> fields[] = {
      {&ConfigRecord::joustsPerDay, "jousts per day"},
      {&ConfigRecord::duelsPerDay, "duels per day"},
      {&ConfigRecord::distanceBetweenCastles, "distance between castles"}};
  const std::filesystem::path file = "/srv/bbs/km2/km2.cfg";
  for (const auto& [field, name] : fields) {
    for (int value : {256, 300, -1}) {
      // A fresh record each time leaves one field out of range, so the error must name that one.
      ConfigRecord config = defaultConfig();
      config.*field = static_cast<std::int16_t>(value);
      try {
        configDataSection(config, file);
        ADD_FAILURE() << name << " " << value;
      } catch (const DosError& e) {
        EXPECT_EQ(e.code(), kOverflow);
        EXPECT_EQ(e.file(), file);
        EXPECT_EQ(e.cause(), name + " " + std::to_string(value) +
                                 " does not fit the league's packets (0 to 255): set it with KM2TOOLS SETUP");
      }
    }
    ConfigRecord config = defaultConfig();
    config.*field = 255;
    EXPECT_NO_THROW(configDataSection(config, file)) << name;
  }
}

TEST(PacketBlockTest, FileSectionCopiesEveryByte) {
  testing::TestGame game;
  std::string big;
  // Steps of 7 run through all 256 byte values, so the content holds 26 and 255 as well, and
  // neither may end the copy.
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>(i * 7));
  game.write("big.net", big);
  game.write("empty.net", "");
  {
    // The inner block ends the life of packet before the file is read back.
    File packet = game.fs.open("packet", OpenMode::Binary, Share::Default);
    packet.append(std::string_view("H"));
    writeFileSection(packet, SectionCode::PlayerList, game.fs.open("empty.net", OpenMode::Input, Share::DenyNone));
    writeFileSection(packet, SectionCode::CastleList, game.fs.open("big.net", OpenMode::Input, Share::DenyNone));
  }
  EXPECT_EQ(game.read("packet"), "H\xca\xff\xd2" + big + "\xff");
}

}  // namespace
}  // namespace km2
