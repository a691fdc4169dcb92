// The header line of a packet block: the sender's date, version text, status
// digit, origin and destination.
#pragma once

#include <optional>
#include <string>

#include "tools/inbound/packet_reader.h"

namespace km2 {

struct BlockHeader {
  std::string text;  // as received, without CR LF
  std::string date;
  std::string version;
  int status = 0;  // 0 to 9
  int origin = 0;
  int destination = 0;
};

// Picks the fields out of a header text; a text shorter than 15 characters
// counts as fifteen "X", a block from and to system 0.
BlockHeader decodeBlockHeader(std::string text);

// Reads the header line up to its CR and drops the LF after it; empty when
// the data end before a CR.
std::optional<BlockHeader> readBlockHeader(PacketReader& in);

}  // namespace km2
