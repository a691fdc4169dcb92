// km2_demo_config SYSTEM DIRECTORY: writes DIRECTORY/km2.cfg for a system of
// the demo league "DM" of scripts/demo, whose game, inbound and mail
// directories all lie in DIRECTORY.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/disk_file_system.h"
#include "tools/driver/config_record.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: km2_demo_config SYSTEM DIRECTORY\n");
    return 2;
  }
  const std::string system = argv[1];
  const std::string dir = std::filesystem::absolute(argv[2]).lexically_normal().string();
  km2::ConfigRecord config = km2::defaultConfig();
  config.sysopName = "Demo Sysop " + system;
  config.bbsName = "Demo BBS " + system;
  config.gamePath = dir;
  config.inboundPath = dir + "/inbound";
  config.outboundMailPath = dir + "/mail";
  config.leagueTag = "DM";
  config.bbsAddress = "1:100/" + system;
  config.mailerType = "[None]";
  // The paths are fields of 50 characters; a longer one would be cut.
  if (config.inboundPath.size() > 50) {
    std::fprintf(stderr, "km2_demo_config: %s is too long a path for km2.cfg\n", dir.c_str());
    return 2;
  }
  try {
    km2::DiskFileSystem fs(dir);
    km2::writeConfigFile(fs, "km2.cfg", config);
  } catch (const km2::DosError& e) {
    std::fprintf(stderr, "km2_demo_config: %s\n", e.what());
    return 1;
  }
  return 0;
}
