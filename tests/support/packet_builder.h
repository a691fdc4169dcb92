// Received packets made by hand, byte by byte, for the tests, the fuzzing
// seeds and the benchmark of the inbound side. Independent of the outbound
// writer, so that each side is checked against the layout itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/coding.h"
#include "platform/shift_register.h"
#include "tools/notices/notices.h"

namespace km2::packet_builder {

inline std::string twoDigits(int n) { return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n); }

// Header text, CR, LF and the byte 255 that carries nothing.
inline std::string header(std::string_view date, int origin, int destination, std::string_view version = "V2.16",
                          char status = '1') {
  return std::string(date) + std::string(version) + status + twoDigits(origin) + twoDigits(destination) + "\r\n\xff";
}

// The list request and the block end.
inline std::string blockEnd() { return std::string("\xcd\xff\xff\xff\xff\xff\r\n"); }

inline std::string block(std::string_view date, int origin, int destination, std::string_view sections) {
  return header(date, origin, destination) + std::string(sections) + blockEnd();
}

inline std::string code(std::uint8_t c) { return std::string(1, static_cast<char>(c)); }

// A list section: code, records, 255.
inline std::string listSection(std::uint8_t sectionCode, std::string_view records) {
  return code(sectionCode) + std::string(records) + "\xff";
}

inline std::string fields(std::string_view first, std::string_view second) {
  return std::string(first) + "\xc8" + std::string(second) + "\xc8";
}

inline std::string int32(std::int64_t v) {
  std::string out;
  appendFixed32(out, v);
  return out;
}

inline std::string goldRecord(std::string_view to, std::string_view from, std::int64_t amount) {
  return fields(to, from) + int32(amount);
}
inline std::string bountyRecord(std::string_view on, std::string_view by, std::int64_t amount) {
  return fields(on, by) + int32(amount);
}
inline std::string spellRecord(std::string_view on, std::string_view by, std::uint8_t bits) {
  return fields(on, by) + code(bits);
}
inline std::string assassinRecord(std::string_view first, std::string_view second, std::uint8_t a, std::uint8_t b) {
  return fields(first, second) + code(a) + code(b);
}
inline std::string armyRecord(std::string_view to, std::string_view from, std::int64_t guards, std::int64_t commanders,
                              std::int64_t bowmen, std::int64_t catapults) {
  return fields(to, from) + int32(guards) + int32(commanders) + int32(bowmen) + int32(catapults);
}
// Target, 200, the text scrambled with the sender's key, 201.
inline std::string noticeRecord(std::string_view target, std::string_view text, int senderKey) {
  return std::string(target) + "\xc8" + scrambleText(text, senderKey) + "\xc9";
}
inline std::string newsTarget(std::string_view fileName) { return "\x14" + std::string(fileName); }

// A player-list entry: name, 200 and 43 data bytes (none for a "#" name).
inline std::string playerEntry(std::string_view name, char dataFill = 'd') {
  std::string entry = std::string(name) + "\xc8";
  if (name.empty() || name[0] != '#') entry += std::string(43, dataFill);
  return entry;
}

inline std::string int16(std::int64_t v) {
  std::string out;
  appendFixed16(out, static_cast<std::int32_t>(v));
  return out;
}

// Castle commands: name, 200, letter, x, y and the 12-byte payload; an
// extended one has "X" before its letter and E1, E2 after the payload; a flag
// command has its 10 flag bytes after the "F".
inline std::string castleCommand(std::string_view player, char letter, int x, int y, std::int64_t p1 = 0,
                                 std::int64_t p2 = 0, std::int64_t p3 = 0) {
  return std::string(player) + "\xc8" + letter + int16(x) + int16(y) + int32(p1) + int32(p2) + int32(p3);
}
inline std::string extendedCastleCommand(std::string_view player, char letter, int x, int y, std::int64_t p1,
                                         std::int64_t p2, std::int64_t p3, std::int64_t e1, std::int64_t e2) {
  return std::string(player) + "\xc8X" + letter + int16(x) + int16(y) + int32(p1) + int32(p2) + int32(p3) + int32(e1) +
         int32(e2);
}
inline std::string flagCommand(std::string_view player, std::string_view flag10, int x, int y, std::uint8_t code) {
  return std::string(player) + "\xc8" + "F" + std::string(flag10) + int16(x) + int16(y) + static_cast<char>(code) +
         std::string(11, '\0');
}
inline std::string nameCommand(std::string_view player, std::string_view name12, int x, int y) {
  return std::string(player) + "\xc8" + "N" + int16(x) + int16(y) + std::string(name12);
}

inline std::string timeData(std::string_view date, std::string_view time = "10:00:00") {
  return std::string(date) + std::string(time);
}

// Turns, jousts, dead-players-wait, duels, distance, four blanks, 255.
inline std::string configData(int turns, std::uint8_t jousts, char deadWait, std::uint8_t duels,
                              std::uint8_t distance) {
  std::string out = code(208);
  appendFixed16(out, turns);
  out += code(jousts) + deadWait + code(duels) + code(distance) + "    \xff";
  return out;
}

// The blocks followed by their league signature, high byte first.
inline std::string signedPacket(std::string_view blocks) {
  const ShiftRegister15 reg(0x2A5B, 14, 13);
  const std::uint16_t signature = reg.of(asBytes(blocks));
  return std::string(blocks) + static_cast<char>(signature >> 8) + static_cast<char>(signature & 0xFF);
}

}  // namespace km2::packet_builder
