/*
 * Looks up a system's name or address by number, answering a shared empty string for numbers
 * outside 1 to 99.
 */
#include "tools/core/league_tables.h"

namespace km2 {

namespace {
const std::string kEmpty;
}

const std::string& LeagueTables::name(int system) const {
  return isSystemNumber(system) ? nodes[static_cast<std::size_t>(system)].name : kEmpty;
}

const std::string& LeagueTables::address(int system) const {
  return isSystemNumber(system) ? nodes[static_cast<std::size_t>(system)].address : kEmpty;
}

}  // namespace km2
