#include "tests/support/league_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/disk_file_system.h"
#include "platform/memory_file_system.h"
#include "tests/support/test_game.h"
#include "tools/app/startup.h"

namespace km2 {
namespace {

constexpr int kSystems = 12;
const char* const kCommands[] = {"OUTBOUND", "INBOUND", "OUTBOUND"};

// The digest the fixture records for each file.
std::string digestOf(const std::string& content) {
  std::uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : content) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return std::to_string(content.size()) + " " + text;
}

std::map<std::string, std::string> runLeague(FileSystem& fs, const std::string& dir) {
  league_run::makeLeague(fs, dir, kSystems);
  for (const char* command : kCommands) EXPECT_EQ(league_run::runCommand(fs, command), 0) << command;
  return league_run::filesBelow(fs, dir);
}

// Paths of one length: the message subjects name them, in fixed-width fields.
struct LeagueDir {
  LeagueDir() {
    char pattern[] = "/tmp/km2lr-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~LeagueDir() { std::filesystem::remove_all(path); }
  std::string path;
};

// The fixture holds what the runs wrote before lookups, locks and packet
// writing were made faster (and the ranking files the runs have written
// since): every file is still the same.
TEST(LeagueRunTest, EveryFileIsWhatTheEarlierCodeWrote) {
  std::ifstream fixture(std::string(KM2_SOURCE_DIR) + "/tools/app/testdata/league_run.digests");
  ASSERT_TRUE(fixture.good());
  std::map<std::string, std::string> expected;
  for (std::string name, size, digest; fixture >> name >> size >> digest;) expected[name] = size + " " + digest;

  LeagueDir dir;
  DiskFileSystem fs(dir.path);
  std::map<std::string, std::string> actual;
  for (const auto& [name, content] : runLeague(fs, dir.path)) actual[name] = digestOf(content);
  for (const auto& [name, digest] : actual) {
    const auto it = expected.find(name);
    EXPECT_TRUE(it != expected.end() && it->second == digest) << name << ": " << digest;
  }
  EXPECT_EQ(actual.size(), expected.size());
}

TEST(LeagueRunTest, DiskAndMemoryFileSystemsWriteTheSameFiles) {
  LeagueDir dir;
  DiskFileSystem disk(dir.path);
  MemoryFileSystem memory(dir.path);
  const auto onDisk = runLeague(disk, dir.path);
  const auto inMemory = runLeague(memory, dir.path);
  ASSERT_GT(onDisk.size(), 50u);
  EXPECT_EQ(onDisk.size(), inMemory.size());
  for (const auto& [name, content] : onDisk) {
    const auto it = inMemory.find(name);
    ASSERT_NE(it, inMemory.end()) << name;
    EXPECT_TRUE(it->second == content) << name << " differs";
  }
}

// KM2_LEAGUE_PAGE: the page is written after the rankings, and nothing else
// of the run changes.
TEST(LeagueRunTest, InboundWritesTheLeaguePageWhenAskedTo) {
  LeagueDir dir;
  auto inboundRun = [&dir](const ToolsOptions& options) {
    MemoryFileSystem fs(dir.path);
    league_run::makeLeague(fs, dir.path, kSystems);
    fs.makeDirectory(dir.path + "/web");
    NullConsole console;
    FixedClock clock(DateTime{2026, 12, 22, 10, 30, 15, 0});
    Lcg24Random random;
    EXPECT_EQ(runTools("INBOUND", Platform{fs, console, clock, random}, options), 0);
    std::map<std::string, std::string> files = league_run::filesBelow(fs, dir.path);
    std::optional<File> page = fs.openIfExists(dir.path + "/web/League.html", OpenMode::Input, Share::DenyNone);
    files["page"] = page ? page->readAll() : "";
    return files;
  };
  std::map<std::string, std::string> without = inboundRun({});
  std::map<std::string, std::string> with = inboundRun({dir.path + "/web/League.html"});
  const std::string page = with["page"];
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 100);
  // The rankings this run wrote are on it.
  EXPECT_NE(page.find("<th class=\"c13\">TOTAL EXPERIENCE</th>"), std::string::npos);
  EXPECT_NE(page.find("League 3"), std::string::npos);
  // filesBelow writes the league's directory as "@".
  EXPECT_NE(with["kmtools.log"].find("> League page written to @/web/League.html"), std::string::npos)
      << with["kmtools.log"];
  for (auto* files : {&without, &with}) {
    files->erase("kmtools.log");
    files->erase("page");
  }
  EXPECT_EQ(without, with);

  // A page that cannot be written leaves the run done, and says why.
  std::map<std::string, std::string> failed = inboundRun({dir.path + "/nowhere/league.html"});
  EXPECT_NE(failed["kmtools.log"].find("# League page not written: nowhere/league.html: "), std::string::npos)
      << failed["kmtools.log"];
}

}  // namespace
}  // namespace km2
