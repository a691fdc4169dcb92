// The outgoing record files of the game as one run of OUTBOUND takes them.
//
// Each file is taken away before it is read: renamed to its work name, so
// that records the game appends from then on start a new file that waits for
// the next run. A game node that opened the file before the rename may still
// write into the work copy; while one may (FileSystem::mayBeOpen), only the
// whole records there are read, and the rest waits in the work copy. Once the
// packets are in place the commit deletes the work copy, or, where it may
// still be written or holds more than was read, overwrites what was read with
// zero bytes: a run that finds a work copy skips them, sends the rest, and
// takes the file only once the work copy holds nothing more.
//
// The records for a destination whose hop has a packet still waiting under
// the name the next one would take are held (the held copy, rewritten whole
// by the commit) and sent by a later run, before that file's new records.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/run_context.h"
#include "tools/outbound/outgoing_records.h"
#include "tools/packets/packet_format.h"

namespace km2 {

struct OutgoingFileKind {
  std::string_view name;      // in the game path
  std::string_view workName;  // the taken copy
  std::string_view heldName;  // the records held for destinations that wait
  SectionCode code;
  std::string_view label;
  int labelColour;
  bool listEnd;     // the section ends with 255; else it carries one record
  bool cutIsError;  // a record the file ends inside stops the run
  SortedRecords (*sort)(std::string_view content);
};

// In the order of their sections in a block.
const std::vector<OutgoingFileKind>& outgoingFileKinds();

struct TakenFile {
  const OutgoingFileKind* kind;
  RecordsByDestination records;  // what this run sends
  std::string workPath;          // empty: no work copy was read
  std::uint64_t readUpTo = 0;    // the bytes of the work copy this run consumes
  std::string heldPath;
  bool hadHeld = false;
  std::string held;  // the held records after this run, in the held copy's layout
};

// Index = destination system: its hop's next packet is still waiting.
using WaitingDestinations = std::array<bool, kMaxSystem + 1>;

// Takes every outgoing file that exists (or its work copy) and sorts its
// records; each record left out is logged.
std::vector<TakenFile> takeOutgoingFiles(RunContext& ctx, const WaitingDestinations& waiting);

}  // namespace km2
