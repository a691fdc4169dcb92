// km2league check: the set-up of a game directory linted, each problem
// found as one line that says what is wrong and how to mend it. An error
// stops the league's exchange; a warning is a thing the sysop should look
// at, which the next runs get past.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/core/run_context.h"
#include "tools/packets/stored_message.h"

namespace km2 {

struct CheckOptions {
  // Mailer set-ups to hold against km2.cfg: host paths, empty when not given.
  std::string binkdConfig;
  std::string crashmailPrefs;
  uid_t runningUser = 0;
};

enum class Severity { Error, Warning };

struct Problem {
  Severity severity = Severity::Error;
  std::string where;  // the file or directory it is about, as shown
  std::string text;   // what is wrong and how to mend it
};

using Problems = std::vector<Problem>;

void addError(Problems& problems, std::string where, std::string text);
void addWarning(Problems& problems, std::string where, std::string text);

// "where: error: text", one a line, then a count; or "No problems found.".
std::string problemsText(const Problems& problems);
std::string problemsJson(const Problems& problems);
bool hasErrors(const Problems& problems);

// ctx is fresh: the check reads km2.cfg and the league files itself.
Problems checkSetUp(RunContext& ctx, const CheckOptions& options);

// The parts, in the order checkSetUp runs them; each appends to problems.
// checkConfiguration fills ctx's configuration and tells whether there is one.
bool checkConfiguration(RunContext& ctx, const CheckOptions& options, Problems& problems);
void checkNodelist(RunContext& ctx, Problems& problems);
void checkGameFiles(RunContext& ctx, const CheckOptions& options, Problems& problems);
void checkMailer(RunContext& ctx, const CheckOptions& options, Problems& problems);

// The mail directory, from checkMailer: message numbers crashmail cannot
// hold, and (with MSG_HIGHWATER in its settings) league messages at or below
// its high-water mark.
void checkMessageNumbers(RunContext& ctx, Problems& problems);
void checkHighWaterMark(RunContext& ctx, Problems& problems);
// A message km2tools wrote: a packet's, or a broadcast of this league.
bool isLeagueMessage(const RunContext& ctx, const StoredMessage& message);

// A path as the sysop is shown it: from the current directory when below it.
std::string shownHostPath(const RunContext& ctx, std::string_view dosPath);

}  // namespace km2
