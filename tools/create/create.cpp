#include "tools/create/create.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gamefiles/castle_record.h"
#include "platform/errors.h"
#include "tools/core/program_end.h"
#include "tools/core/shared_routines.h"
#include "tools/inbound/packet_progress.h"
#include "tools/packets/packet_commit.h"

namespace km2 {

namespace {

constexpr std::string_view kDirectories[] = {"maps", "dungeons", "playdng", "ibbs"};

constexpr int kGameStateLines = 20;
constexpr int kTopCharacterLines = 80;         // 20 groups of 4
constexpr std::size_t kSystemCellBytes = 200;  // two a system, system 1 from offset 1

std::string repeated(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

struct FreshFile {
  std::string_view name;
  std::string content;
};

// The game's files as a new game starts them, in the order they are written.
// players.kmr stays: a player count of 0 leaves its records unused.
std::vector<FreshFile> freshGameFiles() {
  return {
      {"gamedata.kmr", repeated(printedNumber(0) + "\r\n", kGameStateLines)},
      {"death.log", ""},
      {"daily.log", ""},
      {"net.plr", ""},
      {"ibbs\\castles.net", ""},
      {"ibbs\\infile.lst", ""},
      {"ibbs\\dates.net", std::string(kSystemCellBytes, '\0')},
      {"ibbs\\status.net", std::string(kSystemCellBytes, '\1')},
      {"ibbs\\retatt.net", ""},
      {"ibbs\\attacks.net", ""},
  };
}

// Emptied in place: truncation leaves no half-written state, and the game's
// appenders on other nodes go on writing into the same file. Content goes
// through a temporary file renamed into place, so a run that dies leaves the
// old file or the new one, never a part. Either way the content survives a
// power cut; the names do once their directories are synced.
void writeFresh(RunContext& ctx, std::string_view name, const std::string& content) {
  const std::string path = ctx.gameFile(name);
  if (content.empty()) {
    ctx.fs.open(path, OpenMode::Output, Share::Default).sync();
  } else {
    ctx.fs.replaceFile(path, content, Share::Exclusive);
  }
}

void makeGameDirectories(RunContext& ctx) {
  for (const std::string_view name : kDirectories) {
    const std::string path = ctx.gameFile(name);
    ctx.fs.makeDirectory(path);
    // A plain file of that name would let the creation end as complete in a
    // game that cannot run.
    if (!ctx.fs.isDirectory(path)) throw DosError(kPathFileAccess, path + " is not a directory");
  }
}

void createGame(RunContext& ctx) {
  ctx.console.setColour(10);
  ctx.console.printLine("In the beginning there was light....");
  ctx.console.printLine();
  ctx.console.printLine("Creating directories");
  ctx.console.printLine();
  makeGameDirectories(ctx);
  for (const FreshFile& file : freshGameFiles()) writeFresh(ctx, file.name, file.content);
  // A packet of the old game, half applied or passed on, must not resume
  // into the new game's files nor into its list of received packets.
  forgetPacketProgress(ctx);
  dropPendingLines(ctx, ctx.gameFile("ibbs\\infile.lst"));
  resetCastles(ctx);
  writeFresh(ctx, "topchars.kmr", repeated("[None]\r\n", kTopCharacterLines));
  // "Complete" means a power cut now leaves the new game.
  ctx.fs.syncDirectory(ctx.gameFile("ibbs"));
  ctx.fs.syncDirectory(ctx.gamePath);
  ctx.console.printLine();
  ctx.console.setColour(12);
  logLine(ctx, "> Kestrelmoor II creation complete!");
}

CastleRecord emptyStructureSlot() {
  CastleRecord r;
  r.flag = "*";
  r.flagCode = 9;
  r.ownerCharacter = std::string(CastleRecord::kOwnerWidth, ' ');
  return r;
}

CastleRecord gameSlot() {
  CastleRecord r = emptyStructureSlot();
  r.flag = "<-QX->";
  r.flagCode = 8;
  r.guards = 100;
  r.ownerPlayer = 100;
  return r;
}

}  // namespace

CreationChoice confirmCreation(ScreenConsole& screen) {
  screen.clearScreen();
  screen.setColours(15, 4);
  screen.printLine("Kestrelmoor II Creation");
  screen.setColours(13, 0);
  screen.printLine();
  screen.printLine("This will reset any current game and create a new game.");
  screen.printLine();
  screen.setColours(15, 0);
  screen.printLine("Do you wish to continue (y/N)?");
  screen.printLine();
  screen.setColour(10);
  screen.printLine("(Hit Y to continue, hit * to reset castles only)");
  int key = 0;
  try {
    key = screen.readKey();
    // An extended key is one press of two bytes; its second byte is no key of its own.
    if (key == 0) screen.readKey();
  } catch (const InputEnded&) {
  }
  screen.printLine();
  if (key == 'y' || key == 'Y') return CreationChoice::NewGame;
  return key == '*' ? CreationChoice::CastlesOnly : CreationChoice::Abort;
}

void resetCastles(RunContext& ctx) {
  File file = ctx.fs.open(ctx.gameFile("castles2.kmr"), OpenMode::Binary, Share::DenyNone);
  const CastleRecord empty = emptyStructureSlot();
  for (int slot = 1; slot <= kStructureSlots; ++slot) writeWholeCastleSlot(file, slot, empty);
  writeWholeCastleSlot(file, kGameSlot, gameSlot());
  file.sync();
}

void runCreate(RunContext& ctx) {
  CreationChoice choice = CreationChoice::Abort;
  {
    // The terminal gets its own mode back before the line console goes on.
    const std::unique_ptr<FullScreen> screen = ctx.openScreen();
    choice = confirmCreation(screen->console());
  }
  switch (choice) {
    case CreationChoice::NewGame:
      createGame(ctx);
      break;
    case CreationChoice::CastlesOnly:
      ctx.console.setColour(12);
      resetCastles(ctx);
      ctx.fs.syncDirectory(ctx.gamePath);
      logLine(ctx, "> Kestrelmoor II castles reset!");
      break;
    case CreationChoice::Abort:
      ctx.console.setColour(12);
      ctx.console.printLine("Program aborted.");
      break;
  }
  ctx.log.writeLine(ctx.clock.date() + " " + ctx.clock.time() + " Program terminated normally");
  ctx.log.close();
  throw ProgramEnd{0};
}

}  // namespace km2
