// libFuzzer target: arbitrary bytes as a received packet for this system.
// Besides the sanitizers, a run fails when the dispatcher throws (a packet
// must never stop the program) or leaves a file that no section may write.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tests/fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  km2::fuzzing::FuzzGame game;
  try {
    game.dispatch({reinterpret_cast<const char*>(data), size});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dispatchPacket threw: %s\n", e.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "dispatchPacket ended the run\n");
    std::abort();
  }
  for (const std::string& file : game.unexpectedFiles()) {
    std::fprintf(stderr, "unexpected file written: %s\n", file.c_str());
    std::abort();
  }
  return 0;
}
