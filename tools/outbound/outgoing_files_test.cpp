/*
 * Runs a whole outbound pass over a small league and checks packet bytes, log lines and screen
 * colour when some records hold a number outside one byte.
 */
#include "tools/outbound/outgoing_files.h"

#include <gtest/gtest.h>

#include "tests/support/outbound_league.h"

namespace km2 {
namespace {

using testing::expectedBlock;
using testing::TestLeague;

TEST(OutgoingFilesTest, RecordThatNoByteCarriesIsLoggedAndTheOthersAreSent) {
  TestLeague league{2, {{1, "2:250/1"}, {2, "2:250/2"}, {3, "2:250/3"}}};
  league.listsSentToday();
  // Both records go to system 3; the first has -1 as its last number, the second the valid pair 1
  // and 2.
  league.write("assass.net",
               "Killer\r\n3\r\nVictim\r\n1\r\n-1\r\n"
               "Killer\r\n3\r\nOther\r\n1\r\n2\r\n");
  league.write("spell.net",
               "Mage\r\nZed\r\n256\r\n3\r\n"
               "Mage\r\nAnn\r\n4\r\n3\r\n");
  testing::outboundRun(league);

  // Each section holds just its surviving record and the closing 255. "Ann" is a literal of its
  // own because its A would otherwise be read as part of the hex escape before it.
  EXPECT_EQ(league.packetBody("K2AB0203.000"), expectedBlock(2, 3,
                                                             "\xcc"
                                                             "Killer\xc8Other\xc8\x01\x02\xff"
                                                             "\xd1"
                                                             "Mage\xc8"
                                                             "Ann\xc8\x04\xff"));
  const std::string log = league.log();
  for (const char* line : {"10:30:15 # Record dropped from assass.net: value -1 does not fit one byte\r\n",
                           "10:30:15 # Record dropped from spell.net: value 256 does not fit one byte\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(league.screen.colourOf("# Record dropped from assass.net"), 12);
  EXPECT_EQ(league.screen.colourOf("# Record dropped from spell.net"), 12);
}

}  // namespace
}  // namespace km2
