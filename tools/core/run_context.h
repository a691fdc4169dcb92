// Everything one run of the tools works on: the platform services, the
// configuration, the league tables, the player names, the game state and the
// activity log. Every routine receives it; nothing of it is global.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "gamefiles/game_state.h"
#include "gamefiles/player_names.h"
#include "platform/platform.h"
#include "tools/core/config_record.h"
#include "tools/core/league_tables.h"
#include "tools/core/write_capture.h"

namespace km2 {

inline constexpr std::string_view kVersionText = "V2.16";

// kmtools.log, open from the start banner to the end of the run.
class ActivityLog {
 public:
  bool isOpen() const { return file_.has_value(); }
  void open(FileSystem& fs, std::string_view dosPath);
  void writeLine(std::string_view text);  // text + CR LF
  void close() { file_.reset(); }

 private:
  std::optional<File> file_;
};

struct RunContext {
  explicit RunContext(const Platform& p)
      : capture(p.fs), fs(capture), console(p.console), clock(p.clock), random(p.random), openScreen(p.openScreen) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // Every file of the run goes through it; a change made as one step holds
  // its writes back here until they are recorded (see write_capture.h).
  WriteCapture capture;
  FileSystem& fs;
  Console& console;
  Clock& clock;
  Random& random;
  ScreenOpener openScreen;

  std::string command;  // the command tail, upper-cased, leading blanks removed
  ConfigRecord config;
  std::string gamePath;  // each with exactly one final "\"
  std::string inboundPath;
  std::string outboundMailPath;
  std::string bbsAddress;  // trailing blanks removed
  PlayerNameTable playerNames;
  GameState gameState;
  LeagueTables league;
  // Packet (or message) file made for each next hop in this run.
  std::array<std::string, kMaxSystem + 1> packetTable;
  // The message number after the last one this run wrote; 0 until known.
  long long nextMessage = 0;
  // A message name past the numbers the tossers read was logged.
  bool strayMessageTold = false;
  // The packet counters (net.idx), open from their first use to the run's
  // end, with their bytes as read then and written since: only a run of the
  // tools, which holds the run lock, writes them.
  struct PacketCounters {
    File file;
    std::string bytes;
  };
  std::optional<PacketCounters> packetCounters;
  ActivityLog log;
  // Held from start-up to the end of the run: one run at a time per game directory.
  std::optional<File> runLock;
  // Shown after "File Not Found": the MSG file, later the latest packet file.
  std::string currentMessageFile;

  // A file of the game directory: game path + name ("ibbs\castles.net").
  std::string gameFile(std::string_view name) const { return gamePath + std::string(name); }
};

}  // namespace km2
