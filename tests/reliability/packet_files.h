// What a run leaves for the mailer and for the next hop: packet files, their
// blocks and the records in them, and FTS-0001 stored messages. Read from the
// layout itself, not with the tools' own readers, so that a reader and a
// writer that agree on a wrong layout cannot hide each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/reliability/case_dir.h"

namespace km2::reliability {

struct SectionRecord {
  std::uint8_t section;
  std::string payload;  // as it stands in the section
};

struct BlockInPacket {
  int origin = 0;
  int destination = 0;
  std::string bytes;  // from the header text to the block end
  // The records of the sections that carry game records (assassins, notices,
  // gold, spells, castle commands, reflected dates, bounties, armies).
  std::vector<SectionRecord> records;
};

struct ParsedBlocks {
  std::vector<BlockInPacket> blocks;
  std::string malformed;  // what does not fit the layout, and where; empty when all does
};

// Blocks one after another, up to the end of data (which holds no signature).
ParsedBlocks parseBlocks(std::string_view data);

// The last two bytes hold the signature of the rest, high byte first.
bool hasValidSignature(std::string_view fileBytes);

struct StoredMessageFile {
  bool fileAttached = false;
  std::string subject;  // up to its zero byte
};
std::optional<StoredMessageFile> readStoredMessage(const fs::path& path);

// The file a message's subject names, found as the mailer would find it:
// Binkley's "^" dropped, "\" between names, names in any case.
std::optional<fs::path> attachedFile(const StoredMessageFile& message, const CaseDir& dir);

bool isPacketName(const fs::path& path);  // K2... in any case

}  // namespace km2::reliability
