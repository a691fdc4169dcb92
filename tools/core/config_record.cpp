/*
 * Converts the configuration file between its fixed 370-byte layout and a ConfigRecord, and reads
 * and writes it on disk. Decoding keeps the bytes it was given in raw, and encoding starts from
 * that copy, so spans without a field survive a round trip. To change a setting, take a record
 * from readConfigFile or defaultConfig, alter its fields and hand it to writeConfigFile; a record
 * built from nothing would lose the reserved bytes.
 */
#include "tools/core/config_record.h"

#include <algorithm>

#include "platform/text_util.h"

namespace km2 {

namespace {
using O = ConfigRecord::Offset;

char decodeChar(ConstBytes b, std::size_t off) { return static_cast<char>(b[off]); }
}  // namespace

ConfigRecord decodeConfig(ConstBytes bytes) {
  ConfigRecord c;
  // raw starts as zeros and takes at most 370 bytes, so the fixed offsets below can be read even
  // when the input is short or empty.
  std::copy_n(bytes.begin(), std::min(bytes.size(), ConfigRecord::kSize), c.raw.begin());
  const ConstBytes b(c.raw);
  c.sysopName = decodeText(b, O::sysopName, 50);
  c.bbsName = decodeText(b, O::bbsName, 50);
  c.inboundPath = decodeText(b, O::inboundPath, 50);
  c.outboundMailPath = decodeText(b, O::outboundMailPath, 50);
  c.gamePath = decodeText(b, O::gamePath, 50);
  c.seasonsFollowDate = decodeChar(b, O::seasonsFollowDate);
  c.hemisphere = decodeChar(b, O::hemisphere);
  c.maxTimePerCharacter = decodeFixed16(b, O::maxTimePerCharacter);
  c.leagueTag = decodeText(b, O::leagueTag, 2);
  c.bbsAddress = decodeText(b, O::bbsAddress, 20);
  c.dropFileType = decodeFixed16(b, O::dropFileType);
  c.turnsPerCharacter = decodeFixed16(b, O::turnsPerCharacter);
  c.inactivityDays = decodeFixed16(b, O::inactivityDays);
  c.deadPlayersWait = decodeChar(b, O::deadPlayersWait);
  c.joustsPerDay = decodeFixed16(b, O::joustsPerDay);
  c.distanceBetweenCastles = decodeFixed16(b, O::distanceBetweenCastles);
  c.mailerType = decodeText(b, O::mailerType, 20);
  c.duelsPerDay = decodeFixed16(b, O::duelsPerDay);
  return c;
}

std::array<std::uint8_t, ConfigRecord::kSize> encodeConfig(const ConfigRecord& c) {
  auto raw = c.raw;
  const Bytes b(raw);
  // A text field left as read (zero bytes of a fresh record) stays as it was;
  // an assigned one is blank-padded.
  auto text = [&](std::size_t off, std::size_t width, const std::string& value) {
    if (value != decodeText(ConstBytes(c.raw), off, width)) encodeText(b, off, width, value);
  };
  text(O::sysopName, 50, c.sysopName);
  text(O::bbsName, 50, c.bbsName);
  text(O::inboundPath, 50, c.inboundPath);
  text(O::outboundMailPath, 50, c.outboundMailPath);
  text(O::gamePath, 50, c.gamePath);
  // Characters and numbers are written without a comparison, since an unchanged value encodes to
  // the bytes it was read from.
  b[O::seasonsFollowDate] = static_cast<std::uint8_t>(c.seasonsFollowDate);
  b[O::hemisphere] = static_cast<std::uint8_t>(c.hemisphere);
  encodeFixed16(b, O::maxTimePerCharacter, c.maxTimePerCharacter);
  text(O::leagueTag, 2, c.leagueTag);
  text(O::bbsAddress, 20, c.bbsAddress);
  encodeFixed16(b, O::dropFileType, c.dropFileType);
  encodeFixed16(b, O::turnsPerCharacter, c.turnsPerCharacter);
  encodeFixed16(b, O::inactivityDays, c.inactivityDays);
  b[O::deadPlayersWait] = static_cast<std::uint8_t>(c.deadPlayersWait);
  encodeFixed16(b, O::joustsPerDay, c.joustsPerDay);
  encodeFixed16(b, O::distanceBetweenCastles, c.distanceBetweenCastles);
  text(O::mailerType, 20, c.mailerType);
  encodeFixed16(b, O::duelsPerDay, c.duelsPerDay);
  return raw;
}

ConfigRecord defaultConfig() {
  // Decoding no bytes gives text fields of zero bytes at full width, which encodeConfig leaves as
  // zeros until they are assigned.
  ConfigRecord c = decodeConfig({});
  c.seasonsFollowDate = 'Y';
  c.hemisphere = 'N';
  c.maxTimePerCharacter = 60;
  c.dropFileType = 0;
  c.turnsPerCharacter = 1500;
  c.inactivityDays = 40;
  c.deadPlayersWait = 'Y';
  c.joustsPerDay = 6;
  c.distanceBetweenCastles = 20;
  c.duelsPerDay = 3;
  return c;
}

bool leagueTagMissing(const ConfigRecord& c) {
  // A tag with one real character, such as "A ", counts as present; an empty string counts as
  // missing.
  return std::all_of(c.leagueTag.begin(), c.leagueTag.end(), [](char ch) { return ch == ' ' || ch == '\0'; });
}

bool isBinkley(const ConfigRecord& c) {
  // The text ends at the first zero byte, or runs the full width when there is none. Case matters
  // in the comparison.
  return trimRight(c.mailerType.substr(0, c.mailerType.find('\0'))) == "Binkley";
}

std::string normalizeConfiguredPath(std::string_view field) {
  // "C:\KM2" followed by blanks becomes "C:\KM2\"; a path that already ends in either kind of
  // slash is left alone.
  std::string path = trim(field.substr(0, field.find('\0')));
  // An unset path is the current directory, not the root of the disk.
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

std::optional<ConfigRecord> readConfigFile(FileSystem& fs, std::string_view dosPath) {
  const File file = fs.openToRead(dosPath);
  if (file.size() < 1) return std::nullopt;
  std::array<std::uint8_t, ConfigRecord::kSize> bytes{};
  const std::size_t n = file.readAt(0, bytes);
  // Only the n bytes read are passed on, so a truncated file still loads with its remaining fields
  // zero.
  return decodeConfig(ConstBytes(bytes.data(), n));
}

void writeConfigFile(FileSystem& fs, std::string_view dosPath, const ConfigRecord& config) {
  const auto bytes = encodeConfig(config);
  fs.rewriteFile(
      dosPath,
      [&bytes](const File& old) {
        // The first 370 bytes come wholly from config, and only the tail from the old file: a
        // 400-byte file keeps its last 30 bytes.
        std::string content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The game or SETUP may keep data of its own after the record.
        if (old.size() > ConfigRecord::kSize) content += old.readAll().substr(ConfigRecord::kSize);
        return content;
      },
      Share::Exclusive);
}

}  // namespace km2
