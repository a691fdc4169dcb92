// An ext4 file system in an image file, mounted on a directory through a
// loop device. The image holds exactly what the kernel has written to the
// device: what a run synced, what its syncs took along (a journal commit
// writes the data of every file in it), and whatever writeback sent. A copy
// of it taken when a run is killed is the disk a power cut at that moment
// could leave; mounted, it is recovered as after one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace km2::reliability {

namespace fs = std::filesystem;

// Why this machine cannot mount images (not root, no loop devices, no
// mkfs.ext4, no ext4); empty when it can.
std::string whyNoLoopDisks();

// A new ext4 file system of the given size in image, with its inode tables
// and journal written out, so that nothing is left for a background thread
// to write after the mount.
void makeExt4Image(const fs::path& image, off_t bytes);

// A copy that keeps the image's holes, in a new file: a file system still
// mounted from the old one elsewhere cannot write into the copy.
void copyImage(const fs::path& from, const fs::path& to);

// A copy of an image that a mounted file system may still be writing to: a
// sync by any other program on the machine commits its journal. Copied while
// such writes land, the copy could hold a later write without an earlier one
// it was ordered after, which no disk leaves. Copied until two copies in a
// row are alike: then no write landed in a part already copied.
void copySettledImage(const fs::path& from, const fs::path& to);

// The image mounted on a directory with commit=600: the journal is committed
// by a sync and not by the clock. Synced, unmounted and detached when it goes.
class MountedImage {
 public:
  MountedImage(const fs::path& image, const fs::path& directory);
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

 private:
  fs::path directory_;
  int device_ = -1;
};

}  // namespace km2::reliability
