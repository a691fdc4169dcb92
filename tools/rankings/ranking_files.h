// The files the rankings are written to, for the programs that show them.
#pragma once

#include <array>
#include <string_view>

namespace km2 {

namespace ranking_file {
inline constexpr std::string_view experience = "xp.net", experienceSystems = "xpbbs.net", bounty = "ibbs\\bounty.net",
                                  joust = "joust.net", joustSystems = "joustbbs.net", duels = "duels.net",
                                  duelsSystems = "duelsbbs.net", castles = "castle.net", castleSystems = "castbbs.net",
                                  king = "king.kmr";
}  // namespace ranking_file

struct RankingFile {
  std::string_view fileName;  // in the game directory
  std::string_view title;
};

// The nine ranking files in the order the rankings are built.
inline constexpr std::array<RankingFile, 9> kRankingFiles{{
    {ranking_file::experience, "Experience"},
    {ranking_file::experienceSystems, "Systems by experience"},
    {ranking_file::bounty, "Bounty"},
    {ranking_file::joust, "Joust winnings"},
    {ranking_file::joustSystems, "Systems by joust winnings"},
    {ranking_file::duels, "Duel winnings"},
    {ranking_file::duelsSystems, "Systems by duel winnings"},
    {ranking_file::castles, "Structures"},
    {ranking_file::castleSystems, "Systems by castle points"},
}};

}  // namespace km2
