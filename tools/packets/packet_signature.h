// The league's packet signature: a 15-bit shift register over every byte of
// a packet file but the last two, which hold it high byte first.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/coding.h"
#include "tools/core/run_context.h"

namespace km2 {

std::uint16_t signatureOf(ConstBytes bytes);

// The signature of the whole file, with its progress display.
std::uint16_t fileSignature(RunContext& ctx, std::string_view fileDosPath);

// Whether the last two bytes of the file hold the signature of the rest.
bool signatureMatches(RunContext& ctx, std::string_view fileDosPath);
// The same for a packet read into memory.
bool signatureMatches(ConstBytes packet);
// The signature that the last two bytes of a packet hold.
std::uint16_t storedSignature(ConstBytes lastTwo);

// A packet file being built, held open by its writer: from here on every
// piece written to it is fed to the signature as it is written, and every
// piece copied into it read back from the file while it is still in the
// cache, so that signing takes no second pass. Small writes are gathered,
// so that a small packet and its signature reach the file in one write.
void signWhileWriting(File& packet);
// The signature of such a packet as it stands, with the display of
// fileSignature under the name the packet will have.
std::uint16_t writtenPacketSignature(RunContext& ctx, File& packet, std::string_view shownName);

}  // namespace km2
