/*
 * Checks which nodelist takeCoordinatorNodelist picks from the packets waiting in the inbound
 * directory, and that it changes nothing but km2nodes.kmr. A table of cases gives the packets and
 * the expected result; one loop sets up a fresh game for each case, makes the call and compares
 * the whole file tree before and after.
 */
#include "tools/inbound/nodelist_heal.h"

#include <gtest/gtest.h>

#include "tests/support/inbound_test_game.h"
#include "tests/support/packet_builder.h"

namespace km2 {
namespace {

namespace pb = packet_builder;
using testing::InboundGame;
using testing::kOwnSystem;
using testing::kSent;

const std::string kOld = "2\r\nOur BBS\r\n1:100/22\r\n-\r\n";
const std::string kMended = "1\r\nCoordinator BBS\r\n1:100/1\r\n-\r\n2\r\nOur BBS\r\n1:100/2\r\n-\r\n";
// Differs from kMended, so the cases with two nodelists show which of them was taken.
const std::string kLater = kMended + "4\r\nFourth BBS\r\n1:100/4\r\n-\r\n";

std::string nodelist(const std::string& text) { return pb::listSection(203, text); }
std::string block(int origin, int destination, const std::string& sections) {
  return pb::block(kSent, origin, destination, sections);
}
std::string fromCoordinator(const std::string& text) { return block(1, kOwnSystem, nodelist(text)); }

// A case without a takenFrom expects kOld to stay in km2nodes.kmr. The text in received is put
// into infile.lst before the call.
struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> packets;  // name in the inbound directory, bytes
  std::optional<std::string> takenFrom;
  std::string nodelistAfter;
  std::string received = "";
};

TEST(TakeCoordinatorNodelist, TakesTheSectionInboundWouldApplyLastAndNoOther) {
  std::string badSignature = pb::signedPacket(fromCoordinator(kMended));
  // One bit flipped after signing is enough to make the signature fail.
  badSignature.back() ^= 1;
  const std::string gold = pb::listSection(207, pb::goldRecord("Brom", "Kel", 10));
  // Some cases need a closer look. The second arrival is reported as K2KM0102.001, without its
  // mailer suffix. The received line holds no fingerprint and still makes the packet a duplicate.
  // In "after what stops the packet", the nodelist from system 4 ends the first packet before the
  // coordinator's block, and code 201 ends the second before its nodelist. In the last case byte
  // 0xcb, 203, opens a nodelist section that never ends.
  const Case cases[] = {
      {"the coordinator's block for the system the packet is addressed to",
       {{"K2KM0102.001", pb::signedPacket(block(1, kOwnSystem, gold + nodelist(kMended) + gold))}},
       "K2KM0102.001",
       kMended},
      {"a block of the coordinator passed on by a hub",
       {{"K2KM0402.003", pb::signedPacket(block(1, kOwnSystem, nodelist(kMended)) + block(4, kOwnSystem, gold))}},
       "K2KM0402.003",
       kMended},
      {"of two packets, the later one",
       {{"K2KM0102.001", pb::signedPacket(fromCoordinator(kMended))},
        {"K2KM0102.002", pb::signedPacket(fromCoordinator(kLater))}},
       "K2KM0102.002",
       kLater},
      {"of two blocks, the later one",
       {{"K2KM0102.001", pb::signedPacket(fromCoordinator(kLater) + fromCoordinator(kMended))}},
       "K2KM0102.001",
       kMended},
      {"a second arrival of a name with other contents is a packet of its own",
       {{"K2KM0102.001", pb::signedPacket(fromCoordinator(kMended))},
        {"K2KM0102.001.1", pb::signedPacket(fromCoordinator(kLater))}},
       "K2KM0102.001",
       kLater},
      {"a packet already received",
       {{"K2KM0102.001", pb::signedPacket(fromCoordinator(kMended))}},
       std::nullopt,
       kOld,
       "12-20-2026 K2KM0102.001\r\n"},
      {"from another system than the coordinator",
       {{"K2KM0402.001", pb::signedPacket(block(4, kOwnSystem, nodelist(kMended)))}},
       std::nullopt,
       kOld},
      {"after what stops the packet",
       {{"K2KM0402.001", pb::signedPacket(block(4, kOwnSystem, nodelist(kLater)) + fromCoordinator(kMended))},
        {"K2KM0102.002", pb::signedPacket(block(1, kOwnSystem, pb::code(201) + nodelist(kMended)))}},
       std::nullopt,
       kOld},
      {"a bad signature", {{"K2KM0102.001", badSignature}}, std::nullopt, kOld},
      {"a sender outside the nodelist",
       {{"K2KM0902.001", pb::signedPacket(fromCoordinator(kMended))}},
       std::nullopt,
       kOld},
      {"another league's packet", {{"K2XX0102.001", pb::signedPacket(fromCoordinator(kMended))}}, std::nullopt, kOld},
      {"a block for another system",
       {{"K2KM0102.001", pb::signedPacket(block(1, 5, nodelist(kMended)))}},
       std::nullopt,
       kOld},
      {"a section cut short",
       {{"K2KM0102.001", pb::signedPacket(pb::header(kSent, 1, kOwnSystem) + "\xcb" + kMended)}},
       std::nullopt,
       kOld},
  };
  for (const Case& c : cases) {
    InboundGame game;
    game.write("km2nodes.kmr", kOld);
    game.write("ibbs/infile.lst", c.received);
    for (const auto& [name, bytes] : c.packets) game.write("in/" + name, bytes);
    // Taken after the setup, so that any difference found later comes from the call alone.
    const std::map<std::string, std::string> inbound = game.tree();
    EXPECT_EQ(takeCoordinatorNodelist(*game.ctx), c.takenFrom) << c.what;
    EXPECT_EQ(game.read("km2nodes.kmr"), c.nodelistAfter) << c.what;
    std::map<std::string, std::string> after = game.tree();
    // The nodelist was compared above; with the old text put back, the trees must match in all
    // other files, the packets and infile.lst included.
    after["km2nodes.kmr"] = kOld;
    EXPECT_EQ(after, inbound) << c.what << ": nothing else is changed or made";
  }
}

}  // namespace
}  // namespace km2
