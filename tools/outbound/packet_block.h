// The pieces of a packet block: header, sections, list request, block end.
// A packet file is one or more blocks followed by the signature.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "tools/core/config_record.h"
#include "tools/packets/packet_format.h"

namespace km2 {

// date + version + status digit + origin + destination, CR, LF, 255.
std::string blockHeader(std::string_view date, char statusDigit, std::string_view originText, int destination);

// The list request that closes every block's sections, then the block end.
std::string blockEnd();

// 212: date and time, 18 characters, no terminator.
std::string sendDateSection(std::string_view date, std::string_view time);

// 203: the nodelist text, then 255.
std::string nodelistSection(std::string_view nodelistText);

// 208: the league's game options. Jousts, duels and distance travel in one
// byte each: a value outside 0..255 is error 6, against configFile.
std::string configDataSection(const ConfigRecord& config, const std::filesystem::path& configFile);

// The nodelist read as text: up to an end-of-file character 26.
std::string_view asNodelistText(std::string_view content);

// Appends code, every byte of source and 255 to packet, in large pieces.
void writeFileSection(File& packet, SectionCode code, const File& source);

}  // namespace km2
