// km2_protocol inbound|outbound WORKFILE [nosync]: the protocol-only
// yardstick as a process of its own, the work of one run read from WORKFILE
// (written by a benchmark, see protocol_work_file.h), followed by one sync of
// the game directory's file system: the least that durable results of the
// run cost. "nosync" leaves the sync out, to tell the disk's part.
#include <cstdio>
#include <exception>
#include <string>

#include "bench/protocol_files.h"
#include "bench/protocol_work_file.h"

int main(int argc, char** argv) {
  namespace protocol = km2::bench::protocol;
  const bool sync = argc == 3;
  const bool known = sync || (argc == 4 && std::string(argv[3]) == "nosync");
  const std::string command = known ? argv[1] : "";
  try {
    std::string gameDir;
    if (command == "inbound") {
      const protocol::InboundWork work = protocol::loadInbound(argv[2]);
      protocol::runInbound(work);
      gameDir = work.league.gameDir;
    } else if (command == "outbound") {
      const protocol::OutboundWork work = protocol::loadOutbound(argv[2]);
      protocol::runOutbound(work);
      gameDir = work.league.gameDir;
    } else {
      std::fprintf(stderr, "usage: km2_protocol inbound|outbound WORKFILE [nosync]\n");
      return 2;
    }
    if (sync) protocol::GameDir(gameDir).syncFileSystem();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "km2_protocol: %s\n", e.what());
    return 1;
  }
  return 0;
}
