/*
 * Turns lines of a directory listing into packets and sorts these by age. listedPacket cuts the
 * name out of a line and reads league, sender and destination from fixed places in it.
 * orderByCounter then uses the three-digit counter at the end of the name, which starts again at
 * 000 after 255.
 */
#include "tools/inbound/packet_name.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "platform/text_util.h"

namespace km2 {

namespace {

// substr throws when pos lies past the end; short lines must give an empty piece instead.
std::string_view mid(std::string_view text, std::size_t pos, std::size_t length) {
  return pos < text.size() ? text.substr(pos, length) : std::string_view{};
}

}  // namespace

// Takes both forms of a listing: "K2KM0102.001.1" loses its suffix, and "K2KM0102 001" in columns
// gets its point, both giving "K2KM0102.001".
std::string cutListedName(std::string_view line) {
  if (mid(line, 0, 9).find('.') != std::string_view::npos) return trimRight(mid(line, 0, 12));
  return trimRight(mid(line, 0, 8)) + "." + std::string(mid(line, 9, 3));
}

bool hasMailerSuffix(std::string_view fileName, std::string_view packetName) {
  if (!fileName.starts_with(packetName)) return false;
  const std::string_view suffix = fileName.substr(packetName.size());
  return suffix.size() >= 2 && suffix[0] == '.' &&
         std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

constexpr int kCounters = 256;  // 000 to 255

std::optional<int> counterOf(std::string_view name) {
  if (name.size() != 12 || name[8] != '.') return std::nullopt;
  const std::string_view digits = name.substr(9);
  // packetNameNumber stops at the first other character, so "25A" would pass as 25 without this
  // check.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const int counter = packetNameNumber(digits);
  return counter < kCounters ? std::optional<int>(counter) : std::nullopt;
}

// The counter the group's oldest packet has: the one after the widest gap
// between the counters present, round the circle.
int oldestCounter(const std::set<int>& counters) {
  int oldest = *counters.begin();
  // The gap across the wrap comes first. For 0, 1, 254 and 255 it is 0 + 256 - 255 = 1; the gap
  // from 1 to 254 is wider, so 254 is the oldest.
  int widest = *counters.begin() + kCounters - *counters.rbegin();
  for (auto at = std::next(counters.begin()); at != counters.end(); ++at) {
    if (const int gap = *at - *std::prev(at); gap > widest) {
      widest = gap;
      oldest = *at;
    }
  }
  return oldest;
}

std::uint64_t mailerSuffixNumber(const ListedPacket& packet) {
  std::uint64_t number = 0;
  // The cut name can be longer than the file name, since a point may be added to it; the min keeps
  // substr in range.
  for (const char c : std::string_view(packet.fileName).substr(std::min(packet.name.size(), packet.fileName.size())))
    if (c >= '0' && c <= '9')
      number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(c - '0'), 1u << 30);
  return number;
}

}  // namespace

void orderByCounter(std::vector<ListedPacket>& packets) {
  // The places that the packets of one sender for one hop (the name up to
  // its ".") hold in the listing; each takes the next of them in its own order.
  std::map<std::string, std::vector<std::size_t>, std::less<>> places;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (counterOf(packets[i].name)) places[packets[i].name.substr(0, 8)].push_back(i);
  }
  // Packets without a valid counter keep their places in this copy, and packets stays unchanged
  // while its entries are read.
  std::vector<ListedPacket> ordered = packets;
  for (const auto& [group, at] : places) {
    std::set<int> present;
    for (const std::size_t i : at) present.insert(*counterOf(packets[i].name));
    const int first = oldestCounter(present);
    // With 254 as the oldest, 255 has age 1 and 0 has age 2. Equal counters go by mailer suffix,
    // none counting as 0.
    const auto age = [&](std::size_t i) {
      return std::pair((*counterOf(packets[i].name) - first + kCounters) % kCounters, mailerSuffixNumber(packets[i]));
    };
    std::vector<std::size_t> byAge = at;
    std::stable_sort(byAge.begin(), byAge.end(), [&](std::size_t a, std::size_t b) { return age(a) < age(b); });
    for (std::size_t k = 0; k < at.size(); ++k) ordered[at[k]] = packets[byAge[k]];
  }
  packets = std::move(ordered);
}

int packetNameNumber(std::string_view text) {
  // Signs and blanks are no part of a name the tools make, and would let
  // " 3" or "+3" pass for system 3.
  constexpr int kBeyondEverySystem = 1000000;
  int number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    // The cap keeps a long run of digits from overflowing int.
    number = std::min(number * 10 + (c - '0'), kBeyondEverySystem);
  }
  return number;
}

std::optional<ListedPacket> listedPacket(std::string_view line, std::string_view leagueTag) {
  if (!line.starts_with("K2")) return std::nullopt;
  ListedPacket packet;
  packet.name = cutListedName(line);
  packet.fileName = std::string(line);
  packet.sender = packetNameNumber(mid(line, 4, 2));
  packet.destinationText = std::string(mid(line, 6, 2));
  packet.destination = packetNameNumber(packet.destinationText);
  // Sender 0 also stands for a name without digits there; the destination is not checked here.
  if (mid(packet.name, 2, 2) != leagueTag || packet.sender == 0) return std::nullopt;
  return packet;
}

}  // namespace km2
