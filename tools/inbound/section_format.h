// How the body of each known section is read, shared by the readers that
// apply a section and by the walk that only finds a block's end, so that both
// always agree where a section stops. Nothing here touches a file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "tools/castles/castle_command.h"
#include "tools/inbound/packet_reader.h"
#include "tools/packets/packet_format.h"

namespace km2 {

// The list readers hand each record over as soon as it is read, so that a
// list of any length is read in bounded memory.

// Two text fields and a fixed part, read with one look-ahead byte. A record
// cut short by the list end or by the end of the data is not handed over.
struct ListRecord {
  std::string first;
  std::string second;
  std::string fixed;
};
void readListRecords(PacketReader& in, std::size_t fixedSize, const std::function<void(const ListRecord&)>& each);

struct NoticeRecord {
  std::string target;
  std::string scrambledText;
};
void readNoticeRecords(PacketReader& in, const std::function<void(const NoticeRecord&)>& each);

// data is empty for a name that starts with "#" (a deleted player). Only the
// first `keep` entries are handed over; the rest are walked without being
// built, since a list may hold millions of players.
struct PlayerListEntry {
  std::string name;
  std::string data;
};
void readPlayerList(PacketReader& in, std::size_t keep, const std::function<void(const PlayerListEntry&)>& each);

// body is empty for an owner name that starts with "#".
struct CastleListEntry {
  std::string owner;
  std::string body;
};
void readCastleList(PacketReader& in, const std::function<void(const CastleListEntry&)>& each);

// The entries of a castle-commands section. A name is ended by byte 200; a
// name ended by the list end ends the section, and an entry cut short by the
// end of the data is not handed over.
void readCastleCommands(PacketReader& in, const std::function<void(const CastleCommand&)>& each);

// The bytes up to the list end; empty when the data ended first or the text
// was longer than a reader keeps.
std::optional<std::string> readUpToListEnd(PacketReader& in);

// The 11 bytes of the game options; empty when the data ended first.
std::optional<std::string> readConfigData(PacketReader& in);

// The 18 characters of a date and time; empty when the data ended first.
std::optional<std::string> readTimeData(PacketReader& in);

}  // namespace km2
