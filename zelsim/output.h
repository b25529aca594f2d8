// What zelsim leaves behind after a session: the memories as Intel HEX, the fuse and lock
// bytes, and the report of what the target saw.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "zelsim/chain.h"
#include "zelsim/remote_bitbang.h"

namespace zelsim {

// The whole memory from address 0, 16 bytes a record, with extended linear address records
// (type 04) where it passes 64 KiB.
void WriteIntelHex(std::ostream& out, const std::vector<uint8_t>& memory);

// "low 0xNN", "high 0xNN", "extended 0xNN" (3-byte devices only) and "lock 0xNN".
void WriteFuses(std::ostream& out, const ZelTarget& target);

// How the session ended, as the report tells it.
struct SessionEnd {
  bool quit = false;         // the client sent 'Q'
  bool interrupted = false;  // zelsim was stopped by a signal
  uint64_t turnedAway = 0;   // other clients that connected while this one was served
};

// The parts of a report that a session over the port and a play share: the device, chain and
// timing; the cycles and what the target did; the violations.
void WriteSetup(std::ostream& out, const Chain& chain);
void WriteCounts(std::ostream& out, const Chain& chain);
void WriteViolations(std::ostream& out, const ZelTarget& target);

void WriteReport(std::ostream& out, const Chain& chain, const RemoteBitbang& protocol,
                 const SessionEnd& end);

// One line for the console: how the session ended, cycles and violations.
std::string Summary(const Chain& chain, const SessionEnd& end);

}  // namespace zelsim
