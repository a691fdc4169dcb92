// The league's packet signature: a 15-bit shift register over every byte of
// a packet file but the last two, which hold it high byte first.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/coding.h"
#include "tools/core/run_context.h"

namespace km2 {

std::uint16_t signatureOf(ConstBytes bytes);

// Mode 0: the signature of the whole file, with its progress display, which
// names the file as shownName when one is given (a packet being built is
// shown under the name it will have).
// Mode 1: 1 when the last two bytes hold the signature of the rest, else 0.
int packetSignature(RunContext& ctx, std::string_view fileDosPath, int mode, std::string_view shownName = {});

// A packet file being built, held open by its writer: from here on every
// piece written to it is read back from the file and fed to the signature
// while it is still in the cache, so that signing takes no second pass.
void signWhileWriting(File& packet);
// Mode 0 for such a packet: the signature of the whole file as it stands,
// with the same display.
int writtenPacketSignature(RunContext& ctx, File& packet, std::string_view shownName);

}  // namespace km2
