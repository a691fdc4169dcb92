// The directories a run works in, as the places that the journal and the
// commit list name their files from: each file as one of these directories
// and a path below it, so that a game tree moved or copied whole, with
// km2.cfg's paths mended, finishes a stopped run in its new place. A path
// read back that leads out of them (an absolute one, "..", a drive) is
// refused: those files are the tools' own, and what they name is written to
// or deleted. The sysop's symbolic links below them are followed, as every
// run follows them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/core/run_context.h"

namespace km2 {

enum class PathBase : std::uint8_t {
  Current = 1,  // the current directory, which holds km2.cfg
  Game = 2,
  Inbound = 3,
  Mail = 4,  // the mailer's netmail directory
};

struct AnchoredPath {
  PathBase base = PathBase::Game;
  std::string relative;  // components joined by "\"
  bool operator==(const AnchoredPath&) const = default;
};

// The one-letter name of a base in a text file, and back.
char baseLetter(PathBase base);
std::optional<PathBase> baseOfLetter(char letter);
std::optional<PathBase> baseOfCode(std::uint32_t code);

class RunDirectories {
 public:
  explicit RunDirectories(const RunContext& ctx);

  // A path of this run (as the run names it, or a host path) below the
  // deepest of the directories that holds it; none for one outside them all.
  std::optional<AnchoredPath> anchor(std::string_view path) const;
  // anchor, for a file the run writes down: one outside is error 75.
  AnchoredPath anchorOrFail(std::string_view path) const;
  // The path of this run for one read back from listFile, which is refused
  // (error 75, nothing done) when it leads out of the directories.
  std::string place(const AnchoredPath& path, const std::filesystem::path& listFile) const;
  // A path of the previous versions' files, named as that run named it:
  // kept only where it lies inside this run's directories.
  std::string placeNamed(std::string_view path, const std::filesystem::path& listFile) const;
  std::string hostPath(std::string_view dosPath) const { return fs_.resolve(dosPath, NewNameCase::Keep).string(); }

 private:
  struct Base {
    PathBase base;
    std::string dosPath;  // as the run names the directory, "" for the current one
    std::filesystem::path host;
  };
  const Base& baseOf(PathBase base) const;

  const FileSystem& fs_;
  std::vector<Base> bases_;
};

// The message of a refused or damaged list: file, what is wrong, and what the sysop does.
[[noreturn]] void failDamagedList(const std::filesystem::path& listFile, const std::string& what);

}  // namespace km2
