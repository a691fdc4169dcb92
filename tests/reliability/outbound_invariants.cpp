// After OUTBOUND: every queued record in exactly one signed packet, in a block
// for its own destination, and nothing of the game's queue left behind.
#include <map>

#include "tests/reliability/invariants.h"
#include "tests/reliability/league_fixture.h"
#include "tests/reliability/packet_files.h"

namespace km2::reliability {

namespace {

using RecordKey = std::pair<std::uint8_t, std::string>;

// One place where a record turned up. The destination is stored beside the text so that the check
// can compare it with the one the record was queued for.
struct Sighting {
  std::string where;  // packet and block
  int destination;
};

std::string joined(const std::vector<Sighting>& sightings) {
  std::string text;
  for (const Sighting& s : sightings) text += (text.empty() ? "" : ", ") + s.where;
  return text;
}

void checkPacketsAndMessages(const CaseDir& dir, const MailForPackets& mail, CheckReport& report) {
  for (const fs::path& packet : mail.packets) {
    // No message at all and two messages for one packet both fail.
    if (const int n = mail.messagesNaming(packet); n != 1) {
      report.fail("a packet is not named by exactly one message",
                  dir.shortName(packet) + " is named by " + std::to_string(n) + " messages");
    }
  }
}

void checkQueueGone(const CaseDir& dir, const OutboundFixture& f, CheckReport& report) {
  std::vector<std::string> left;
  // The three searches below add to one list without comparing entries, so a file that matches two
  // of them is reported twice.
  for (const auto& [name, text] : f.outgoingFiles) {
    if (findIgnoringCase(dir.game(), name)) left.push_back(name);
  }
  for (const fs::path& file : filesBelow(dir.game())) {
    if (file.extension() == ".out" || file.extension() == ".OUT") left.push_back(dir.shortName(file));
  }
  if (findIgnoringCase(dir.game(), "outbound/outbound.5")) left.push_back("outbound/outbound.5");
  for (const std::string& name : left) report.fail("an outgoing file is left", name);
}

}  // namespace

CheckReport checkOutboundFinal(const CaseDir& dir) {
  CheckReport report;
  checkMailerFindsNoDeadFile(dir, report);
  checkNothingHalfWritten(dir, report);
  const OutboundFixture& f = outboundFixture();
  const MailForPackets mail = mailForPackets(dir);
  checkPacketsAndMessages(dir, mail, report);
  checkQueueGone(dir, f, report);

  // The key leaves the destination out on purpose. A record put in another system's block is still
  // found under its key and can be reported as misdirected, not as both lost and unknown.
  std::map<RecordKey, std::vector<Sighting>> sightings;
  std::vector<std::string> waitingBlockSeen;
  std::vector<std::string> unexpected;
  for (const fs::path& path : mail.packets) {
    const std::string name = path.filename().string();
    const std::string bytes = readFile(path);
    if (!hasValidSignature(bytes)) {
      report.fail("a packet is not validly signed", name + " (" + std::to_string(bytes.size()) + " bytes)");
      // None of this packet's records are entered, so the records it carried are also reported
      // below as not sent exactly once.
      continue;
    }
    // The two signature bytes must go, or parseBlocks would take them for the start of another
    // block. The size cannot wrap below zero here, because hasValidSignature refuses anything
    // shorter than two bytes. Blocks read before a malformed one are still checked.
    const ParsedBlocks parsed = parseBlocks(std::string_view(bytes).substr(0, bytes.size() - 2));
    if (!parsed.malformed.empty()) report.fail("a packet does not parse", name + ": " + parsed.malformed);
    for (std::size_t b = 0; b < parsed.blocks.size(); ++b) {
      const BlockInPacket& block = parsed.blocks[b];
      const std::string where =
          name + " block " + std::to_string(b + 1) + " (for " + std::to_string(block.destination) + ")";
      // The waiting block is compared whole and its records stay out of the map. They are not
      // among the queued records and would otherwise be reported as queued by nobody.
      if (block.bytes == f.waitingBlock) {
        waitingBlockSeen.push_back(where);
        continue;
      }
      for (const SectionRecord& record : block.records) {
        sightings[{record.section, record.payload}].push_back({where, block.destination});
      }
    }
  }

  for (const QueuedRecord& record : f.records) {
    auto found = sightings.find({record.section, record.payload});
    const std::vector<Sighting> seen = found == sightings.end() ? std::vector<Sighting>{} : found->second;
    // Taking each queued record out leaves only the strangers for the loop after this one. It also
    // means that no two fixture records may share section and payload, since the second would find
    // nothing and count as sent 0 times.
    if (found != sightings.end()) sightings.erase(found);
    // This counts records, not copies: one record seen three times adds 1.
    if (seen.size() >= 2) ++report.recordsTwice;
    if (seen.size() != 1) {
      report.fail("a record is not sent exactly once", record.label + ": sent " + std::to_string(seen.size()) +
                                                           " times" + (seen.empty() ? "" : " (" + joined(seen) + ")"));
    } else if (seen.front().destination != record.destination) {
      report.fail("a record is sent to another system", record.label + ": in " + seen.front().where);
    }
  }
  for (const auto& [key, seen] : sightings) {
    report.fail("a packet carries a record nobody queued",
                "section " + std::to_string(key.first) + " record in " + joined(seen));
  }
  // The number comes from the fixture, so it stays the same when packets are missing.
  report.recordsChecked = static_cast<int>(f.records.size());
  if (waitingBlockSeen.size() != 1) {
    report.fail("the waiting block is not sent exactly once",
                "outbound\\outbound.5's block sent " + std::to_string(waitingBlockSeen.size()) + " times" +
                    (waitingBlockSeen.empty() ? "" : " (" + waitingBlockSeen.front() + ", ...)"));
  }
  return report;
}

}  // namespace km2::reliability
