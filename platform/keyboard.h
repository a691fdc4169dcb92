// The input side of the text console: one key press at a time, no Enter and
// no echo. TerminalKeyboard reads raw single keys from a terminal and one byte
// per key from a pipe or file; ScriptedKeyboard plays keys given by a test.
// Once the input has ended every read gives kEscapeKey, so a screen waiting
// for a key takes its escape path instead of hanging or spinning.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace km2 {

inline constexpr char kEscapeKey = 27;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for the next key press and returns its code page 437 character.
  virtual char readKey() = 0;
};

class TerminalKeyboard : public Keyboard {
 public:
  // Keys from fd: raw and unechoed while it is a terminal, else byte by byte.
  explicit TerminalKeyboard(int fd);
  static TerminalKeyboard standardInput();

  char readKey() override;

 private:
  int fd_;
  bool ended_ = false;
};

class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(std::string_view keys = {}) : keys_(keys) {}

  char readKey() override;
  // Keys not read yet.
  std::size_t pending() const { return keys_.size() - next_; }

 private:
  std::string keys_;
  std::size_t next_ = 0;
};

// A keyboard whose input has already ended, for runs that never ask for a key
// (benchmarks, fuzzing, tests of other commands).
Keyboard& endedKeyboard();

}  // namespace km2
