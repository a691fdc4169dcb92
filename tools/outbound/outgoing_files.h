// The outgoing record files of the game as one run of OUTBOUND takes them.
//
// Each file is taken away before it is read: renamed to its work name, so
// that records the game appends meanwhile start a new file that waits for
// the next run. A work copy that is still there was left by a run that did
// not finish; it is sent in place of the file, which then waits one run more.
// The work copies are deleted by the packet commit, once their records are in
// signed packets.
#pragma once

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
  SectionCode code;
  std::string_view label;
  int labelColour;
  bool listEnd;  // the section ends with 255
  SortedRecords (*sort)(std::string_view content);
};

// In the order of their sections in a block.
const std::vector<OutgoingFileKind>& outgoingFileKinds();

struct TakenFile {
  const OutgoingFileKind* kind;
  std::string workPath;
  RecordsByDestination records;
};

// Takes every outgoing file that exists (or its work copy) and sorts its
// records; each record left out is logged.
std::vector<TakenFile> takeOutgoingFiles(RunContext& ctx);

}  // namespace km2
