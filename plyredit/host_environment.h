// What the title line names as the system the editor runs under. On DOS it
// told the multitasker apart so that key waits could give time slices back;
// here a key wait blocks, so only the name and version remain.
#pragma once

#include <string>
#include <string_view>

namespace km2 {

struct HostEnvironment {
  std::string name;
  int major = 0;
  int minor = 0;
};

// The running system: its name and its kernel's major and minor version.
HostEnvironment detectHostEnvironment();

// "6.8.0-45-generic" gives 6 and 8; what is not a number gives 0.
HostEnvironment hostFromRelease(std::string_view name, std::string_view release);

}  // namespace km2
