/*
 * Holds three game options in turn against the range of one byte and words the first misfit for
 * the sysop.
 */
#include "tools/packets/league_options.h"

#include <utility>

namespace km2 {

std::optional<std::string> optionBeyondThePackets(const ConfigRecord& config) {
  const std::pair<const char*, std::int16_t> byteOptions[] = {
      {"jousts per day", config.joustsPerDay},
      {"duels per day", config.duelsPerDay},
      {"distance between castles", config.distanceBetweenCastles}};
  for (const auto& [name, value] : byteOptions) {
    // Both ends of the range fit: 0 and 255 pass, -1 and 256 are reported.
    if (value < 0 || value > kMostOptionByte) {
      return std::string(name) + " " + std::to_string(value) + " does not fit the league's packets (0 to " +
             std::to_string(kMostOptionByte) + ")";
    }
  }
  return std::nullopt;
}

}  // namespace km2
