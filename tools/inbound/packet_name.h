// The packet files of the inbound directory, picked out of its listing by the
// packet name rules: "K2", league tag, sender, next hop, ".", counter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km2 {

struct ListedPacket {
  std::string name;             // upper case, as cut from the listing
  std::string fileName;         // the file's name in upper case: the name, or the name and a mailer's suffix
  int sender = 0;               // characters 5-6
  std::string destinationText;  // characters 7-8
  int destination = 0;          // characters 7-8 as a number
  // The file's name as the directory holds it: another file's name may
  // differ from it in case alone.
  std::string listedName;
};

// The file name a listing line shows: the first 12 characters when one of the
// first nine is ".", else DOS columns (name in 1-8, extension in 10-12).
std::string cutListedName(std::string_view upperLine);

// A packet of this league with a non-zero sender; empty for any other file.
// The listing line is the file's name in upper case.
std::optional<ListedPacket> listedPacket(std::string_view upperLine, std::string_view leagueTag);

// binkd renames a file that arrives while one of its name is still in the
// inbound directory by adding "." and a number ("K2KM0103.006.1"). True when
// fileName is packetName with such a suffix.
bool hasMailerSuffix(std::string_view fileName, std::string_view packetName);

// The packets of one sender for one next hop (the name up to its ".") in
// the order they were written, as nightly arrival applies them: a week that
// arrives at once after a link was down comes in the order of names, in which
// the counters that ran from 255 on to 000 come first. The oldest counter is
// the one after the widest run of counters that none of them has; a second
// arrival the mailer renamed follows its first. The groups, and the packets
// without a three-digit counter, keep their places.
void orderByCounter(std::vector<ListedPacket>& packets);

// The number that two characters of a packet name stand for: the digits from
// the start ("03" and "3X" are 3); 0 when the text does not start with a digit.
int packetNameNumber(std::string_view text);

}  // namespace km2
