/*
 * Merges an edit into a newer copy of the record: current arrives by value, takes the flagged
 * fields from edited and is returned, so the caller's own record stays unchanged. With no flag set
 * it comes back as it was.
 */
#include "plyredit/edited_fields.h"

namespace km2 {

PlayerRecord withEditedFields(PlayerRecord current, const PlayerRecord& edited, const EditedFields& fields) {
  if (fields.ownerName) current.ownerName = edited.ownerName;
  if (fields.mapPosition) {
    current.mapX = edited.mapX;
    current.mapY = edited.mapY;
  }
  if (fields.frigatePosition) {
    current.frigateX = edited.frigateX;
    current.frigateY = edited.frigateY;
  }
  if (fields.altPosition) {
    current.altX = edited.altX;
    current.altY = edited.altY;
  }
  if (fields.locationStatus) current.locationStatus = edited.locationStatus;
  if (fields.turnsLeft) current.turnsLeft = edited.turnsLeft;
  if (fields.minutesLeft) current.minutesLeft = edited.minutesLeft;
  if (fields.keys) current.keys = edited.keys;
  return current;
}

}  // namespace km2
