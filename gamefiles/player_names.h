// The character names of player slots 1 to the player count, loaded once at
// start-up, and the lookup of a player by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace km2 {

class PlayerNameTable {
 public:
  PlayerNameTable() = default;
  explicit PlayerNameTable(std::vector<std::string> names) : names_(std::move(names)) {}

  // Player numbers run from 1; count() is the number loaded.
  int count() const { return static_cast<int>(names_.size()); }
  // The 17-byte name field of player n as stored, or "" outside 1..count().
  const std::string& name(int n) const;
  bool isDeleted(int n) const { return !name(n).empty() && name(n)[0] == '#'; }

 private:
  std::vector<std::string> names_;
};

// Reads the name field of slots 1..playerCount of the player file in one pass.
PlayerNameTable loadPlayerNames(FileSystem& fs, std::string_view playersDosPath, int playerCount);

// The first player 1..100 whose name (trailing blanks removed) equals name
// (trailing blanks removed), case-sensitively; 0 when none.
int findPlayer(const PlayerNameTable& names, std::string_view name);

}  // namespace km2
