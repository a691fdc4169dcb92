// The census reads a trace as strace -f -y writes it: only the calls that can
// change a file, numbered per kind, with the file each one works on.
#include "tests/reliability/syscall_census.h"

#include <gtest/gtest.h>

namespace km2::reliability {
namespace {

// Works on a literal trace, so neither strace nor the tools are run.
TEST(SyscallCensus, NumbersTheFileCallsOfATracePerKind) {
  // The paths in the trace must begin with this root to be shortened and recognised as case files.
  const CaseDir dir{"/tmp/km2rel-abc/c000001"};
  // Ten lines give nine calls, because read is not one of the kinds that change files.
  const std::string trace =
      "41 openat(AT_FDCWD, \"/etc/ld.so.cache\", O_RDONLY|O_CLOEXEC) = 3</etc/ld.so.cache>\n"
      "41 read(3</etc/ld.so.cache>, \"\\177ELF\", 832) = 832\n"
      "41 openat(AT_FDCWD, \"/tmp/km2rel-abc/c000001/game/kmtools.log\", O_WRONLY|O_CREAT|O_APPEND, 0666) = "
      "4</tmp/km2rel-abc/c000001/game/kmtools.log>\n"
      "41 write(1</tmp/km2rel-abc/c000001/console.txt>, \"Kestrelmoor II Tools\"..., 40) = 40\n"
      "41 pwrite64(4</tmp/km2rel-abc/c000001/game/kmtools.log>, \"\\r\\n12-23\"..., 50, 0) = 50\n"
      "41 rename(\"/tmp/km2rel-abc/c000001/game/gold.net\", \"/tmp/km2rel-abc/c000001/game/gold.out\") = 0\n"
      "41 openat(AT_FDCWD, \"outbound/outbound.5\", O_RDONLY) = -1 ENOENT (No such file or directory)\n"
      "41 unlinkat(5</tmp/km2rel-abc/c000001/mail>, \"1.msg\", 0) = 0\n"
      "41 copy_file_range(7</tmp/km2rel-abc/c000001/game/kmusers.net>, [0], "
      "8</tmp/km2rel-abc/c000001/game/outbound/K2KM0302.001.km2tmp>, [24], 2097152, 0) = 2097152\n"
      "41 openat(AT_FDCWD, \"/tmp/km2rel-abc/c000001/in/K2KM0302.001\", O_RDONLY) = 6\n";
  const Census census = parseTrace(trace, dir);

  // The rows follow the order of the trace. The console file lies below the root but in none of
  // the three case directories, so its target is shortened while onCaseFiles stays false. The open
  // of the log still has logOpen false, and the write after it is the first with true. The openat
  // that fails with ENOENT keeps its number, 3, and its relative name is placed under game.
  const struct {
    std::string kind;
    int occurrence;
    std::string target;
    bool onCaseFiles;
    bool logOpen;
  } expected[] = {
      {"openat", 1, "/etc/ld.so.cache", false, false},
      {"openat", 2, "game/kmtools.log", true, false},
      {"write", 1, "console.txt", false, true},
      {"pwrite64", 1, "game/kmtools.log", true, true},
      {"rename", 1, "game/gold.net -> game/gold.out", true, true},
      {"openat", 3, "game/outbound/outbound.5", true, true},
      {"unlinkat", 1, "mail/1.msg", true, true},
      {"copy_file_range", 1, "game/kmusers.net -> game/outbound/K2KM0302.001.km2tmp", true, true},
      {"openat", 4, "in/K2KM0302.001", true, true},
  };
  // Has to stop the test, since with more calls than rows the loop would read past the end of
  // expected.
  ASSERT_EQ(census.calls.size(), std::size(expected));
  for (std::size_t i = 0; i < census.calls.size(); ++i) {
    const TracedCall& call = census.calls[i];
    EXPECT_EQ(call.kind, expected[i].kind) << i;
    EXPECT_EQ(call.occurrence, expected[i].occurrence) << i;
    EXPECT_EQ(call.target, expected[i].target) << i;
    EXPECT_EQ(call.onCaseFiles, expected[i].onCaseFiles) << i;
    EXPECT_EQ(call.logOpen, expected[i].logOpen) << i;
  }
  // The total includes the failed open and the one outside the case.
  EXPECT_EQ(census.countByKind.at("openat"), 4);
}

}  // namespace
}  // namespace km2::reliability
