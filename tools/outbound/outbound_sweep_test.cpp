// OUTBOUND failed, killed or cut off from its power at every operation of its
// run, then run again by the next cron run; between the runs the mailer takes
// every packet a message names, and after the stopped run the game queues a
// record of every kind for each destination. Every queued record must reach
// the mailer exactly once, in a block for its own system, in a signed packet
// named by a whole message.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "platform/coding.h"
#include "platform/dos_path.h"
#include "platform/errors.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/game_between_runs.h"
#include "tests/support/league_run.h"
#include "tests/support/packet_builder.h"
#include "tests/support/sweep_game.h"
#include "tests/support/test_game.h"
#include "tools/packets/packet_signature.h"
#include "tools/packets/stored_message.h"

namespace km2 {
namespace {

namespace pb = packet_builder;
using namespace testing;

constexpr int kOwn = 2;
// System 7 is reached through its host 5: three packets, synced with their
// messages by one sync of the file system.
const std::vector<int> kDestinations = {1, 3, 5, 7};
// One packet: it, its message and the commit list are synced one by one,
// their names directory by directory.
const std::vector<int> kFewDestinations = {5};

std::string printed(int n) { return " " + std::to_string(n) + " \r\n"; }

struct Queued {
  std::string marker;  // in no other record
  int destination;
};

// Every kind of outgoing record for each destination, each with a name (or a
// time) of its own.
struct OutboundFixture {
  std::unique_ptr<MemoryFileSystem> game;
  std::vector<Queued> records;

  explicit OutboundFixture(const std::vector<int>& destinations) {
    game = sweepGame({"AB",
                      kOwn,
                      {{1, "Keep 1", "2:250/1"},
                       {2, "Keep 2", "2:250/2"},
                       {3, "Keep 3", "2:250/3"},
                       {5, "Keep 5", "2:250/5", " HOST 7"},
                       {7, "Keep 7", "2:250/7"}},
                      {}});
    std::map<std::string, std::string> files;
    int n = 0;
    auto marker = [&](std::string_view kind, int destination) {
      ++n;
      const std::string m = std::string(kind) + (n < 10 ? "0" : "") + std::to_string(n);
      records.push_back({m, destination});
      return m;
    };
    for (const int d : destinations) {
      files["assass.net"] += marker("Assassin", d) + "\r\n" + printed(d) + "Victim  \r\n 3 \r\n 1 \r\n";
      files["notices.net"] += "\xc8" + std::string(1, static_cast<char>(d)) + marker("Notified", d) + "\xc8notice\xc9";
      files["gold.net"] += marker("Giver", d) + "\r\nA gift\r\n" + printed(100 + d) + printed(d);
      files["spell.net"] += marker("Caster", d) + "\r\nTarget\r\n 4 \r\n" + printed(d);
      files["castcom.net"] += printed(d) + marker("Commander", d) + "\r\nA\r\n 10  20  30  40  50 \r\n";
      // The reflected date carries no name: its time tells it apart.
      const std::string time = "01:02:" + std::to_string(10 + d);
      records.push_back({time, d});
      files["date.net"] += printed(d) + "12-21-2026" + time + "\r\n";
      files["outbount.net"] += marker("Hunter", d) + "\r\nTarget\r\n" + printed(1000) + printed(d);
      files["ibbs\\army.net"] += marker("General", d) + "\r\nTarget\r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n" + printed(d);
    }
    for (const auto& [name, content] : files) putFile(*game, name, content);
    // A block that INBOUND queued for system 5, to pass on.
    putFile(*game, "outbound\\outbound.5",
            pb::block("12-20-2026", 3, 5, pb::listSection(207, pb::goldRecord("Forwarded01", "X", 7))));
    records.push_back({"Forwarded01", 5});
  }
};

struct StoredFile {
  std::string name;
  std::string bytes;
};

bool validlySigned(std::string_view packet) {
  if (packet.size() < 2) return false;
  const std::uint16_t stored = static_cast<std::uint16_t>((static_cast<unsigned char>(packet[packet.size() - 2]) << 8) |
                                                          static_cast<unsigned char>(packet[packet.size() - 1]));
  return signatureOf(asBytes(packet.substr(0, packet.size() - 2))) == stored;
}

// The blocks of a packet by destination: a header is date, version, status,
// origin and destination, CR LF and 255.
std::vector<std::pair<int, std::string_view>> blocksOf(std::string_view body) {
  std::vector<std::size_t> starts;
  for (std::size_t at = body.find("V2.16"); at != std::string_view::npos; at = body.find("V2.16", at + 1)) {
    if (at >= 10 && body.substr(at + 10, 3) == "\r\n\xff") starts.push_back(at - 10);
  }
  std::vector<std::pair<int, std::string_view>> blocks;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : body.size();
    const int destination = std::stoi(std::string(body.substr(starts[i] + 18, 2)));
    blocks.emplace_back(destination, body.substr(starts[i], end - starts[i]));
  }
  return blocks;
}

class OutboundScenario : public SweepScenario {
 public:
  OutboundScenario(std::vector<Queued> records, std::vector<int> destinations)
      : records_(std::move(records)), destinations_(std::move(destinations)) {}

  void run(FileSystem& fs) override {
    if (const int status = league_run::runCommand(fs, "OUTBOUND"); status != 0) {
      throw DosError(status, "OUTBOUND ended with status " + std::to_string(status));
    }
  }

  // The mailer (Binkley style) sends every packet a message attaches and
  // deletes both; it must never find a torn message or a dead packet.
  void afterRun(MemoryFileSystem& fs, SweepReport& report) override {
    const std::string mail = std::string(kSweepDir) + "/mail/";
    for (const std::string& name : fs.listDirectory(mail)) {
      if (!name.ends_with(".msg")) continue;
      const std::string message = fs.readWholeFile(mail + name);
      fs.remove(mail + name);
      if (message.size() < StoredMessage::kHeaderSize) {
        report.problem("the mailer finds " + name + " torn (" + std::to_string(message.size()) + " bytes)");
        continue;
      }
      const ConstBytes header = asBytes(message);
      if ((decodeFixed16(header, StoredMessage::Offset::attributes) & StoredMessage::Attribute::fileAttached) == 0) {
        continue;
      }
      std::string subject = message.substr(StoredMessage::Offset::subject, StoredMessage::Width::subject);
      subject = subject.substr(0, subject.find('\0'));
      const std::string packet = subject.substr(subject.starts_with("^") ? 1 : 0);
      if (!fs.exists(packet)) {
        report.problem("the mailer finds " + name + " naming " + packet + ", which does not exist");
        continue;
      }
      const std::string bytes = fs.readWholeFile(packet);
      fs.remove(packet);
      if (!validlySigned(bytes)) {
        report.problem("the mailer finds " + packet + " not validly signed (" + std::to_string(bytes.size()) +
                       " bytes)");
        continue;
      }
      // The destination drops a packet under a name it has received before.
      const std::string packetName = packet.substr(packet.find_last_of('/') + 1);
      if (!names_.insert(packetName).second) report.problem("a second packet named " + packetName);
      sent_.push_back({packet, bytes});
    }
  }

  // The game's records: their packets must not take the names of packets
  // already sent, and they wait one run more where the stopped run left a
  // work copy of their file.
  void playGame(MemoryFileSystem& fs) override {
    for (const int d : destinations_) {
      const std::vector<GameRecord> later = gameRecords("Later", d);
      queueRecords(fs, later);
      for (const GameRecord& record : later) records_.push_back({record.marker, d});
    }
  }

  void check(MemoryFileSystem& fs, SweepReport& report) override {
    for (const Queued& record : records_) {
      int found = 0;
      for (const StoredFile& packet : sent_) {
        for (const auto& [destination, block] :
             blocksOf(std::string_view(packet.bytes).substr(0, packet.bytes.size() - 2))) {
          const int here = occurrences(block, record.marker);
          if (here > 0 && destination != record.destination) {
            report.problem(record.marker + " sent to system " + std::to_string(destination));
          }
          found += here;
        }
      }
      report.count(found, 1, record.marker);
    }
    for (const std::string& name : fs.filesBelow(kSweepDir)) {
      const std::string lower = toLowerAscii(name);
      if (lower.ends_with(".km2tmp") || lower.ends_with(".out") || lower == "outbound/commit.lst" ||
          lower == "outbound/outbound.5" || lower.starts_with("outbound/k2")) {
        report.problem(name + " is left");
      }
    }
    for (const char* queue : {"assass.net", "notices.net", "gold.net", "spell.net", "castcom.net", "date.net",
                              "outbount.net", "ibbs\\army.net"}) {
      if (!fileOrEmpty(fs, queue).empty()) report.problem(std::string(queue) + " still holds records");
    }
  }

 private:
  std::vector<Queued> records_;
  std::vector<int> destinations_;
  std::vector<StoredFile> sent_;
  std::set<std::string> names_;
};

SweepSettings outboundSettings() {
  SweepSettings settings;
  settings.command = "OUTBOUND";
  settings.normalRuns = 2;
  return settings;
}

void expectEveryRecordOnce(const std::vector<int>& destinations, SweepMode mode, const std::string& what) {
  const OutboundFixture fixture(destinations);
  const SweepResult result = sweep(
      *fixture.game, [&] { return std::make_unique<OutboundScenario>(fixture.records, destinations); }, mode,
      outboundSettings());
  std::cout << result.summaryLine("OUTBOUND " + what) << "\n";
  EXPECT_EQ(result.failingPoints, 0) << result.failures();
  const auto laterRecords = static_cast<long>(destinations.size() * gameRecords("Later", 0).size());
  EXPECT_EQ(result.checked, (static_cast<long>(fixture.records.size()) + laterRecords) * result.points * result.seeds);
}

class OutboundSweep : public ::testing::TestWithParam<SweepMode> {};

TEST_P(OutboundSweep, EveryQueuedRecordReachesTheMailerExactlyOnce) {
  KM2_SWEEPS_IN_MEMORY();
  expectEveryRecordOnce(kDestinations, GetParam(), "four destinations");
}

TEST_P(OutboundSweep, EveryRecordOfOnePacketSyncedFileByFileReachesTheMailerExactlyOnce) {
  KM2_SWEEPS_IN_MEMORY();
  expectEveryRecordOnce(kFewDestinations, GetParam(), "one destination");
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OutboundSweep, ::testing::ValuesIn(kSweepModes),
                         [](const ::testing::TestParamInfo<SweepMode>& info) { return sweepModeTestName(info.param); });

}  // namespace
}  // namespace km2
