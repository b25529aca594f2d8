// What one played file did, as the readers of SVF and XSVF count it and the report tells it.
#pragma once

#include <cstdint>
#include <string>

namespace zelsim {

struct FileResult {
  std::string name;
  bool xsvf = false;
  uint64_t statements = 0;  // SVF statements or XSVF commands played
  uint64_t cycles = 0;      // TCK cycles clocked
  uint64_t waitCycles = 0;  // of those, cycles of waits in clock cycles
  double waitSeconds = 0;   // waits in time, which clock nothing
  uint64_t timedWaits = 0;  // statements that waited in time (RUNTEST ... SEC, XWAIT)
  uint64_t scanWaits = 0;   // XRUNTEST waits after scans and between attempts
  uint64_t compares = 0;
  uint64_t passed = 0;
  // The first TDO mismatch, which ends the play: its SVF line or XSVF byte offset, the length
  // of the compared scan and its bits read, expected and compared (SVF hexadecimal).
  bool mismatch = false;
  uint64_t mismatches = 0;  // OpenOCD's svf plays on after the first: all of them
  uint64_t at = 0;
  uint64_t atEnd = 0;  // the SVF line the statement ends on, which OpenOCD names
  uint64_t bits = 0;
  std::string read, expected, mask;
  // SVF statements that OpenOCD 0.12's svf command does not play (any after the first of a line,
  // a last line without a line break), and the line of the first: left out of the play when
  // it plays as OpenOCD does, else only counted.
  uint64_t openocdLeavesOut = 0;
  uint64_t firstLeftOut = 0;
  // A file that cannot be played: where and why, for exit status 2.
  std::string error;
};

// Scan data in SVF's hexadecimal, most significant digit first, of `bits` bits.
std::string HexOfBits(const uint8_t* bytes, uint64_t bits);

}  // namespace zelsim
