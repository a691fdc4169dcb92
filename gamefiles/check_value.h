// The check values that guard three field groups of a player record, so that
// the game can tell whether a group was changed by anything but the league's
// programs. Every program of a league must compute them alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gamefiles/player_record.h"

namespace km2 {

// The text a group's check value is taken over: its fields in printed-number
// form without the trailing blank, one after the other. Groups are 1 to 3;
// any other number is error 5.
std::string checkText(const PlayerRecord& record, int group);

std::uint16_t checkValueOfText(std::string_view text);
std::uint16_t checkValue(const PlayerRecord& record, int group);

// Recomputes one group's check value and stores it in check1, check2 or check3.
void storeCheckValue(PlayerRecord& record, int group);

}  // namespace km2
