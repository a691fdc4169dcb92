/*
 * Answers from host owners and mode bits whether the game's users could use a file, without trying
 * it as them. gameUsersOf picks the user and group, hostStatus reads a file's side, and the two
 * meet in canWrite and canRead.
 */
#include "tools/league/game_users.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>

namespace km2 {

std::optional<HostStatus> hostStatus(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return HostStatus{st.st_uid, st.st_gid, st.st_mode, S_ISDIR(st.st_mode)};
}

// The first class that matches decides, as on the host: an owner without the write bit is refused
// even if the group has it.
bool GameUsers::canWrite(const HostStatus& file) const {
  if (uid == 0) return true;
  if (file.uid == uid) return (file.mode & S_IWUSR) != 0;
  if (file.gid == gid) return (file.mode & S_IWGRP) != 0;
  return (file.mode & S_IWOTH) != 0;
}

bool GameUsers::canRead(const HostStatus& file) const {
  if (uid == 0) return true;
  if (file.uid == uid) return (file.mode & S_IRUSR) != 0;
  if (file.gid == gid) return (file.mode & S_IRGRP) != 0;
  return (file.mode & S_IROTH) != 0;
}

std::string GameUsers::shown() const { return userName(uid) + ":" + groupName(gid); }

// The group stays the directory's, whoever runs the check.
GameUsers gameUsersOf(const HostStatus& gameDirectory, uid_t runningUser) {
  return {runningUser == 0 ? gameDirectory.uid : runningUser, gameDirectory.gid};
}

std::string userName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid) {
  const group* entry = ::getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

std::string ownerAndMode(const HostStatus& file) {
  // Four octal digits and the end byte fit.
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(file.mode & 07777));
  return userName(file.uid) + ":" + groupName(file.gid) + " " + mode;
}

}  // namespace km2
