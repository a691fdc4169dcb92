// The work of the protocol-only yardstick kept in a file, so that the
// yardstick runs as a process of its own (km2_protocol), timed from its
// start to its exit as km2tools is. Lengths and numbers are 8 bytes, little
// endian; the file is read whole in one read.
#pragma once

#include <string>

#include "bench/protocol_work.h"

namespace km2::bench::protocol {

void save(const InboundWork& work, const std::string& path);
void save(const OutboundWork& work, const std::string& path);
InboundWork loadInbound(const std::string& path);
OutboundWork loadOutbound(const std::string& path);

}  // namespace km2::bench::protocol
