// The coordinator's game options as its packets carry them to the league in
// the Config data section: jousts, duels and the distance between castles in
// one byte each.
#pragma once

#include <optional>
#include <string>

#include "tools/core/config_record.h"

namespace km2 {

inline constexpr int kMostOptionByte = 255;

// The first option of config that the section cannot carry, as the sysop
// knows it ("jousts per day 300 does not fit ..."); none when all fit.
std::optional<std::string> optionBeyondThePackets(const ConfigRecord& config);

}  // namespace km2
