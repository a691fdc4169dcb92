// Notices to players, news for other systems, and the local news logs.
// Every byte below 32 of a text, sender or player name (received from other
// systems) is written as a blank; the line ends are the routines' own.
#pragma once

#include <string>
#include <string_view>

#include "tools/core/run_context.h"

namespace km2 {

enum class NoticeKind { Notices = 0, Daily = 1 };

// A notice for player target (1..99), or for every player not deleted
// (target 100), in maps\notices.N or maps\daily.N. An empty sender leaves the
// sender part out.
void postNotice(RunContext& ctx, std::string_view text, int target, int colour, std::string_view sender,
                NoticeKind kind);

// A notice for one local player, 1 to the player count. Player 100 is a
// player here, not "every player" as postNotice's target 100 is.
void postPlayerNotice(RunContext& ctx, std::string_view text, int player, int colour, std::string_view sender,
                      NoticeKind kind);

// A notice for a player on another system, queued in notices.net.
void postRemoteNotice(RunContext& ctx, std::string_view text, std::string_view playerName, int colour,
                      std::string_view sender, int destination);

// A news line for fileName on system target (100: every other listed system),
// queued in notices.net; nothing when fileName holds a byte below 32.
void postRemoteNews(RunContext& ctx, std::string_view text, int target, std::string_view fileName);

// Appends text as one line to name + ".log" in the game directory.
void appendLog(RunContext& ctx, std::string_view text, std::string_view name);

// XOR with the league's key stream for key number key; its own inverse.
std::string scrambleText(std::string_view text, int key);

}  // namespace km2
