#include <gtest/gtest.h>

#include <algorithm>

#include "platform/coding.h"
#include "platform/errors.h"
#include "tests/support/outbound_league.h"
#include "tools/outbound/outbound.h"
#include "tools/packets/commit_list.h"
#include "tools/packets/packet_commit.h"
#include "tools/packets/packet_signature.h"

namespace km2 {
namespace {

using testing::expectedBlock;
using testing::TestLeague;
using namespace std::string_literals;

// The signature covers the body alone and follows it high byte first: 0x1234 would be appended as
// 0x12, 0x34.
std::string signedBytes(const std::string& body) {
  const std::uint16_t signature = signatureOf(asBytes(body));
  return body + static_cast<char>(signature >> 8) + static_cast<char>(signature & 0xFF);
}

bool endsWithTemporarySuffix(const std::string& name) { return name.ends_with(kTemporarySuffix); }

class PacketCommitTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no packet, message or counter passes from
  // one test to the next.
  TestLeague league{2, {{1, "2:250/1"}, {2, "2:250/2"}, {3, "2:250/3"}}};
};

TEST_F(PacketCommitTest, ACommitListLeftByADeadRunIsCarriedOutAgainWithoutDoublingAnything) {
  auto ctx = league.newRun();
  const std::string packet = signedBytes("BLOCK");
  // One line per action with tab-separated fields: the P line holds the packet's final path, and
  // its 1 agrees with the 1.msg expected below; the D line names the work copy to remove.
  const std::string list = "P\t3\t1\t" + ctx->gamePath + "OUTBOUND\\K2AB0203.000\r\n" + "A\t" + ctx->gamePath +
                           "ibbs\\infile.lst\t12-22-2026 K2AB0302.004\r\n" + "D\t" + ctx->gamePath + "gold.out\r\n";
  // The packet still has its temporary name while the list gives the final one, as if the run died
  // after the list was in place but before the rename.
  league.write("outbound/K2AB0203.000.km2tmp", packet);
  league.write("gold.out", "Ann\r\nX\r\n1\r\n3\r\n");
  league.write("outbound/commit.lst", list);
  finishInterruptedCommit(*ctx);
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});
  EXPECT_EQ(league.read("outbound/K2AB0203.000"), packet);
  EXPECT_EQ(league.mailFiles(), std::vector<std::string>{"1.msg"});
  EXPECT_NE(league.read("mail/1.msg").find("K2AB0203.000"), std::string::npos);
  EXPECT_FALSE(league.exists("gold.out"));
  EXPECT_FALSE(league.exists("outbound/commit.lst"));

  // Killed again before the list was deleted: the same message, nothing more.
  league.write("outbound/commit.lst", list);
  // Now the packet has its final name, 1.msg exists and gold.out is gone, so each step has to
  // accept that its work is already done.
  finishInterruptedCommit(*ctx);
  EXPECT_EQ(league.mailFiles(), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});

  // Once the mailer has sent the packet, no message without its file is made.
  league.removeAll("outbound/K2AB0203.000");
  league.removeAll("mail/1.msg");
  league.write("outbound/commit.lst", list);
  // The list still asks for the packet, but neither its temporary nor its final file exists; a
  // message made now would attach nothing.
  finishInterruptedCommit(*ctx);
  EXPECT_TRUE(league.mailFiles().empty());
  EXPECT_TRUE(league.packetFiles().empty());
}

// A list carried out again after a kill between its lines appends only the
// lines the file does not end with yet, whatever the file held before.
TEST_F(PacketCommitTest, AListCarriedOutAgainAppendsNoLineTwice) {
  auto ctx = league.newRun();
  const std::string list = ctx->gamePath + "ibbs\\infile.lst";
  CommitActions actions;
  actions.lines.push_back({list, "12-22-2026 K2AB0302.004"});
  actions.lines.push_back({ctx->gamePath + "gold.log", "sent"});
  actions.lines.push_back({list, "12-22-2026 K2AB0102.007"});
  const std::string encoded = encodeCommitList(RunDirectories(*ctx), actions);
  const std::string before = "12-21-2026 K2AB0302.003\r\n";
  const std::string first = "12-22-2026 K2AB0302.004\r\n";
  const std::string second = "12-22-2026 K2AB0102.007\r\n";
  for (const std::string& appended : {std::string(), first, first + second}) {
    league.write("ibbs/infile.lst", before + appended);
    league.write("gold.log", appended.empty() ? "" : "sent\r\n");
    league.write("outbound/commit.lst", encoded);
    finishInterruptedCommit(*ctx);
    EXPECT_EQ(league.read("ibbs/infile.lst"), before + first + second) << appended;
    EXPECT_EQ(league.read("gold.log"), "sent\r\n") << appended;
  }
}

// A list that does not check out, or names a file outside the game, stops
// the run with none of it carried out; moved aside, it lets the next run go on.
TEST_F(PacketCommitTest, ADamagedListOrOneThatLeadsOutsideStopsTheRunWithNothingDone) {
  auto ctx = league.newRun();
  CommitActions actions;
  actions.packets.push_back({3, 1, ctx->gamePath + "OUTBOUND\\K2AB0203.000"});
  actions.lines.push_back({ctx->gamePath + "ibbs\\infile.lst", "12-22-2026 K2AB0302.004"});
  actions.deletions.push_back(ctx->gamePath + "gold.out");
  const std::string list = encodeCommitList(RunDirectories(*ctx), actions);
  const std::string outside = ctx->gamePath + "..\\elsewhere\\gold.out";
  struct Case {
    const char* what;
    std::string list;
    const char* damage;
  };
  const std::vector<Case> cases = {
      {"a changed field", std::string(list).replace(list.find("infile"), 1, "o"),
       "line 3 (its checksum does not match)"},
      {"a line dropped", std::string(list).erase(list.find("A\t"), list.find("D\t") - list.find("A\t")),
       "line 3 (its checksum does not match)"},
      {"cut short", list.substr(0, list.rfind("E\t")), "line 4 (no end line: cut short)"},
      {"cut in its last line", list.substr(0, list.size() - 4), "line 5 (cut short)"},
      {"a path of the previous version outside",
       "P\t3\t1\t" + ctx->gamePath + "OUTBOUND\\K2AB0203.000\r\nD\t" + outside + "\r\n",
       "outside the game directories"},
      {"a line of the previous version that is no action", "P\t3\t" + ctx->gamePath + "x\r\n",
       "line 1 (not an action)"},
  };
  for (const Case& c : cases) {
    league.write("outbound/K2AB0203.000.km2tmp", "BLOCK");
    league.write("gold.out", "Ann\r\nX\r\n1\r\n3\r\n");
    league.write("outbound/commit.lst", c.list);
    const auto before = league.tree();
    try {
      finishInterruptedCommit(*ctx);
      ADD_FAILURE() << c.what << ": carried out";
    } catch (const DosError& e) {
      EXPECT_EQ(e.code(), kPathFileAccess) << c.what;
      EXPECT_EQ(e.file(), ctx->fs.resolve(ctx->gamePath + "outbound\\commit.lst")) << c.what;
      EXPECT_NE(e.cause().find(c.damage), std::string::npos) << c.what << ": " << e.cause();
      EXPECT_NE(e.cause().find("nothing was done: move the file aside and run again"), std::string::npos);
    }
    EXPECT_EQ(league.tree(), before) << c.what;
    ctx->fs.rename(ctx->gamePath + "outbound\\commit.lst", ctx->gamePath + "commit.bad");
    finishInterruptedCommit(*ctx);
    EXPECT_EQ(league.read("commit.bad"), c.list) << c.what;
    EXPECT_TRUE(league.exists("gold.out")) << c.what;
    league.removeAll("commit.bad");
  }
}

// The list of this version names every file from a directory of the run
// and reads back as it was written.
TEST_F(PacketCommitTest, AListReadsBackAsItWasWritten) {
  auto ctx = league.newRun();
  CommitActions actions;
  actions.packets.push_back({3, 7, ctx->gamePath + "outbound\\K2AB0203.000"});
  actions.lines.push_back({ctx->gamePath + "ibbs\\infile.lst", "12-22-2026 K2AB0302.004"});
  actions.placed.push_back(ctx->gamePath + "ibbs\\army.hld");
  actions.taken.push_back({ctx->gamePath + "gold.out", 123});
  actions.deletions.push_back(ctx->inboundPath + "K2AB0302.004");
  const RunDirectories directories(*ctx);
  const std::string list = encodeCommitList(directories, actions);
  EXPECT_EQ(list.find(league.dir.path().string()), std::string::npos) << list;
  const CommitActions read = decodeCommitList(list, directories, "commit.lst");
  ASSERT_EQ(read.packets.size(), 1u);
  EXPECT_EQ(read.packets[0].message, 7);
  EXPECT_EQ(ctx->fs.resolve(read.packets[0].path), ctx->fs.resolve(actions.packets[0].path));
  ASSERT_EQ(read.lines.size(), 1u);
  EXPECT_EQ(read.lines[0].text, actions.lines[0].text);
  ASSERT_EQ(read.deletions.size(), 1u);
  EXPECT_EQ(ctx->fs.resolve(read.deletions[0]), ctx->fs.resolve(actions.deletions[0]));
  ASSERT_EQ(read.placed.size(), 1u);
  EXPECT_EQ(ctx->fs.resolve(read.placed[0]), ctx->fs.resolve(actions.placed[0]));
  ASSERT_EQ(read.taken.size(), 1u);
  EXPECT_EQ(ctx->fs.resolve(read.taken[0].path), ctx->fs.resolve(actions.taken[0].path));
  EXPECT_EQ(read.taken[0].readUpTo, 123u);
}

// A game node wrote behind what a run read of a work copy: the bytes read
// become zeros, however often the list is carried out, and only the rest
// is sent next, before the game's file is taken again.
TEST_F(PacketCommitTest, AWorkCopyHoldingMoreThanWasReadKeepsOnlyTheRest) {
  league.listsSentToday();
  auto ctx = league.newRun();
  const std::string read = "Ann\r\nX\r\n1\r\n3\r\n";
  const std::string late = "Bob\r\nY\r\n2\r\n3\r\n";
  league.write("gold.out", read + late);
  league.write("gold.net", "Cid\r\nZ\r\n3\r\n3\r\n");
  CommitActions actions;
  actions.taken.push_back({ctx->gamePath + "gold.out", read.size()});
  const std::string list = encodeCommitList(RunDirectories(*ctx), actions);
  for (int time = 0; time < 2; ++time) {
    league.write("outbound/commit.lst", list);
    finishInterruptedCommit(*ctx);
    EXPECT_EQ(league.read("gold.out"), std::string(read.size(), '\0') + late);
  }
  testing::outboundRun(league);
  EXPECT_EQ(league.packetBody("K2AB0203.000"), expectedBlock(2, 3,
                                                             "\xcf"
                                                             "Bob\xc8Y\xc8\x02\0\0\0\xff"s));
  EXPECT_FALSE(league.exists("gold.out"));
  testing::outboundRun(league);
  EXPECT_EQ(league.packetBody("K2AB0203.001"), expectedBlock(2, 3,
                                                             "\xcf"
                                                             "Cid\xc8Z\xc8\x03\0\0\0\xff"s));
  EXPECT_FALSE(league.exists("gold.net"));
}

TEST_F(PacketCommitTest, WhatADeadRunHalfMadeIsDeletedAndItsRecordsAreSentOnce) {
  league.listsSentToday();
  league.write("gold.out", "Ann\r\nX\r\n1\r\n3\r\n");
  league.write("outbound/K2AB0203.000.km2tmp", "half a block");
  league.write("mail/k2ab0203.000.msg.km2tmp", "half a message");
  // Another game's, sharing the mail directory, may be in the middle of its run.
  league.write("mail/k2cd0703.000.msg.km2tmp", "another game's message");
  league.write("km2.cfg.km2tmp", "half a configuration");
  auto ctx = league.newRun();
  finishInterruptedCommit(*ctx);
  runOutbound(*ctx);
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});
  EXPECT_EQ(league.packetBody("K2AB0203.000"), expectedBlock(2, 3,
                                                             std::string("\xcf"
                                                                         "Ann\xc8X\xc8\x01\0\0\0\xff",
                                                                         12)));
  EXPECT_EQ(league.mailFiles(), (std::vector<std::string>{"2.msg", "k2cd0703.000.msg.km2tmp"}));
  EXPECT_NE(league.read("mail/2.msg").find("K2AB0203.000"), std::string::npos);
  EXPECT_FALSE(league.exists("km2.cfg.km2tmp"));
  EXPECT_FALSE(league.exists("gold.out"));
}

TEST_F(PacketCommitTest, TheMailerNeverFindsAPacketBeforeItIsSignedNorTheQueueGoneBefore) {
  league.listsSentToday();
  league.write("gold.net", "Ann\r\nX\r\n1\r\n3\r\n");
  league.write("outbound/outbound.3", "FORWARDED BLOCK\r\n");
  // Set by the hook and tested after the run; if the printed text ever changed, the checks inside
  // would be skipped and the test would pass without testing anything.
  bool checked = false;
  league.screen.onPrint = [&](std::string_view text) {
    if (text != "> Adding * Security * to mail packets") return;
    checked = true;
    for (const std::string& name : league.packetFiles()) {
      // The forwarded block keeps its queue name until the commit, so a run that dies here loses
      // nothing; the new packet may be present only under its temporary name.
      EXPECT_TRUE(name == "outbound.3" || endsWithTemporarySuffix(name)) << name;
    }
    EXPECT_TRUE(league.mailFiles().empty());
    // By now gold.net has become the work copy gold.out, which must outlast the signing, as the
    // packet is not yet in place.
    EXPECT_TRUE(league.exists("gold.out"));
  };
  testing::outboundRun(league);
  EXPECT_TRUE(checked);
  EXPECT_EQ(league.packetFiles(), std::vector<std::string>{"K2AB0203.000"});
  EXPECT_EQ(league.mailFiles(), std::vector<std::string>{"2.msg"});
  EXPECT_FALSE(league.exists("gold.out"));
}

// Every sync, rename, removal and whole-file replacement of a run, in order,
// by the last component of its name (the game directory as "<game>").
class SyncJournal : public FileSystemWrapper {
 public:
  SyncJournal(FileSystem& target, std::string gameDir) : FileSystemWrapper(target), gameDir_(std::move(gameDir)) {}

  File open(std::string_view dosPath, OpenMode mode, Share share, NewNameCase newCase) override {
    File file = FileSystemWrapper::open(dosPath, mode, share, newCase);
    const std::filesystem::path path = file.hostPath();
    return File(std::make_unique<SyncedFile>(std::move(file), *this), path);
  }
  void remove(std::string_view dosPath) override {
    note("remove", dosPath);
    FileSystemWrapper::remove(dosPath);
  }
  void removeIfExists(std::string_view dosPath) override {
    if (exists(dosPath)) note("remove", dosPath);
    FileSystemWrapper::removeIfExists(dosPath);
  }
  void rename(std::string_view from, std::string_view to) override {
    note("rename", from);
    FileSystemWrapper::rename(from, to);
  }
  bool renameNoReplace(std::string_view from, std::string_view to) override {
    note("rename", from);
    return FileSystemWrapper::renameNoReplace(from, to);
  }
  void syncDirectory(std::string_view dosPath) override {
    note("sync", dosPath);
    FileSystemWrapper::syncDirectory(dosPath);
  }
  std::vector<std::string> events;

 protected:
  void replaceHeldFile(const File& guard, std::string_view content, Durability durability) override {
    note(durability == Durability::Synced ? "replace" : "replace unsynced", guard.hostPath().string());
    FileSystemWrapper::replaceHeldFile(guard, content, durability);
  }

 private:
  class SyncedFile : public FileImplWrapper {
   public:
    // Holds the journal by reference, so the journal has to outlive the files opened through it.
    SyncedFile(File target, SyncJournal& journal) : FileImplWrapper(std::move(target)), journal_(journal) {}
    void sync() override {
      journal_.note("sync", target().hostPath().string());
      FileImplWrapper::sync();
    }
    void syncFileSystem() override {
      // Starts with "sync " like the others, so commitJournal can find it as the first sync.
      journal_.events.emplace_back("sync everything");
      FileImplWrapper::syncFileSystem();
    }

   private:
    SyncJournal& journal_;
  };

  // Keeps the last component only, so the expected lists do not depend on the temporary directory:
  // the game directory gives "sync <game>", its gold.out gives "remove gold.out".
  void note(std::string_view what, std::string_view dosPath) {
    const std::filesystem::path path = resolve(dosPath);
    const std::string name = path == gameDir_ ? "<game>" : path.filename().string();
    events.push_back(std::string(what) + " " + name);
  }
  std::filesystem::path gameDir_;
};

// The sync journal of OUTBOUND from its first sync on, sending gold.net and
// ibbs\army.net.
std::vector<std::string> commitJournal(TestLeague& league, const std::string& gold, const std::string& army) {
  // Keeps the daily lists out, so that only the two queues decide which packets arise.
  league.listsSentToday();
  league.write("gold.net", gold);
  league.write("ibbs/army.net", army);
  SyncJournal journal(league.fs, league.dir.path().string());
  auto ctx = league.newRun(Platform{journal, league.screen, league.clock, league.scripted});
  runOutbound(*ctx);
  // Drops the events before the first sync, such as those of taking the queues over. Without any
  // sync the result is empty.
  const auto firstSync = std::find_if(journal.events.begin(), journal.events.end(),
                                      [](const std::string& event) { return event.starts_with("sync "); });
  return {firstSync, journal.events.end()};
}

// What a power cut may take is synced before anything that relies on it:
// the packets, their messages, the commit list, the counters and the names
// the packets, the messages and the work copies have before the list takes
// its name; the list's name before the packets take theirs, and those
// before the work copies go and the messages take theirs; all of that, in
// one group, before the list goes. One packet's few files are synced one by
// one, their names directory by directory.
TEST_F(PacketCommitTest, EachGroupOfChangesIsSyncedBeforeTheNextOneReliesOnIt) {
  EXPECT_EQ(commitJournal(league, "Ann\r\nX\r\n1\r\n3\r\n", "Cid\r\nTarget\r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 3 \r\n"),
            (std::vector<std::string>{
                "sync K2AB0203.000.km2tmp",
                "sync k2ab0203.000.msg.km2tmp",
                "sync commit.lst.km2tmp",
                "sync net.idx",
                "sync <game>",
                "sync ibbs",
                "sync mail",
                "sync outbound",
                "rename commit.lst.km2tmp",
                "sync outbound",
                "rename K2AB0203.000.km2tmp",
                "sync outbound",
                "remove gold.out",
                "remove army.out",
                "rename k2ab0203.000.msg.km2tmp",
                "sync <game>",
                "sync ibbs",
                "sync mail",
                "remove commit.lst",
            }));
}

// Beyond a few files, one sync of the file system keeps every file and name.
TEST_F(PacketCommitTest, TheFilesOfManyPacketsAreKeptByOneSync) {
  EXPECT_EQ(commitJournal(league, "Ann\r\nX\r\n1\r\n3\r\nBob\r\nY\r\n2\r\n1\r\n",
                          "Cid\r\nTarget\r\n 1 \r\n 2 \r\n 3 \r\n 4 \r\n 3 \r\n"),
            (std::vector<std::string>{
                "sync everything",
                "rename commit.lst.km2tmp",
                "sync outbound",
                "rename K2AB0201.000.km2tmp",
                "rename K2AB0203.000.km2tmp",
                "sync outbound",
                "remove gold.out",
                "remove army.out",
                "rename k2ab0201.000.msg.km2tmp",
                "rename k2ab0203.000.msg.km2tmp",
                "sync <game>",
                "sync ibbs",
                "sync mail",
                "remove commit.lst",
            }));
}

// The castle list is made afresh by every run before it packs it, and each
// packet keeps its own copy: a power cut that takes the file takes nothing
// that a run relies on.
TEST_F(PacketCommitTest, TheCastleListIsReplacedWithoutASync) {
  SyncJournal journal(league.fs, league.dir.path().string());
  auto ctx = league.newRun(Platform{journal, league.screen, league.clock, league.scripted});
  runOutbound(*ctx);
  EXPECT_NE(league.log().find("+ Castle Data"), std::string::npos);
  EXPECT_NE(std::find(journal.events.begin(), journal.events.end(), "replace unsynced castles.net"),
            journal.events.end());
}

// OUTBOUND from cron every few minutes on a quiet night costs no sync.
TEST_F(PacketCommitTest, ARunWithNothingToSendSyncsNothing) {
  league.listsSentToday();
  SyncJournal journal(league.fs, league.dir.path().string());
  auto ctx = league.newRun(Platform{journal, league.screen, league.clock, league.scripted});
  runOutbound(*ctx);
  EXPECT_NE(league.log().find("> Nothing to do!"), std::string::npos);
  // Only syncs are ruled out; other events may still occur in a run that sends nothing.
  for (const std::string& event : journal.events) EXPECT_FALSE(event.starts_with("sync ")) << event;
  EXPECT_FALSE(league.exists("outbound/commit.lst"));
}

}  // namespace
}  // namespace km2
