/*
 * Runs the set-up check of a game directory and renders its findings as text or JSON. checkSetUp
 * passes one Problems list through the configuration, nodelist, game file and mailer checks in
 * that order, each appending to it, and both renderings keep that order. The text form is for
 * people, the JSON form for programs.
 */
#include "tools/league/setup_check.h"

#include <algorithm>

#include "tools/core/nodelist.h"
#include "tools/core/program_end.h"
#include "tools/league/status_report.h"

namespace km2 {

namespace {

std::string_view severityName(Severity severity) { return severity == Severity::Error ? "error" : "warning"; }

// Only the number 1 takes the bare word: 1 gives "1 error", 0 gives "0 errors".
std::string counted(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

void addError(Problems& problems, std::string where, std::string text) {
  problems.push_back({Severity::Error, std::move(where), std::move(text)});
}

void addWarning(Problems& problems, std::string where, std::string text) {
  problems.push_back({Severity::Warning, std::move(where), std::move(text)});
}

bool hasErrors(const Problems& problems) {
  return std::any_of(problems.begin(), problems.end(), [](const Problem& p) { return p.severity == Severity::Error; });
}

std::string problemsText(const Problems& problems) {
  if (problems.empty()) return "No problems found.\n";
  std::string text;
  for (const Problem& p : problems)
    text += p.where + ": " + std::string(severityName(p.severity)) + ": " + p.text + "\n";
  // Warnings are what remains of the total, which holds as long as Severity has two values: 3
  // problems with 1 error end in "1 error, 2 warnings.".
  const auto errors = static_cast<std::size_t>(
      std::count_if(problems.begin(), problems.end(), [](const Problem& p) { return p.severity == Severity::Error; }));
  return text + counted(errors, "error") + ", " + counted(problems.size() - errors, "warning") + ".\n";
}

std::string problemsJson(const Problems& problems) {
  std::size_t errors = 0;
  std::string list;
  for (const Problem& p : problems) {
    if (p.severity == Severity::Error) ++errors;
    list += std::string(list.empty() ? "" : ",") + "\n{\"severity\":\"" + std::string(severityName(p.severity)) +
            "\",\"file\":" + jsonUtf8String(p.where) + ",\"text\":" + jsonUtf8String(p.text) + "}";
  }
  return "{\"errors\":" + std::to_string(errors) + ",\"warnings\":" + std::to_string(problems.size() - errors) +
         ",\"problems\":[" + list + (list.empty() ? "" : "\n") + "]}\n";
}

std::string shownHostPath(const RunContext& ctx, std::string_view dosPath) {
  return shownPath(ctx.fs.resolve(dosPath), ctx.fs.currentDir());
}

Problems checkSetUp(RunContext& ctx, const CheckOptions& options) {
  Problems problems;
  // Without a configuration the run ends here with what checkConfiguration appended, because the
  // league tables and the later checks work from ctx.
  if (!checkConfiguration(ctx, options, problems)) return problems;
  // Quietly: the lint tells of the nodelist's lines itself.
  loadLeagueTables(ctx);
  checkNodelist(ctx, problems);
  checkGameFiles(ctx, options, problems);
  checkMailer(ctx, options, problems);
  return problems;
}

}  // namespace km2
