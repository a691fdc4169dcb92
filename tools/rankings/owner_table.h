// Structure counts by owner (system and name), for the castle ranking's one
// look-up per player of the league: an open-addressing table of fixed
// capacity, so that neither building it nor a look-up allocates per owner.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/rankings/ranking_list.h"

namespace km2 {

class OwnerTable {
 public:
  // Room for up to this many different owners.
  explicit OwnerTable(std::size_t mostOwners);

  // An owner with its hash, made once for look-ups in several tables.
  struct Key {
    std::uint32_t hash;
    int system;
    std::string_view name;
  };
  static Key keyOf(int system, std::string_view name);

  // The name is kept as a view: its bytes must outlive the table.
  void add(int system, std::string_view name, int kind);
  StructureCounts countsOf(const Key& owner) const;
  StructureCounts countsOf(int system, std::string_view name) const { return countsOf(keyOf(system, name)); }

 private:
  // Small, so that more of the table stays in the cache.
  struct Slot {
    std::uint32_t hash = 0;
    std::int16_t system = 0;
    std::uint8_t nameLength = 0;  // names are at most 17 bytes
    bool used = false;
    const char* name = nullptr;
    StructureCounts counts;
  };
  std::size_t slotFor(std::uint32_t hash, int system, std::string_view name) const;
  std::vector<Slot> slots_;
  std::size_t mask_;
};

}  // namespace km2
