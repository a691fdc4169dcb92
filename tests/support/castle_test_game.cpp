/*
 * Builds castle commands, applies them to the test's league game and reads the notices they queue
 * back from notices.net. apply uses the game's own context, while applyWith makes a second one
 * around another source of random numbers.
 */
#include "tests/support/castle_test_game.h"

#include "platform/coding.h"
#include "tools/castles/castle_commands.h"
#include "tools/notices/notices.h"

namespace km2::testing {

CastleCommand castleCommand(char letter, int x, int y, std::int32_t p1, std::int32_t p2, std::int32_t p3,
                            std::string_view player) {
  CastleCommand c;
  c.player = std::string(player);
  c.letter = letter;
  c.x = static_cast<std::int16_t>(x);
  c.y = static_cast<std::int16_t>(y);
  c.payload.clear();
  for (const std::int32_t p : {p1, p2, p3}) appendFixed32(c.payload, p);
  return c;
}

void CastleGame::apply(int sender, const CastleCommand& command) const { applyCastleCommand(*ctx, sender, command); }

void CastleGame::applyWith(Random& random, int sender, const CastleCommand& command) {
  // The random source goes in when a context is built, so a new context is needed. The fields
  // below are carried over by hand; any other field that applying a command comes to depend on
  // must be added here.
  RunContext run(Platform{fs, console, clock, random});
  run.gamePath = ctx->gamePath;
  run.config = ctx->config;
  run.league = ctx->league;
  run.gameState = ctx->gameState;
  run.playerNames = ctx->playerNames;
  applyCastleCommand(run, sender, command);
}

std::vector<QueuedNotice> CastleGame::queuedNotices() const {
  std::vector<QueuedNotice> notices;
  const std::string bytes = fileOrEmpty("notices.net");
  std::size_t at = 0;
  while (at + 2 < bytes.size()) {
    // A record is a lead byte, the destination, the target up to C8 and the body up to C9.
    // Searching from at + 2 keeps a destination of 200, which is C8 itself, from being taken for
    // the mark.
    const std::size_t targetEnd = bytes.find('\xc8', at + 2);
    const std::size_t end = bytes.find('\xc9', targetEnd);
    notices.push_back({static_cast<unsigned char>(bytes[at + 1]), bytes.substr(at + 2, targetEnd - at - 2),
                       scrambleText(bytes.substr(targetEnd + 1, end - targetEnd - 1), kOwnSystem)});
    at = end + 1;
  }
  return notices;
}

}  // namespace km2::testing
