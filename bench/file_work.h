// The yardstick of the benchmarks: the file work of one run alone. A run is
// made once through a recording file system, which notes every open (with
// its path as found, mode and lock), read, write, size, truncation, close,
// deletion, rename, directory creation, listing and lookup; the replay then
// makes exactly those system calls again on the same paths, and nothing else.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace km2::bench {

class FileWork {
 public:
  struct Op;
  FileWork();
  ~FileWork();

  // A file system that records into this object while inner does the work.
  std::unique_ptr<FileSystem> recorder(FileSystem& inner);
  // The recorded calls again, on the host, in order.
  void replay() const;
  std::size_t calls() const;
  // The host paths of the files the run read from, each once, in the order
  // of their first read.
  std::vector<std::string> filesRead() const;

 private:
  friend class RecordingFileSystem;
  friend class RecordingFile;
  std::vector<Op> ops_;
  int files_ = 0;
};

}  // namespace km2::bench
