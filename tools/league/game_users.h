// Who must be able to write the game's files: the game's users are the owner
// of the game directory and its group. A check run by an ordinary user is
// made for that user instead of the directory's owner; one run by root, for
// the owner, as root itself can write anything.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace km2 {

struct HostStatus {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  bool directory = false;
};

// Empty when the path names nothing on the host (a game directory kept in
// memory by the tests has no host files).
std::optional<HostStatus> hostStatus(const std::filesystem::path& path);

struct GameUsers {
  uid_t uid = 0;
  gid_t gid = 0;

  bool canWrite(const HostStatus& file) const;
  bool canRead(const HostStatus& file) const;
  // "km2:bbs", or the numbers where the host has no names for them.
  std::string shown() const;
};

GameUsers gameUsersOf(const HostStatus& gameDirectory, uid_t runningUser);

std::string userName(uid_t uid);
std::string groupName(gid_t gid);
// "root:root 0644"
std::string ownerAndMode(const HostStatus& file);

}  // namespace km2
