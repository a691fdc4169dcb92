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
    static constexpr std::size_t sysopName = 0;
    static constexpr std::size_t bbsName = 50;
    static constexpr std::size_t inboundPath = 100;
    static constexpr std::size_t outboundMailPath = 150;
    static constexpr std::size_t gamePath = 200;
    static constexpr std::size_t seasonsFollowDate = 310;
    static constexpr std::size_t hemisphere = 311;
    static constexpr std::size_t maxTimePerCharacter = 312;
    static constexpr std::size_t leagueTag = 314;
    static constexpr std::size_t bbsAddress = 316;
    static constexpr std::size_t dropFileType = 336;
    static constexpr std::size_t turnsPerCharacter = 338;
    static constexpr std::size_t inactivityDays = 341;
    static constexpr std::size_t deadPlayersWait = 343;
    static constexpr std::size_t joustsPerDay = 344;
    static constexpr std::size_t distanceBetweenCastles = 346;
    static constexpr std::size_t mailerType = 348;
    static constexpr std::size_t duelsPerDay = 368;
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

// Each field ends at or before the next one begins.
static_assert(ConfigRecord::Offset::sysopName + 50 <= ConfigRecord::Offset::bbsName);
static_assert(ConfigRecord::Offset::bbsName + 50 <= ConfigRecord::Offset::inboundPath);
static_assert(ConfigRecord::Offset::inboundPath + 50 <= ConfigRecord::Offset::outboundMailPath);
static_assert(ConfigRecord::Offset::outboundMailPath + 50 <= ConfigRecord::Offset::gamePath);
static_assert(ConfigRecord::Offset::gamePath + 50 <= ConfigRecord::Offset::seasonsFollowDate);
static_assert(ConfigRecord::Offset::seasonsFollowDate + sizeof(ConfigRecord::seasonsFollowDate) <=
              ConfigRecord::Offset::hemisphere);
static_assert(ConfigRecord::Offset::hemisphere + sizeof(ConfigRecord::hemisphere) <=
              ConfigRecord::Offset::maxTimePerCharacter);
static_assert(ConfigRecord::Offset::maxTimePerCharacter + sizeof(ConfigRecord::maxTimePerCharacter) <=
              ConfigRecord::Offset::leagueTag);
static_assert(ConfigRecord::Offset::leagueTag + 2 <= ConfigRecord::Offset::bbsAddress);
static_assert(ConfigRecord::Offset::bbsAddress + 20 <= ConfigRecord::Offset::dropFileType);
static_assert(ConfigRecord::Offset::dropFileType + sizeof(ConfigRecord::dropFileType) <=
              ConfigRecord::Offset::turnsPerCharacter);
static_assert(ConfigRecord::Offset::turnsPerCharacter + sizeof(ConfigRecord::turnsPerCharacter) <=
              ConfigRecord::Offset::inactivityDays);
static_assert(ConfigRecord::Offset::inactivityDays + sizeof(ConfigRecord::inactivityDays) <=
              ConfigRecord::Offset::deadPlayersWait);
static_assert(ConfigRecord::Offset::deadPlayersWait + sizeof(ConfigRecord::deadPlayersWait) <=
              ConfigRecord::Offset::joustsPerDay);
static_assert(ConfigRecord::Offset::joustsPerDay + sizeof(ConfigRecord::joustsPerDay) <=
              ConfigRecord::Offset::distanceBetweenCastles);
static_assert(ConfigRecord::Offset::distanceBetweenCastles + sizeof(ConfigRecord::distanceBetweenCastles) <=
              ConfigRecord::Offset::mailerType);
static_assert(ConfigRecord::Offset::mailerType + 20 <= ConfigRecord::Offset::duelsPerDay);
static_assert(ConfigRecord::Offset::duelsPerDay + sizeof(ConfigRecord::duelsPerDay) <= ConfigRecord::kSize);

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
