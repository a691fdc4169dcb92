// Checks shared by both commands: what the mailer finds, and files that a run
// writes whole or only for a while.
#include <algorithm>
#include <cctype>
#include <exception>

#include "gamefiles/game_state.h"
#include "tests/reliability/invariants.h"
#include "tests/reliability/league_fixture.h"
#include "tests/reliability/packet_files.h"
#include "tools/core/config_record.h"

namespace km2::reliability {

namespace {

// The extension is given with its dot and in lower case, as only the file's side is lowered:
// ".MSG" matches ".msg". The characters pass as unsigned because tolower is undefined for negative
// values.
bool hasExtension(const fs::path& path, std::string_view extension) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == extension;
}

std::vector<fs::path> messageFiles(const CaseDir& dir) {
  std::vector<fs::path> messages;
  for (const fs::path& file : filesBelow(dir.mail())) {
    if (hasExtension(file, ".msg")) messages.push_back(file);
  }
  // A directory is listed in no fixed order; sorting makes the reports of equal cases equal.
  std::sort(messages.begin(), messages.end());
  return messages;
}

// The subject below the case root, for messages.
std::string subjectName(const StoredMessageFile& message, const CaseDir& dir) {
  std::string path = message.subject;
  // The subject may be a DOS path, whose backslashes would not separate directories on the host.
  std::replace(path.begin(), path.end(), '\\', '/');
  return dir.shortName(path);
}

}  // namespace

void checkMailerFindsNoDeadFile(const CaseDir& dir, CheckReport& report) {
  constexpr std::string_view kInvariant = "the mailer finds a dead file";
  for (const fs::path& file : messageFiles(dir)) {
    const std::string name = dir.shortName(file);
    const std::optional<StoredMessageFile> message = readStoredMessage(file);
    // A message that cannot be read is a dead file itself, whether or not it was to carry a
    // packet.
    if (!message) {
      report.fail(std::string(kInvariant), name + " is cut short (" + std::to_string(fs::file_size(file)) + " bytes)");
      continue;
    }
    if (!message->fileAttached) continue;
    const std::optional<fs::path> packet = attachedFile(*message, dir);
    // Existence is settled before the signature, as the next branch reads the file.
    if (!packet || !fs::is_regular_file(*packet)) {
      report.fail(std::string(kInvariant), name + " names " + subjectName(*message, dir) + ", which does not exist");
    } else if (!hasValidSignature(readFile(*packet))) {
      report.fail(std::string(kInvariant), name + " names " + dir.shortName(*packet) + ", not validly signed (" +
                                               std::to_string(fs::file_size(*packet)) + " bytes)");
    }
  }
}

void checkNothingHalfWritten(const CaseDir& dir, CheckReport& report) {
  constexpr std::string_view kShort = "a file written whole is short";
  const fs::path config = dir.game() / "km2.cfg";
  // file_size throws for a missing file, so that case is taken as 0 bytes and reported as short.
  const auto configSize = fs::exists(config) ? fs::file_size(config) : 0;
  if (configSize < ConfigRecord::kSize) {
    report.fail(std::string(kShort), "km2.cfg holds " + std::to_string(configSize) + " bytes");
  }
  try {
    const GameState state = decodeGameState(readFile(dir.game() / "gamedata.kmr"));
    // Parsing alone is not enough: the state must still count the four players of the fixture.
    if (state.playerCount != static_cast<int>(localPlayers().size())) {
      report.fail(std::string(kShort), "gamedata.kmr gives " + std::to_string(state.playerCount) + " players");
    }
  } catch (const std::exception& e) {
    report.fail(std::string(kShort), std::string("gamedata.kmr does not parse: ") + e.what());
  }
  // Covers the whole case, so a temporary file beside a message or an inbound packet is found as
  // well as one in the game directory.
  for (const fs::path& file : filesBelow(dir.root)) {
    if (file.string().ends_with(".km2tmp")) report.fail("a temporary file is left", dir.shortName(file));
  }
  if (const auto commitList = findIgnoringCase(dir.game(), "outbound/commit.lst")) {
    report.fail("a commit list is left", dir.shortName(*commitList));
  }
}

// Compares the paths as text, without asking the disk, so the packet must be written in the same
// form as the attached paths.
int MailForPackets::messagesNaming(const fs::path& packet) const {
  return static_cast<int>(std::count(attached.begin(), attached.end(), packet));
}

MailForPackets mailForPackets(const CaseDir& dir) {
  MailForPackets mail;
  // Without the directory the list of packets stays empty, and the caller sees that as no copy
  // sent.
  if (const auto outbound = findIgnoringCase(dir.game(), "OUTBOUND")) {
    for (const fs::path& file : filesBelow(*outbound)) {
      if (isPacketName(file)) mail.packets.push_back(file);
    }
  }
  std::sort(mail.packets.begin(), mail.packets.end());
  for (const fs::path& file : messageFiles(dir)) {
    const auto message = readStoredMessage(file);
    // Unreadable messages are passed over here because checkMailerFindsNoDeadFile reports them.
    if (!message || !message->fileAttached) continue;
    const auto packet = attachedFile(*message, dir);
    // A subject that leads to no file becomes an empty path. That keeps one entry for each message
    // with an attachment and matches no packet.
    mail.attached.push_back(packet ? packet->lexically_normal() : fs::path());
  }
  return mail;
}

}  // namespace km2::reliability
