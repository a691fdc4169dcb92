/*
 * Builds one status row for each system the nodelist gives a name or an address, plus the lists of
 * waiting and rejected packets. Everything kept per file is read first into maps and strings keyed
 * by system number; the loop at the end joins them into rows. Files and folders that do not exist
 * count as empty, so such a game still gets rows, only with unset fields. Nothing is written, and
 * the league and the paths in ctx must be loaded before the call.
 */
#include "tools/league/league_status.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/dos_path.h"
#include "platform/text_util.h"
#include "tools/core/nodelist.h"
#include "tools/core/program_end.h"
#include "tools/inbound/bad_folder.h"
#include "tools/inbound/block_header.h"
#include "tools/inbound/block_walk.h"
#include "tools/inbound/packet_name.h"
#include "tools/inbound/received_packets.h"
#include "tools/league/day_count.h"
#include "tools/packets/packet_commit.h"

namespace km2 {

namespace {

constexpr std::size_t kVersionWidth = 10;
constexpr char kCellSet = '*';
// The byte in dates.net counts fifths of a day: 12 there is 12 / 5 = 2.4 days.
constexpr double kRoundTripScale = 5.0;
constexpr std::string_view kQueuePrefix = "outbound.";

std::string readIfExists(RunContext& ctx, const std::string& dosPath) {
  std::optional<File> file = ctx.fs.openIfExists(dosPath, OpenMode::Input, Share::DenyNone);
  return file ? file->readAll() : std::string();
}

// The two-byte cell of system s in ibbs\status.net and ibbs\dates.net.
std::optional<std::array<std::uint8_t, 2>> cellOf(const std::string& file, int system) {
  // System 1 has bytes 1 and 2, system 3 bytes 5 and 6; byte 0 belongs to no system. A system
  // below 1 would wrap the unsigned offset.
  const auto at = static_cast<std::size_t>(2 * system - 1);
  if (file.size() < at + 2) return std::nullopt;
  return std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(file[at]), static_cast<std::uint8_t>(file[at + 1])};
}

// A date that cannot be read is never later, and a readable one beats an empty or unreadable one.
// Equal dates are not later.
bool isLater(const std::string& date, const std::string& than) {
  const auto a = dayNumber(date), b = dayNumber(than);
  return a && (!b || *a > *b);
}

// The date each sender's last packet was received on.
std::map<int, std::string> lastReceivedFrom(RunContext& ctx) {
  std::map<int, std::string> last;
  const std::string list = readIfExists(ctx, ctx.gameFile("ibbs\\infile.lst"));
  std::size_t start = 0;
  while (start < list.size()) {
    // Without a final newline find gives npos, which min cuts to the end of the list, so the last
    // line is still read.
    const std::size_t end = std::min(list.find('\n', start), list.size());
    std::string_view line = std::string_view(list).substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    const std::optional<ReceivedLine> received = decodeReceivedLine(line);
    if (!received) continue;
    const std::optional<ListedPacket> packet = listedPacket(toUpperAscii(received->name), ctx.config.leagueTag);
    // The first look at a sender makes an empty entry, which any readable date beats. The order of
    // the lines therefore does not matter.
    if (packet && isLater(received->date, last[packet->sender])) last[packet->sender] = received->date;
  }
  return last;
}

void countQueuedBlocks(const std::string& queue, std::map<int, int>& blocks) {
  // The queues are written without a signature; the reader keeps the last
  // two bytes of what it reads as one.
  PacketReader in(queue + std::string(2, '\0'));
  while (const std::optional<BlockHeader> header = readBlockHeader(in)) {
    // Where a block does not end properly the start of the next one is unknown, so counting stops
    // and the cut block is left out.
    if (walkBlock(in, FallbackRule::PassOn) != BlockEnd::Ended) break;
    ++blocks[header->destination];
  }
}

FolderFiles folderFiles(RunContext& ctx, const std::string& dir,
                        bool (*wanted)(const RunContext&, const std::string&)) {
  FolderFiles files{shownPath(ctx.fs.resolve(dir), ctx.fs.currentDir()), {}};
  if (!ctx.fs.isDirectory(dir)) return files;
  for (std::string& name : ctx.fs.listDirectory(dir)) {
    if (wanted(ctx, name)) files.names.push_back(std::move(name));
  }
  // The order is by byte value, so upper-case names come before lower-case ones.
  std::sort(files.names.begin(), files.names.end());
  return files;
}

bool isLeaguePacket(const RunContext& ctx, const std::string& name) {
  return listedPacket(toUpperAscii(name), ctx.config.leagueTag).has_value();
}

bool isAnyFile(const RunContext&, const std::string&) { return true; }

}  // namespace

LeagueStatus readLeagueStatus(RunContext& ctx) {
  LeagueStatus status{ctx.clock.date(), {}, {}, {}};
  status.inbound = folderFiles(ctx, ctx.inboundPath.empty() ? "." : ctx.inboundPath, isLeaguePacket);
  // Kept names start with their number, so their order is their age.
  status.bad = folderFiles(ctx, badFolderOf(ctx.inboundPath), isAnyFile);
  const std::map<int, std::string> received = lastReceivedFrom(ctx);
  const std::string statusFile = readIfExists(ctx, ctx.gameFile("ibbs\\status.net"));
  const std::string datesFile = readIfExists(ctx, ctx.gameFile("ibbs\\dates.net"));

  std::map<int, int> packets, blocks;
  const std::string outbound = ctx.gameFile("outbound\\");
  if (ctx.fs.isDirectory(outbound)) {
    for (const std::string& name : ctx.fs.listDirectory(outbound)) {
      const std::string upper = toUpperAscii(name);
      // A file under the temporary suffix may be half written; it is passed over before its name
      // is tried as a packet or queue.
      if (upper.ends_with(toUpperAscii(kTemporarySuffix))) continue;
      if (const std::optional<ListedPacket> packet = listedPacket(upper, ctx.config.leagueTag)) {
        ++packets[packet->destination];
      } else if (upper.starts_with(toUpperAscii(kQueuePrefix))) {
        countQueuedBlocks(readIfExists(ctx, outbound + name), blocks);
      }
    }
  }

  for (int s = 1; s <= kMaxSystem; ++s) {
    if (!ctx.league.hasName(s) && !ctx.league.hasAddress(s)) continue;
    SystemStatus row;
    row.system = s;
    row.name = ctx.league.name(s);
    row.address = ctx.league.address(s);
    row.self = s == ctx.league.ownSystem;
    row.hop = routeFor(ctx.league, s);
    const std::string& version = ctx.league.versions[static_cast<std::size_t>(s)];
    // "V2.16     12-20-2026" splits after ten characters into the version "V2.16" and the date of
    // the last block.
    row.version = trim(version.substr(0, kVersionWidth));
    const std::string blockDate = version.size() > kVersionWidth ? trim(version.substr(kVersionWidth)) : "";
    if (dayNumber(blockDate)) row.lastPacket = blockDate;
    if (const auto it = received.find(s); it != received.end() && isLater(it->second, row.lastPacket)) {
      row.lastPacket = it->second;
    }
    row.daysSinceLastPacket = daysBetween(row.lastPacket, status.today);
    // A system with no date is silent too. Seven days are still in order, eight are not, and a
    // date ahead of today gives a negative count, which is not silent.
    row.silent = !row.self && (!row.daysSinceLastPacket || *row.daysSinceLastPacket > kSilentAfterDays);
    if (const auto cell = cellOf(statusFile, s)) {
      row.statusSent = (*cell)[0];
      row.statusReceived = (*cell)[1];
    }
    // The first byte counts only when the second is the mark; otherwise the round trip stays unset
    // instead of showing as 0 days.
    if (const auto cell = cellOf(datesFile, s); cell && (*cell)[1] == kCellSet) {
      row.roundTripDays = (*cell)[0] / kRoundTripScale;
    }
    row.packetsWaiting = packets[s];
    row.blocksWaiting = blocks[s];
    status.systems.push_back(std::move(row));
  }
  return status;
}

}  // namespace km2
