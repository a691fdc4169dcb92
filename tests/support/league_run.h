// A generated league on system 2, built through a FileSystem, and one
// OUTBOUND and one INBOUND run on it, for tests that compare what the runs
// leave behind: every file below the game directory, byte for byte.
#pragma once

#include <map>
#include <string>

#include "platform/file_system.h"

namespace km2::league_run {

// The game directory dir (a host path) is made and filled: a league of
// `systems` systems with outgoing records for every other one, waiting
// forwarded data, and received packets in "in" (for this system, for another
// one, damaged and duplicated).
void makeLeague(FileSystem& fs, const std::string& dir, int systems);

// The eight files OUTBOUND sends its records from, built a record at a time.
// Kinds 0 to 7: an assassin, a notice, gold, a spell, a castle command, time
// data, a bounty and an army.
class OutgoingFiles {
 public:
  void add(int kind, const std::string& player, int destination, int gold);
  // Writes the eight files into the game directory dir (a host path).
  void write(FileSystem& fs, const std::string& dir) const;

 private:
  std::string assass_, notices_, gold_, spell_, castcom_, date_, bounty_, army_;
};

// Runs one command with a fixed clock and seed; returns its exit status.
int runCommand(FileSystem& fs, const std::string& command);

// Every file below dir, by its path relative to dir, with each occurrence of
// dir in its content replaced by "@" (message subjects name the game path).
std::map<std::string, std::string> filesBelow(FileSystem& fs, const std::string& dir);

}  // namespace km2::league_run
