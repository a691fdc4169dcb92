/*
 * Runs sample release texts through the parser, then asks the real system only for a name that is
 * not empty, since its version differs between machines.
 */
#include "plyredit/host_environment.h"

#include <gtest/gtest.h>

namespace km2 {
namespace {

TEST(HostEnvironmentTest, KernelReleaseGivesMajorAndMinor) {
  struct Case {
    const char* release;
    int major, minor;
  };
  // "4" has no point, so minor keeps its default 0.
  for (const Case& c :
       {Case{"6.8.0-45-generic", 6, 8}, Case{"5.15.153.1-microsoft", 5, 15}, Case{"4", 4, 0}, Case{"weird", 0, 0}}) {
    const HostEnvironment h = hostFromRelease("Linux", c.release);
    EXPECT_EQ(h.name, "Linux");
    EXPECT_EQ(h.major, c.major) << c.release;
    EXPECT_EQ(h.minor, c.minor) << c.release;
  }
  EXPECT_FALSE(detectHostEnvironment().name.empty());
}

}  // namespace
}  // namespace km2
