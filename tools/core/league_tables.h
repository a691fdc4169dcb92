// The league tables built from km2nodes.kmr, hold.kmr and versions.net, and
// the routing of packets to the next hop.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace km2 {

constexpr int kMaxSystem = 99;
constexpr int kCoordinator = 1;

inline bool isSystemNumber(long n) { return n >= 1 && n <= kMaxSystem; }

struct NodeEntry {
  std::string name;
  std::string address;  // zone:net/node[.point], as written in the nodelist
};

struct LeagueTables {
  // Index = system number; entry 0 is unused.
  std::array<NodeEntry, kMaxSystem + 1> nodes{};
  std::array<int, kMaxSystem + 1> routes{};          // next hop as seen from here; 0 = unset
  std::array<std::int16_t, kMaxSystem + 1> hold{};   // 1 = hold mail for pick-up
  std::array<std::string, kMaxSystem + 1> versions;  // 10-character version + date, 20 blanks when unknown
  int ownSystem = 1;
  bool ownSystemFound = false;
  std::string ownSystemText;  // ownSystem as two digits
  int hostSystem = 0;

  LeagueTables() { versions.fill(std::string(20, ' ')); }

  const std::string& name(int system) const;     // "" outside 1..99
  const std::string& address(int system) const;  // "" outside 1..99
  bool hasName(int system) const { return !name(system).empty(); }
  bool hasAddress(int system) const { return !address(system).empty(); }
};

}  // namespace km2
