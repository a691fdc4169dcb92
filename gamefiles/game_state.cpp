#include "gamefiles/game_state.h"

#include "platform/text_input.h"
#include "platform/text_util.h"

namespace km2 {

GameState decodeGameState(std::string_view text) {
  TextInput in(text);
  GameState s;
  // Lines 1 to 7 are one input statement; a comma may separate items too.
  s.playerCount = roundTo16(in.readNumber());
  in.readText();  // line 2: the game's, not kept
  s.line3 = roundTo16(in.readNumber());
  s.attackCount = roundTo16(in.readNumber());
  in.readNumber();  // line 5: the game's, written back as 0
  s.line6 = in.readText();
  s.assassinCount = roundTo16(in.readNumber());
  for (auto& v : s.lines8to14) v = roundTo16(in.readNumber());
  s.line15 = roundTo16(in.readNumber());
  // Line 16 came later; files without it (or with only blank lines after line 15) read 0.
  s.blackCloud = in.onlyBlanksLeft() ? 0 : roundTo16(in.readNumber());
  return s;
}

std::string encodeGameState(const GameState& s) {
  std::string out;
  auto number = [&out](long long v) { out += signedText(v) + " \r\n"; };
  number(s.playerCount);
  out += "\r\n";
  number(s.line3);
  number(s.attackCount);
  number(0);
  out += s.line6 + "\r\n";
  number(s.assassinCount);
  for (auto v : s.lines8to14) number(v);
  number(s.line15);
  number(s.blackCloud);
  return out;
}

GameState readGameState(FileSystem& fs, std::string_view dosPath) {
  return decodeGameState(fs.readWholeFile(dosPath, Share::DenyNone));
}

void writeGameState(FileSystem& fs, std::string_view dosPath, const GameState& state) {
  fs.replaceFile(dosPath, encodeGameState(state), Share::Exclusive);
}

}  // namespace km2
