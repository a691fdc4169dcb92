/*
 * Builds the table of character names from the player file and searches it; a name's index is its
 * player number less one, so deleted players keep their places.
 */
#include "gamefiles/player_names.h"

#include <algorithm>

#include "gamefiles/game_state.h"
#include "gamefiles/player_record.h"
#include "platform/errors.h"

namespace km2 {

const std::string& PlayerNameTable::name(int n) const {
  static const std::string kNone;
  // The result is a reference, so a number out of range gets a static empty string that outlives
  // the call.
  if (n < 1 || n > count()) return kNone;
  return names_[static_cast<std::size_t>(n - 1)];
}

PlayerNameTable loadPlayerNames(FileSystem& fs, std::string_view playersDosPath, int playerCount) {
  if (playerCount > kMaxPlayerNames) {
    throw DosError(kSubscriptOutOfRange,
                   "player count " + std::to_string(playerCount) + " is above " + std::to_string(kMaxPlayerNames));
  }
  std::vector<std::string> names;
  // Returning before the open leaves the file untouched when there are no players.
  if (playerCount <= 0) return PlayerNameTable(std::move(names));
  File file = fs.open(playersDosPath, OpenMode::Input, Share::DenyNone);
  // One read for all slots: the name table is built once per run.
  std::string bytes(static_cast<std::size_t>(playerCount) * PlayerRecord::kSlotSize, '\0');
  file.readAt(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  names.reserve(static_cast<std::size_t>(playerCount));
  for (int n = 1; n <= playerCount; ++n) {
    // Player 2's name starts at 1000 + 200 = byte 1200.
    const std::size_t at =
        static_cast<std::size_t>(n - 1) * PlayerRecord::kSlotSize + PlayerRecord::Offset::characterName;
    names.push_back(bytes.substr(at, PlayerRecord::kNameWidth));
  }
  return PlayerNameTable(std::move(names));
}

int findPlayer(const PlayerNameTable& names, std::string_view name) {
  // Compared in place: each record a packet brings for a player meets every
  // name before its own.
  const auto trimmed = [](std::string_view s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  // For an all-blank name the search gives npos, and npos + 1 wraps to 0, leaving an empty text.
  const std::string_view wanted = trimmed(name);
  // The table can hold 200 names, but those after 100 are not searched.
  const int last = std::min(100, names.count());
  for (int n = 1; n <= last; ++n) {
    if (trimmed(names.name(n)) == wanted) return n;
  }
  return 0;
}

}  // namespace km2
