// ibbs\infile.lst: the packets already received, one line each (date, blank,
// 12-character name), read once per run and appended to as packets arrive.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/run_context.h"

namespace km2 {

// A line of the list: the date it was received (mm-dd-yyyy) and the name.
struct ReceivedLine {
  std::string date;
  std::string name;
};
// Empty for a line shorter than a name.
std::optional<ReceivedLine> decodeReceivedLine(std::string_view line);

// The names the list holds, read without making it; none when it is missing.
std::set<std::string, std::less<>> receivedNames(RunContext& ctx);

class ReceivedPackets {
 public:
  // Creates the list empty when it is missing.
  explicit ReceivedPackets(RunContext& ctx);

  // A line of at least 12 characters ends with the name.
  bool contains(std::string_view name) const;
  // Appends the name's line to the list.
  void add(std::string_view name);
  // Appends the lines of all the names in one write; the list, still open,
  // for the caller to sync.
  File addAll(const std::vector<std::string>& names);
  // For a name whose line another writer appends (the packet commit).
  void remember(std::string_view name);
  std::string lineFor(std::string_view name) const;
  std::string listPath() const;

 private:
  RunContext& ctx_;
  std::set<std::string, std::less<>> names_;
};

}  // namespace km2
