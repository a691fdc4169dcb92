// What the sysop changed in one edit of a player record. The record stays open
// in the editor for as long as the sysop likes, while INBOUND and the game go on
// writing it (gold, armies, bounties), so a save writes only these fields into
// the record as it is then.
#pragma once

#include "gamefiles/player_record.h"

namespace km2 {

// The fields that the actions of the edit menu set. A position is one field of
// both its coordinates: the square the sysop chose is written whole.
struct EditedFields {
  bool ownerName = false;
  bool mapPosition = false;
  bool frigatePosition = false;
  bool altPosition = false;
  bool locationStatus = false;
  bool turnsLeft = false;
  bool minutesLeft = false;
  bool keys = false;

  bool any() const { return *this != EditedFields{}; }
  bool operator==(const EditedFields&) const = default;
};

// current with the edited fields taken from edited. No check group holds any of
// them, so the check values of current stay right for it.
PlayerRecord withEditedFields(PlayerRecord current, const PlayerRecord& edited, const EditedFields& fields);

}  // namespace km2
