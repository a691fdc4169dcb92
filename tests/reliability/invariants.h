// What must hold of a case after a run: right after a run that was killed or
// failed (the mailer never finds a dead file), and after the normal run that
// follows it (every record carried or applied exactly once).
#pragma once

#include <string>
#include <vector>

#include "tests/reliability/case_dir.h"

namespace km2::reliability {

struct Violation {
  std::string invariant;  // the same text for every case that breaks it
  std::string detail;     // which file, which record
};

struct CheckReport {
  std::vector<Violation> violations;
  int recordsChecked = 0;
  int recordsTwice = 0;

  void fail(std::string invariant, std::string detail) {
    violations.push_back({std::move(invariant), std::move(detail)});
  }
};

// Every stored message with a file attached names an existing packet file
// whose signature is valid.
void checkMailerFindsNoDeadFile(const CaseDir& dir, CheckReport& report);

// km2.cfg and gamedata.kmr are whole; no temporary file and no commit list is left.
void checkNothingHalfWritten(const CaseDir& dir, CheckReport& report);

// The packet files under OUTBOUND\ and the stored message of each, by host path.
struct MailForPackets {
  std::vector<fs::path> packets;
  std::vector<fs::path> attached;  // one entry per file-attach message
  int messagesNaming(const fs::path& packet) const;
};
MailForPackets mailForPackets(const CaseDir& dir);

CheckReport checkOutboundFinal(const CaseDir& dir);
CheckReport checkInboundFinal(const CaseDir& dir);

}  // namespace km2::reliability
