// The mail directory is shared: a tosser writes its own messages there, and
// so may another game directory. Every path that places a message of the
// tools takes a free number and never replaces one of theirs, and a packet
// gets one message, also from a commit list carried out again after a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "platform/errors.h"
#include "platform/text_input.h"
#include "tests/support/game_fixture.h"
#include "tests/support/packet_builder.h"
#include "tests/support/test_game.h"
#include "tools/app/startup.h"
#include "tools/packets/stored_message.h"

namespace km2 {
namespace {

namespace pb = packet_builder;

constexpr std::string_view kMail = "mail";

// Where a run of the tools stops with an error, as at a kill there.
enum class StopAt { Nowhere, FirstMessagePlaced, FirstRemovalAfterMessages };

// A tosser that writes its next message whenever the tools begin to write
// one of theirs, so that the number they chose is taken by the time they
// place it; and a stop of the run at one point of its commit.
class SharedMailFolder : public FileSystemWrapper {
 public:
  SharedMailFolder(FileSystem& target, bool tosserWrites, StopAt stop)
      : FileSystemWrapper(target), tosserWrites_(tosserWrites), stop_(stop) {}

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) override {
    const std::filesystem::path path = resolve(dosPath, newCase);
    if (tosserWrites_ && mode == OpenMode::Output && path.parent_path().filename() == kMail &&
        path.string().ends_with(kTemporarySuffix)) {
      tossMessage();
    }
    return FileSystemWrapper::open(dosPath, mode, share, newCase);
  }
  void rename(std::string_view from, std::string_view to) override {
    stopAtMessage(from);
    FileSystemWrapper::rename(from, to);
  }
  bool renameNoReplace(std::string_view from, std::string_view to) override {
    stopAtMessage(from);
    return FileSystemWrapper::renameNoReplace(from, to);
  }
  void remove(std::string_view dosPath) override {
    stopAtRemoval(dosPath);
    FileSystemWrapper::remove(dosPath);
  }
  void removeIfExists(std::string_view dosPath) override {
    stopAtRemoval(dosPath);
    FileSystemWrapper::removeIfExists(dosPath);
  }

  // The tosser's message at the number after the highest, as a tosser numbers.
  void tossMessage() {
    long long highest = 1;
    for (const std::string& name : target().listDirectory(std::string(kMail))) {
      if (name.ends_with(".msg")) highest = std::max(highest, static_cast<long long>(parseLeadingNumber(name)));
    }
    StoredMessage echo;
    echo.fromName = "Tosser";
    echo.subject = "Echo mail " + std::to_string(tossed_.size());
    echo.attributes = StoredMessage::Attribute::local;
    const std::string name = std::to_string(highest + 1) + ".msg";
    File file = target().open(std::string(kMail) + "\\" + name, OpenMode::Output, Share::DenyNone);
    file.append(encodeStoredMessage(echo));
    tossed_[name] = encodeStoredMessage(echo);
  }
  const std::map<std::string, std::string>& tossed() const { return tossed_; }

 private:
  void stopAtMessage(std::string_view from) {
    if (resolve(from).parent_path().filename() != kMail) return;
    if (stop_ == StopAt::FirstMessagePlaced) stop(from);
    messagePlaced_ = true;
  }
  void stopAtRemoval(std::string_view dosPath) {
    if (stop_ == StopAt::FirstRemovalAfterMessages && messagePlaced_) stop(dosPath);
  }
  void stop(std::string_view dosPath) {
    stop_ = StopAt::Nowhere;
    throw DosError(kPathFileAccess, resolve(dosPath), "stopped here");
  }

  bool tosserWrites_;
  StopAt stop_;
  bool messagePlaced_ = false;
  std::map<std::string, std::string> tossed_;
};

void writeGame(testing::TestGame& game) {
  fixture::GameFixture fixture;
  ConfigRecord& config = fixture.configureUnder(game.dir.path().string());
  config.leagueTag = "KM";
  config.bbsAddress = "1:2/3";
  fixture.state.emplace();
  fixture.members = {
      {1, "Hub BBS", "1:2/1", "-"}, {2, "Our BBS", "1:2/3", "-"}, {4, "Four", "1:2/4", "-"}, {5, "Five", "1:2/5", "-"}};
  fixture.addPlayer("Brom");
  fixture.write(game.fs, game.dir.path().string());
}

int run(testing::TestGame& game, FileSystem& files, std::string_view command) {
  return runTools(command, Platform{files, game.console, game.clock, game.random});
}

// The tools' messages: file name -> the message.
std::map<std::string, StoredMessage> toolsMessages(const testing::TestGame& game,
                                                   const std::map<std::string, std::string>& tossed) {
  std::map<std::string, StoredMessage> messages;
  for (const std::string& name : game.files(kMail)) {
    if (!name.ends_with(".msg") || tossed.contains(name)) continue;
    const std::optional<StoredMessage> message = decodeStoredMessage(game.read(std::string(kMail) + "/" + name));
    EXPECT_TRUE(message.has_value()) << name;
    if (message) messages[name] = *message;
  }
  return messages;
}

TEST(SharedMailFolder, EveryPathPlacesItsMessagesBesideTheTossersAndEachPacketGetsOne) {
  struct Case {
    const char* what;
    std::string command;
    StopAt stop;        // of a first run, after which the command runs again alone
    std::size_t texts;  // messages without a packet, one to each system
  };
  const std::vector<Case> cases = {
      {"OUTBOUND", "outbound", StopAt::Nowhere, 0},
      {"MSG", "msg news.txt", StopAt::Nowhere, 3},
      {"INBOUND forwarding a packet", "inbound", StopAt::Nowhere, 0},
      {"OUTBOUND stopped before its messages", "outbound", StopAt::FirstMessagePlaced, 0},
      {"OUTBOUND stopped after its messages", "outbound", StopAt::FirstRemovalAfterMessages, 0},
      {"INBOUND stopped before its message", "inbound", StopAt::FirstMessagePlaced, 0},
  };
  for (const Case& c : cases) {
    testing::TestGame game;
    writeGame(game);
    game.write("gold.net", "Brom\r\nKel\r\n 250 \r\n 4 \r\n");
    game.write("news.txt", "The realm is at peace.\r\n");
    game.write("in/K2KM0405.001",
               pb::signedPacket(pb::block("12-20-2026", 4, 5, pb::listSection(207, pb::goldRecord("Zed", "Kel", 9)))));
    SharedMailFolder shared(game.fs, true, c.stop);
    if (c.stop == StopAt::Nowhere) {
      EXPECT_EQ(run(game, shared, c.command), 0) << c.what;
    } else {
      EXPECT_NE(run(game, shared, c.command), 0) << c.what;
      // The tosser goes on between the runs, at the number the list holds.
      shared.tossMessage();
      EXPECT_EQ(run(game, game.fs, c.command), 0) << c.what;
    }

    for (const auto& [name, bytes] : shared.tossed()) {
      EXPECT_EQ(game.read(std::string(kMail) + "/" + name), bytes) << c.what << ": the tosser's " << name;
    }
    std::map<std::string, int> byPacket;
    std::map<int, int> textsByDestination;
    for (const auto& [name, message] : toolsMessages(game, shared.tossed())) {
      if ((message.attributes & StoredMessage::Attribute::fileAttached) != 0) {
        ++byPacket[message.subject];
      } else {
        ++textsByDestination[message.destinationNode];
      }
    }
    std::size_t packets = 0;
    for (const std::string& name : game.files("outbound")) {
      if (!name.starts_with("K2KM02")) continue;
      ++packets;
      const auto message = byPacket.find(game.fs.resolve("outbound\\" + name, NewNameCase::Keep).string());
      EXPECT_TRUE(message != byPacket.end() && message->second == 1) << c.what << ": the messages of " << name;
    }
    EXPECT_EQ(byPacket.size(), packets) << c.what;
    EXPECT_EQ(packets > 0, c.texts == 0) << c.what;
    EXPECT_EQ(textsByDestination.size(), c.texts) << c.what;
    for (const auto& [destination, count] : textsByDestination) EXPECT_EQ(count, 1) << c.what << ": " << destination;
  }
}

}  // namespace
}  // namespace km2
