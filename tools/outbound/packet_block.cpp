/*
 * Builds the byte pieces of a packet block. Small pieces come back as strings for the caller to
 * join, while writeFileSection appends a whole file straight to the open packet. The nodelist,
 * config and file sections close with 255; the send date does not.
 */
#include "tools/outbound/packet_block.h"

#include <limits>

#include "platform/errors.h"
#include "tools/core/run_context.h"
#include "tools/core/shared_routines.h"
#include "tools/packets/league_options.h"

namespace km2 {

std::string blockHeader(std::string_view date, char statusDigit, std::string_view originText, int destination) {
  std::string header(date);
  header += kVersionText;
  header += statusDigit;
  header += originText;
  header += formatNumber(destination, 2);
  header += "\r\n\xff";
  return header;
}

std::string blockEnd() {
  std::string end;
  end += sectionByte(SectionCode::ListRequest);
  end += asChar(kListEnd);
  end += sectionByte(SectionCode::BlockEnd);
  end += "\xff\xff\xff\r\n";
  return end;
}

std::string sendDateSection(std::string_view date, std::string_view time) {
  return sectionByte(SectionCode::TimeData) + std::string(date) + std::string(time);
}

std::string nodelistSection(std::string_view nodelistText) {
  return sectionByte(SectionCode::Nodelist) + std::string(nodelistText) + asChar(kListEnd);
}

std::string configDataSection(const ConfigRecord& config, const std::filesystem::path& configFile) {
  // The check comes before the casts below, because a cast to char would turn 256 jousts into 0
  // without a word.
  if (const std::optional<std::string> beyond = optionBeyondThePackets(config)) {
    throw DosError(kOverflow, configFile, *beyond + ": set it with KM2TOOLS SETUP");
  }
  std::string section(1, sectionByte(SectionCode::ConfigData));
  appendFixed16(section, config.turnsPerCharacter);
  section += static_cast<char>(config.joustsPerDay);
  section += config.deadPlayersWait;
  section += static_cast<char>(config.duelsPerDay);
  section += static_cast<char>(config.distanceBetweenCastles);
  section += "    ";
  section += asChar(kListEnd);
  return section;
}

// Without a character 26, find gives npos and substr keeps the whole text. The result points into
// content, which must outlive it.
std::string_view asNodelistText(std::string_view content) { return content.substr(0, content.find('\x1a')); }

void writeFileSection(File& packet, SectionCode code, const File& source) {
  const char codeByte = sectionByte(code);
  packet.append(std::string_view(&codeByte, 1));
  const std::uint64_t start = packet.size();
  const std::uint64_t copied = packet.copyFrom(source, 0, std::numeric_limits<std::uint64_t>::max(), start);
  // The closing 255 goes after the bytes really copied, so an empty source leaves it right behind
  // the code byte.
  packet.writeAt(start + copied, {&kListEnd, 1});
}

}  // namespace km2
