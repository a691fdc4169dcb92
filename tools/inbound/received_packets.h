// ibbs\infile.lst: the packets already received, one line each (date, blank,
// fingerprint, blank, 12-character name), read once per run and appended to
// as packets arrive. Whatever reads a line takes the name from its last 12
// characters and the date from its first 10.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/run_context.h"
#include "tools/inbound/inbound_journal.h"

namespace km2 {

// What tells a packet from another sent under its name (a system restored
// from a backup numbers its packets again from old counters): its length and
// its signature, as the journal knows it too. A copy sent again gives the same
// text.
std::string packetFingerprint(const PacketIdentity& packet);
// The identity of a packet received under name: of its file, or of its bytes.
PacketIdentity packetIdentity(std::string name, const File& file);
PacketIdentity packetIdentity(std::string name, std::string_view bytes);

// A packet as the list holds it.
struct ReceivedKey {
  std::string name;
  std::string fingerprint;  // empty in the lines of earlier versions
};

// A line of the list: the date it was received (mm-dd-yyyy), the fingerprint
// and the name.
struct ReceivedLine {
  std::string date;
  std::string fingerprint;
  std::string name;
};
// Empty for a line shorter than a name.
std::optional<ReceivedLine> decodeReceivedLine(std::string_view line);

enum class Receipt : std::uint8_t {
  New,
  Duplicate,        // the same packet again
  NewUnderOldName,  // a name received before, with other contents
};

// The packets a list holds, by name. A line without a fingerprint stands for
// every packet of its name: what it held is not known.
class ReceivedIndex {
 public:
  static ReceivedIndex of(std::string_view listContent);
  Receipt check(std::string_view name, std::string_view fingerprint) const;
  bool listsName(std::string_view name) const { return fingerprints_.contains(name); }
  void insert(const ReceivedKey& key) { fingerprints_[key.name].insert(key.fingerprint); }

 private:
  std::map<std::string, std::set<std::string>, std::less<>> fingerprints_;
};

// The packets the list holds, read without making it; none when it is missing.
ReceivedIndex receivedIndex(RunContext& ctx);

class ReceivedPackets {
 public:
  // Creates the list empty when it is missing.
  explicit ReceivedPackets(RunContext& ctx);

  Receipt check(std::string_view name, std::string_view fingerprint) const { return index_.check(name, fingerprint); }
  bool listsName(std::string_view name) const { return index_.listsName(name); }
  // Appends the packet's line to the list.
  void add(const ReceivedKey& key);
  // Appends the lines of all the packets in one write; the list, still open,
  // for the caller to sync.
  File addAll(const std::vector<ReceivedKey>& keys);
  // For a packet whose line another writer appends (the packet commit).
  void remember(const ReceivedKey& key);
  std::string lineFor(const ReceivedKey& key) const;
  std::string listPath() const;

 private:
  RunContext& ctx_;
  ReceivedIndex index_;
};

}  // namespace km2
