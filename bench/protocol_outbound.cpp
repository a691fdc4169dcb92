// OUTBOUND as the protocol alone: the castle list refresh, the outgoing
// files taken away and read once, per destination its list flag, waiting
// data, packet counter, status, packet and message, then the outgoing files
// deleted. A packet is written whole and signed before its message, so the
// mailer never meets it unsigned.
#include <algorithm>
#include <string>

#include "bench/protocol_files.h"
#include "bench/protocol_work.h"

namespace km2::bench::protocol {

namespace {

constexpr int kCastleSlot = 128, kCastleRecord = 115;

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string address(int s) { return "1:100/" + std::to_string(s); }

// The work name of an outgoing file while a run reads it.
std::string workName(const std::string& name) { return name.substr(0, name.rfind('.')) + ".out"; }

// The largest number of a stored message in the mail directory, and never
// 1: message 1 is the high-water mark that many tossers keep.
int lastMessage(const GameDir& dir) {
  int last = 1;
  for (const std::string& name : dir.list("mail")) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || name.substr(dot) != ".msg") continue;
    if (name.find_first_not_of("0123456789") == dot) last = std::max(last, std::stoi(name.substr(0, dot)));
  }
  return last;
}

// The stored message of a packet: the FTS-0001 header and the control lines.
std::string packetMessage(const std::string& packetPath, int own, int nextHop) {
  std::string header(190, '\0');
  header.replace(0, 14, "Kestrelmoor II");
  header.replace(36, 14, "Kestrelmoor II");
  header.replace(72, std::min<std::size_t>(packetPath.size(), 71), packetPath.substr(0, 71));
  header[186] = static_cast<char>(145);
  header[187] = 1;
  return header + "\x01INTL " + address(nextHop) + " " + address(own) + " \r\x01" + "FLAGS KFS\r\n";
}

}  // namespace

void runOutbound(const OutboundWork& work) {
  const League& league = work.league;
  GameDir dir(league.gameDir);
  RunStart start(dir, "OUTBOUND", league.localPlayers);
  RunLog& log = start.log;

  // The castle list refresh, which releases no slot of this work.
  if (std::optional<HostFile> local = HostFile::openIfExists(dir, "castles2.kmr", O_RDONLY, Sharing::Shared)) {
    local->readAt(0, 98 * kCastleSlot + kCastleRecord);
  }
  HostFile(dir, "castles.net", O_WRONLY | O_CREAT | O_TRUNC, Sharing::Locked).append(work.castleList);
  if (std::optional<HostFile> returns = HostFile::openIfExists(dir, "ibbs/retatt.net", O_RDWR, Sharing::Locked)) {
    returns->readAll();
  }
  HostFile(dir, "interbbs.dat", O_RDWR | O_CREAT, Sharing::Locked).readAt(0, 10);

  // Each outgoing file is taken away from the game, then read once.
  std::vector<std::string> taken;
  for (const std::string& name : work.outgoingFiles) {
    if (!dir.renameIfExists(name, workName(name))) continue;
    taken.push_back(workName(name));
    HostFile(dir, taken.back(), O_RDWR, Sharing::Locked).readAll();
  }

  int message = lastMessage(dir);
  auto packet = work.packets.begin();
  for (int d = 1; d <= league.systems; ++d) {
    if (d == league.ownSystem) continue;
    HostFile(dir, "sendplay.lst", O_RDWR | O_CREAT, Sharing::Shared).readAt(d - 1, 1);
    HostFile::openIfExists(dir, "outbound/outbound." + std::to_string(d), O_RDWR, Sharing::Locked);
    if (packet == work.packets.end() || packet->destination != d) continue;
    {
      HostFile counters(dir, "net.idx", O_RDWR | O_CREAT, Sharing::Shared);
      counters.readAt(d - 1, 1);
      counters.writeAt(d - 1, std::string(1, '\0'));
    }
    log.line("> New mail packet created for Bench " + std::to_string(d));
    if (std::optional<HostFile> status = HostFile::openIfExists(dir, "ibbs/status.net", O_RDONLY, Sharing::Shared)) {
      status->readAt(2 * d - 1, 2);
    }
    for (const std::string& label : packet->sections) log.line(label);
    const std::string name = "outbound/K2" + league.tag + twoDigits(league.ownSystem) + twoDigits(d) + ".000";
    HostFile(dir, name, O_WRONLY | O_CREAT | O_TRUNC, Sharing::Locked).append(packet->bytes);
    HostFile(dir, "mail/" + std::to_string(++message) + ".msg", O_WRONLY | O_CREAT | O_TRUNC, Sharing::Locked)
        .append(packetMessage(league.gameDir + "/" + name, league.ownSystem, d));
    ++packet;
  }
  if (!work.packets.empty()) log.line("> Adding * Security * to mail packets");
  for (const std::string& name : taken) dir.remove(name);
  log.end();
}

}  // namespace km2::bench::protocol
