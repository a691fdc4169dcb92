// km2.cfg: the 370-byte configuration record shared with the game.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/coding.h"
#include "platform/file_system.h"

namespace km2 {

struct ConfigRecord {
  static constexpr std::size_t kSize = 370;
  struct Offset {
    static constexpr std::size_t sysopName = 0, bbsName = 50, inboundPath = 100, outboundMailPath = 150, gamePath = 200,
                                 seasonsFollowDate = 310, hemisphere = 311, maxTimePerCharacter = 312, leagueTag = 314,
                                 bbsAddress = 316, dropFileType = 336, turnsPerCharacter = 338, inactivityDays = 341,
                                 deadPlayersWait = 343, joustsPerDay = 344, distanceBetweenCastles = 346,
                                 mailerType = 348, duelsPerDay = 368;
  };

  // Text fields exactly as stored, blanks or zero bytes included.
  std::string sysopName;         // 50
  std::string bbsName;           // 50
  std::string inboundPath;       // 50
  std::string outboundMailPath;  // 50
  std::string gamePath;          // 50
  char seasonsFollowDate = 0;
  char hemisphere = 0;
  std::int16_t maxTimePerCharacter = 0;
  std::string leagueTag;   // 2
  std::string bbsAddress;  // 20
  std::int16_t dropFileType = 0;
  std::int16_t turnsPerCharacter = 0;
  std::int16_t inactivityDays = 0;
  char deadPlayersWait = 0;
  std::int16_t joustsPerDay = 0;
  std::int16_t distanceBetweenCastles = 0;
  std::string mailerType;  // 20
  std::int16_t duelsPerDay = 0;

  // The record as read; encode() writes the fields over these bytes, so the
  // reserved spans are carried unchanged.
  std::array<std::uint8_t, kSize> raw{};
};

// A short input is read as far as it goes, the rest as zero bytes.
ConfigRecord decodeConfig(ConstBytes bytes);
std::array<std::uint8_t, ConfigRecord::kSize> encodeConfig(const ConfigRecord& config);

// The record SETUP starts from when km2.cfg is missing.
ConfigRecord defaultConfig();

// True when the league tag holds only blanks or zero bytes.
bool leagueTagMissing(const ConfigRecord& config);
bool isBinkley(const ConfigRecord& config);

// Trimmed on both sides, with exactly one final separator.
std::string normalizeConfiguredPath(std::string_view field);

// Reads km2.cfg; nullopt when it is missing or empty (an empty file is created
// when none exists, as the game's own open does).
std::optional<ConfigRecord> readConfigFile(FileSystem& fs, std::string_view dosPath);
// Rewrites km2.cfg whole through a temporary file renamed into place; the
// bytes that follow the record in the old file are kept after it.
void writeConfigFile(FileSystem& fs, std::string_view dosPath, const ConfigRecord& config);

}  // namespace km2
