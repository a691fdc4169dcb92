/*
 * Runs the league command on a small game directory and compares its text, its JSON and its exit
 * status with what the files there should give. StatusGame writes the whole directory in its
 * constructor, and each test or case makes its own, so a change in one cannot reach another. The
 * expected outputs depend on every file of that set-up together: a changed date, cell or queue
 * there must be followed through both the text and the JSON.
 */
#include "tools/league/league_status.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/league_setup.h"
#include "tools/league/league_command.h"

namespace km2 {
namespace {

using testing::LeagueSetUp;

// The number is set right in three columns and the name padded to 46. A longer name or number
// would wrap the unsigned subtraction and ask for a huge string.
std::string versionsLine(int system, std::string_view name, std::string_view entry) {
  std::string number = std::to_string(system);
  return std::string(3 - number.size(), ' ') + number + "." + std::string(name) + std::string(46 - name.size(), ' ') +
         std::string(entry) + "\r\n";
}

// A header line, here with two-digit origin and destination, and the bytes that end the block.
// walkBlock must find that end, or the queue's count stops at this block.
std::string block(std::string_view date, int origin, int destination) {
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return std::string(date) + "V2.16     1" + two(origin) + two(destination) + "\r\n\xff\xcd\xff\xff\xff\xff\xff\r\n";
}

// System 2 of systems 1 to 5, on 12-22-2026: 1 heard from yesterday by
// packet and the day before by block; 3 ten days ago; 4 never; 5 by a block
// dated six days ahead. Two league packets wait in the inbound, two rejected
// ones in the bad folder.
struct StatusGame : LeagueSetUp {
  StatusGame() {
    writeNodelist(group("1", "Keep 1", "1:100/1") + group("2 HOST 3", "Keep 2", "1:100/2") +
                  group("3", "Keep 3", "1:100/3") + group("4", "Keep \x84ltere", "1:100/4") +
                  group("5", "Keep 5", "1:100/5"));
    // System 2 has an entry shorter than the version column, and system 4 one of blanks only,
    // which must come out as no version and no date.
    write("versions.net", versionsLine(1, "Keep 1", "V2.16     12-20-2026") + versionsLine(2, "Keep 2", "") +
                              versionsLine(3, "Keep 3", "V2.15     12-10-2026") +
                              versionsLine(4, "Keep \x84ltere", std::string(20, ' ')) +
                              versionsLine(5, "Keep 5", "V2.16     12-28-2026"));
    // System 1's packet of 12-21 beats its block of 12-20, and system 3's of 12-12 beats 12-10.
    // The third line carries another league's tag, so system 4 stays never heard from.
    write("ibbs/infile.lst",
          "12-21-2026 K2KM0102.004\r\n12-12-2026 187-02eb K2KM0302.001\r\n12-11-2026 K2XX0402.001\r\n");
    // Systems whose cells are not changed below show status 1/1, and no round trip, as their
    // second byte in dates is not the mark.
    std::string status(200, '\1'), dates(200, '\0');
    // The cells of system s are bytes 2s - 1 and 2s.
    status[1] = 2;
    // Bytes 1 and 2 give system 1 the status 2/3; byte 6 is the second of system 3, which shows
    // 1/0.
    status[2] = 3;
    status[6] = 0;
    dates[1] = 12;
    dates[2] = '*';
    write("ibbs/status.net", status);
    write("ibbs/dates.net", dates);
    write("outbound/K2KM0201.005", "packet");
    write("outbound/K2KM0201.006.km2tmp", "half a packet");
    // Blocks count by destination, not by origin: two for system 1 and one for system 3.
    write("outbound/outbound.1", block("12-21-2026", 4, 1) + block("12-21-2026", 3, 1) + block("12-21-2026", 4, 3));
    write("in/K2KM0302.002", "packet");
    // The lower-case name must be taken as a league packet too, and sorts after the upper-case
    // one.
    write("in/k2km0102.007", "packet");
    write("in/readme.txt", "not a packet");
    // Written newest first, so the expected order comes from the sorting. The foreign tag shows
    // that the bad folder lists names of any league.
    write("bad/000002-K2XX0102.000", "rejected");
    write("bad/000001-K2KM0402.001", "rejected");
  }

  // Both streams come back as one text, so a refusal can be looked for in the same way as a
  // report.
  std::string run(std::vector<std::string> args, int expected = 0) {
    std::ostringstream out, err;
    EXPECT_EQ(runLeague(args, platform, gameUser(), out, err), expected) << err.str();
    return out.str() + err.str();
  }
};

TEST(LeagueStatus, OneLinePerSystem) {
  StatusGame game;
  // System 4's name is stored in code page 437, where \x84 is the letter that the output must give
  // in UTF-8 as \xc3\xa4.
  EXPECT_EQ(game.run({"status"}),
            "League KM, system 2 Keep 2 (1:100/2), 12-22-2026\n"
            "  #  System                   Address          Hop  Last packet Version    Status  Waiting here\n"
            "  1  Keep 1                   1:100/1          1    12-21-2026  V2.16      2/3     1 packet, 2 blocks\n"
            "  2  Keep 2                   1:100/2          -    this system\n"
            "  3  Keep 3                   1:100/3          3    12-12-2026  V2.15      1/0     0 packets, 1 block"
            "  SILENT for 10 days\n"
            "  4  Keep \xc3\xa4ltere              1:100/4          4    never       ?          1/1     0 packets, "
            "0 blocks  SILENT: never heard from\n"
            "  5  Keep 5                   1:100/5          5    12-28-2026  V2.16      1/1     0 packets, 0 blocks"
            "  DATED 6 days AHEAD of today: its clock or this one is wrong\n"
            "Status: the status digit the game sends the system / the one in its last block (ibbs/status.net, 0 to "
            "3); ? before the file has it.\n"
            "Inbound in: 2 league packets waiting for km2tools inbound (K2KM0302.002, ...).\n"
            "Bad folder bad: 2 rejected packets kept, the newest 000002-K2XX0102.000; kmtools.log tells why each was "
            "rejected.\n");
}

TEST(LeagueStatus, AsJson) {
  StatusGame game;
  const std::string json = game.run({"status", "--json"});
  EXPECT_EQ(json.substr(0, json.find('\n')),
            R"({"league":"KM","system":2,"today":"2026-12-22","inbound":{"path":"in","files":["K2KM0302.002",)"
            R"("k2km0102.007"]},"bad":{"path":"bad","files":["000001-K2KM0402.001","000002-K2XX0102.000"]},)"
            R"("systems":[)");
  EXPECT_NE(json.find(R"({"system":1,"name":"Keep 1","address":"1:100/1","self":false,"hop":1,)"
                      R"("lastPacket":"2026-12-21","daysSinceLastPacket":1,"silent":false,"version":"V2.16",)"
                      R"("statusSent":2,"statusReceived":3,"roundTripDays":2.4,"packetsWaiting":1,"blocksWaiting":2})"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"({"system":4,"name":"Keep )"
                      "\xc3\xa4"
                      R"(ltere","address":"1:100/4","self":false,"hop":4,"lastPacket":null,)"
                      R"("daysSinceLastPacket":null,"silent":true,"version":null,)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"({"system":5,"name":"Keep 5","address":"1:100/5","self":false,"hop":5,)"
                      R"("lastPacket":"2026-12-28","daysSinceLastPacket":-6,"silent":false,)"),
            std::string::npos)
      << json;
  EXPECT_EQ(json.substr(json.size() - 4), "\n]}\n");
}

TEST(LeagueStatus, ALeagueKm2toolsWouldNotRunIsRefusedWithItsStatus) {
  struct Case {
    std::function<void(StatusGame&)> change;
    int status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {[](StatusGame& g) { g.removeAll("km2.cfg"); }, 78, "KM2.CFG not found"},
      {[](StatusGame& g) { g.removeAll("km2nodes.kmr"); }, 66, "no km2nodes.kmr"},
      {[](StatusGame& g) {
         // No group of the nodelist has this address. The changed configuration must be written
         // out again, as the command reads it from the directory.
         g.config.bbsAddress = "1:100/9";
         g.writeConfig();
       },
       67, "this system's address 1:100/9 is not in km2nodes.kmr"},
  };
  for (const Case& c : cases) {
    StatusGame game;
    c.change(game);
    for (const char* command : {"status", "report"}) {
      EXPECT_NE(game.run({command}, c.status).find(c.text), std::string::npos) << command << " " << c.text;
    }
    // A refused report must not leave a page behind, which could pass for a current one.
    EXPECT_FALSE(game.exists("league.html"));
  }
}

}  // namespace
}  // namespace km2
