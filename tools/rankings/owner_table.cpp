/*
 * Counts structures per owner in an open-addressed hash table of fixed size. add and countsOf
 * share slotFor, which finds an owner's slot or the empty one where it belongs.
 */
#include "tools/rankings/owner_table.h"

#include <bit>

namespace km2 {

namespace {

// FNV-1a, its high half folded in: names are at most 17 bytes.
std::uint32_t ownerHash(int system, std::string_view name) {
  // The system goes into the start value, so that equal names on different systems start apart.
  std::uint64_t h = 0xcbf29ce484222325u ^ static_cast<std::uint64_t>(system);
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

// At most two thirds full, so that a probe ends soon on an empty slot.
OwnerTable::OwnerTable(std::size_t mostOwners)
    : slots_(std::bit_ceil(mostOwners + mostOwners / 2 + 1)), mask_(slots_.size() - 1) {}

// Ends only because a slot stays empty: for 100 owners, 151 rounds up to 256 slots. More distinct
// owners than announced could make it loop forever.
std::size_t OwnerTable::slotFor(std::uint32_t hash, int system, std::string_view name) const {
  std::size_t i = hash & mask_;
  for (;; i = (i + 1) & mask_) {
    const Slot& slot = slots_[i];
    if (!slot.used) return i;
    if (slot.hash == hash && slot.system == system && std::string_view(slot.name, slot.nameLength) == name) return i;
  }
}

void OwnerTable::add(int system, std::string_view name, int kind) {
  const std::uint32_t hash = ownerHash(system, name);
  Slot& slot = slots_[slotFor(hash, system, name)];
  if (!slot.used) {
    // Stores a pointer, not a copy: the name's bytes must outlive the table.
    slot = {hash, static_cast<std::int16_t>(system), static_cast<std::uint8_t>(name.size()), true, name.data(), {}};
  }
  slot.counts.add(kind);
}

OwnerTable::Key OwnerTable::keyOf(int system, std::string_view name) { return {ownerHash(system, name), system, name}; }

StructureCounts OwnerTable::countsOf(const Key& owner) const {
  const Slot& slot = slots_[slotFor(owner.hash, owner.system, owner.name)];
  return slot.used ? slot.counts : StructureCounts{};
}

}  // namespace km2
