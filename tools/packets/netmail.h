// FTS-0001 stored netmail for the front-end mailer: one message per next hop
// and run with the packet file attached, or a text message to one system.
// A message is written under a temporary name and renamed into place, so the
// mailer never finds one half written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/core/run_context.h"

namespace km2 {

enum class NetmailKind { Packet = 0, Broadcast = 1 };

// The from and to name of a packet message.
inline constexpr std::string_view kNetmailName = "Kestrelmoor II";

// Packet: returns the full path of the packet file for the next hop towards
// destination (the caller appends its block to it), taking a new packet
// counter when this run has no packet for that hop yet; its message follows
// once the packet is whole and signed (placePacketMessages, through the packet
// commit). Broadcast: writes a message carrying the text of fileName, up to an
// end-of-file byte 26 and without zero bytes, to destination itself and
// returns fileName. Either way the returned name becomes the current message
// file.
std::string writeNetmail(RunContext& ctx, int destination, int origin, std::string_view fileName, NetmailKind kind);

// The packet file of origin for next hop hop with the given counter:
// game path + "OUTBOUND\K2" + league tag + origin + hop + "." + counter.
std::string packetFileName(const RunContext& ctx, int origin, int hop, int counter);

// The subject of the message that attaches the packet file: the file as the
// mailer on this host opens it, after "^" for a Binkley-style mailer. The
// mailer reads at most fieldCapacity(StoredMessage::Width::subject) bytes.
std::string packetSubject(const RunContext& ctx, const std::string& packetPath);

// The packet file name that writeNetmail would give for destination now,
// without taking its counter.
std::string nextPacketPath(RunContext& ctx, int destination, int origin);

// The high-water mark that a tosser keeps in message 1 of the outbound mail
// directory (crashmail's MSG_HIGHWATER): it exports only messages above it.
// 0 when there is no message 1.
long long highWaterMark(RunContext& ctx);

// One above the highest numbered *.MSG file in the outbound mail directory
// and above its high-water mark, 2 when there is neither; within a run, the
// number after the last one this run used. Numbers past 4294967295, which
// the tossers cannot read, are left out (and logged once a run).
long long nextMessageNumber(RunContext& ctx);
// The run has used the message numbers below next.
void messageNumbersUsed(RunContext& ctx, long long next);

// The packet counters taken in this run survive a power cut; returns the
// path of their file.
std::string syncPacketCounters(RunContext& ctx);

struct PacketMessage {
  int hop;
  std::string packetPath;
  long long number;
};
// Writes the message of each packet under a temporary name of its packet's,
// the files left open for the caller to sync with the packets.
std::vector<File> writeUnplacedPacketMessages(RunContext& ctx, const std::vector<PacketMessage>& messages);

// Whether an earlier carrying out of the same commit may have placed some of
// the messages already.
enum class Placing { First, Again };

// Puts the messages in place, none before all are whole through a power cut:
// a temporary that is there was synced by the run that wrote it and is
// renamed, the others are written afresh and synced first. Their names are
// the caller's to sync, in outboundMailPath. Each takes its number, or where another program's
// message has taken it, the next free one: a message is never replaced.
// Placed again, a packet that a message attaches already gets none.
void placePacketMessages(RunContext& ctx, const std::vector<PacketMessage>& messages, Placing placing);

// A temporary file of the mail directory that this system's messages are
// written in; another game's that shares the directory is not.
bool isOwnUnplacedMessage(const RunContext& ctx, std::string_view name);

}  // namespace km2
