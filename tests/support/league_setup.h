// System 2 of a league "KM" set up as the sysop's guide tells: km2.cfg with
// the game directory, its inbound "in" and mail directory "mail"; a nodelist
// of systems 1, 2 and 3 (3 hosted by 2); the game's directories and a game
// of no players; a binkd.cfg and a crashmail.prefs in "ftn" that match. km2league check finds no
// problem in it; each test changes one thing.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "tests/support/test_game.h"
#include "tools/core/config_record.h"

namespace km2::testing {

struct LeagueSetUp : TestGame {
  LeagueSetUp();

  // km2.cfg as set up; writeConfig writes it after a change.
  ConfigRecord config;
  void writeConfig() const;
  std::string nodelist;  // as written
  void writeNodelist(const std::string& text);

  // One group of the nodelist: number line, name, address and a fourth line.
  static std::string group(std::string_view numberLine, std::string_view name, std::string_view address);

  // The mailer's files for the directories of config.
  std::string binkdConfig() const;
  std::string crashmailPrefs() const;
  void writeMailerFiles() const;
  std::string binkdPath() const { return path("ftn/binkd.cfg").string(); }
  std::string crashmailPath() const { return path("ftn/crashmail.prefs").string(); }

  // The user who runs the game: this one, or when the tests run as root a
  // user of its own that every file is handed to (handOver), since root can
  // write anything.
  uid_t gameUser() const;
  // Gives every file below the game directory to gameUser() (as root); no
  // file on the disk is another user's before this.
  void handOver() const;
};

}  // namespace km2::testing
