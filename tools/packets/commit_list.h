// outbound\commit.lst, the list of what a commit does (packet_commit.h), as
// text lines: a header, one action a line, and an end line that counts the
// actions. Fields are separated by tabs, which no path or line holds; each
// file is named as one of the run's directories (a letter) and a path below
// it, and each line ends with a checksum of its number and fields:
//
//   KM2C  2                                   the header and the version
//   P  hop  message  base  path               a packet to place, its message number
//   A  base  path  text                       a line to append (with CR LF)
//   R  base  path                             a file to put in place from its temporary
//   T  base  path  bytes                      a work copy, the bytes of it read
//   D  base  path                             a file to delete
//   E  count                                  the end
//
// The list is synced before it takes its name, so the list found under it is
// whole: a line that does not check out, one past the end or a missing end is
// damage. Lists of the previous version (no header, no checksums, paths as
// that run named them) are read where every path lies inside this run's
// directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/run_directories.h"

namespace km2 {

// The actions, each file as this run names it.
struct CommitActions {
  struct Packet {
    int hop;
    long long message;
    std::string path;
  };
  struct Line {
    std::string path;
    std::string text;  // appended with CR LF
  };
  std::vector<Packet> packets;
  struct Taken {
    std::string path;
    std::uint64_t readUpTo;
  };
  std::vector<Line> lines;
  std::vector<std::string> placed;
  std::vector<Taken> taken;
  std::vector<std::string> deletions;
};

std::string encodeCommitList(const RunDirectories& directories, const CommitActions& actions);

// A damaged list, or one that names a file outside the directories, is
// error 75 against listFile, and none of it is returned.
CommitActions decodeCommitList(std::string_view list, const RunDirectories& directories,
                               const std::filesystem::path& listFile);

}  // namespace km2
