// INBOUND of four packets on a real file system: the game directory on an
// ext4 image behind a loop device, the run killed at every call that can
// change a file, the image copied at that moment, the copy mounted (ext4
// recovers its journal as after a power cut) and the run made again; then the
// checks of the strace sweep.
//
// The copy holds what the kernel had written to the device when the run
// died, and nothing of what still sat in its cache: what a run synced, what
// each sync took along of other files (ext4 commits the data of every file
// in a journal transaction, so one fsync keeps writes that were never synced
// themselves), and what writeback sent. Mounted with commit=600, the journal
// is committed only by a sync. Writeback sends dirty pages once they are
// older than vm.dirty_expire_centisecs (30 s or more) or when dirty memory
// passes vm.dirty_background_ratio; a point's writes are a second old and a
// few hundred kilobytes when its image is copied, so writeback does not take
// part and no setting of the machine's, which every other job shares, is
// changed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include "tests/reliability/fault_sweep.h"
#include "tests/reliability/loop_disk.h"
#include "tests/reliability/sweep_report.h"
#include "tests/reliability/tool_runner.h"

namespace km2::reliability {
namespace {

constexpr off_t kImageBytes = 32 << 20;
// The tools run as a user of their own, as under a BBS; root could write anything.
constexpr uid_t kGameUser = 4242;
// Mounts and unmounts take the kernel's locks: more workers than this wait on each other.
constexpr std::size_t kMostWorkers = 4;

// One worker's place: a mount point, an image that holds the case as it is
// written at that mount point (its files name their paths), and the images
// of the point in hand.
struct Bay {
  CaseDir dir;
  fs::path templateImage;
  fs::path runImage;
  fs::path cutImage;
};

void handOver(const CaseDir& dir) {
  const auto give = [&](const fs::path& path) {
    if (::lchown(path.c_str(), *dir.user, static_cast<gid_t>(*dir.user)) != 0) {
      throw std::runtime_error("cannot give " + path.string() + " to the game user");
    }
  };
  give(dir.root);
  for (const auto& entry : fs::recursive_directory_iterator(dir.root)) give(entry.path());
}

Bay prepareBay(ScratchArea& scratch, const fs::path& images, std::size_t number) {
  const std::string stem = (images / ("bay" + std::to_string(number))).string();
  Bay bay{scratch.newCase(), stem + ".img", stem + "-run.img", stem + "-cut.img"};
  bay.dir.user = kGameUser;
  // Written in an image of its own: the template is a copy that no mount has held.
  const fs::path written = stem + "-written.img";
  makeExt4Image(written, kImageBytes);
  {
    MountedImage mounted(written, bay.dir.root);
    for (const fs::path& sub : {bay.dir.game(), bay.dir.inbound(), bay.dir.mail()}) fs::create_directories(sub);
    inboundScenario().writeCase(bay.dir);
    handOver(bay.dir);
  }
  copyImage(written, bay.templateImage);
  return bay;
}

Census censusOn(const Bay& bay) {
  copyImage(bay.templateImage, bay.runImage);
  MountedImage mounted(bay.runImage, bay.dir.root);
  return takeCensus(bay.dir, inboundScenario().command);
}

// The killed run on a fresh copy of the case, its image copied right after,
// and the copy in its place for the rest of the point.
CheckReport cutPoint(const Bay& bay, const FaultPoint& point) {
  copyImage(bay.templateImage, bay.runImage);
  std::optional<MountedImage> mounted;
  mounted.emplace(bay.runImage, bay.dir.root);
  CheckReport report = checkPoint(inboundScenario(), point, bay.dir, [&] {
    copySettledImage(bay.runImage, bay.cutImage);
    mounted.reset();
    mounted.emplace(bay.cutImage, bay.dir.root);
  });
  return report;
}

std::size_t workerCount() {
  return std::max<std::size_t>(1, std::min<std::size_t>(kMostWorkers, std::thread::hardware_concurrency() / 2));
}

TEST(RealDiskSweep, InboundKilledAtEveryCallOnExt4LosesAndDoublesNothing) {
  if (const std::string why = whyNoLoopDisks(); !why.empty()) GTEST_SKIP() << "no real-disk sweep: " << why;
  ASSERT_FALSE(straceBinary().empty()) << "strace is not installed (scripts/install-deps installs it)";
  ScratchArea scratch;
  const CaseDir first = scratch.newCase();
  const fs::path base = first.root.parent_path();
  // The game user passes through the scratch area to the mount points.
  fs::permissions(base, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  const fs::path images = base / "images";
  fs::create_directories(images);
  std::vector<Bay> bays;
  try {
    for (std::size_t w = 0; w < workerCount(); ++w) bays.push_back(prepareBay(scratch, images, w));
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no real-disk sweep, this machine does not mount an image: " << e.what();
  }
  const std::vector<FaultPoint> points = faultPoints(censusOn(bays.front()), FaultKind::Kill, 0);
  ASSERT_FALSE(points.empty());

  std::vector<CheckReport> reports(points.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (const Bay& bay : bays) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < points.size(); i = next++) reports[i] = cutPoint(bay, points[i]);
    });
  }
  for (std::thread& t : workers) t.join();

  SweepResult result;
  for (std::size_t i = 0; i < points.size(); ++i) result.add(points[i].describe(), reports[i]);
  const std::string what = "INBOUND killed on ext4, its image copied at the kill";
  std::printf("%s\n", result.summaryLine(what).c_str());
  for (const char* invariant : {"a received record is lost", "more than one received record is applied twice"}) {
    const auto found = result.failures.find(invariant);
    std::printf("  points where %s: %zu\n", invariant, found == result.failures.end() ? 0 : found->second.size());
  }
  EXPECT_EQ(result.pointsTried, static_cast<int>(points.size()));
  reportFailures(result, what);
}

}  // namespace
}  // namespace km2::reliability
