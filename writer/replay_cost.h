// ReplayCost: what the replay of an output takes on the line, counted by the output's writer as
// it writes: the test clock cycles its player clocks and the time the player waits without
// clocking. PlayerClocks is the data a writer consults for the cycles a player adds to the bits it
// shifts; the line that shows a cost at a clock rate is ReplayLine's.
#pragma once

#include <cstdint>
#include <string>

namespace vudezo {

struct ReplayCost {
  uint64_t cycles = 0;
  uint64_t waitMicroseconds = 0;  // slept without clocking
  // Waits that the player clocks as TCK, stated in time (XSVF's XWAIT of a file written with
  // -wc): as many cycles as the replay's rate gives them.
  uint64_t clockedMicroseconds = 0;
};

// The cycles of `cost` at `khz`: its own and its clocked waits', the latter rounded up.
uint64_t ReplayCycles(const ReplayCost& cost, int32_t khz);

// What a player clocks besides the bits of its scans and the cycles of its waits in cycles, for
// a file whose scans start and end in Run-Test/Idle.
struct PlayerClocks {
  uint64_t start;       // before the file: its examination of the chain, and once more for each
                        // instruction bit of the chain
  uint64_t irScan;      // an instruction scan from Run-Test/Idle back to it
  uint64_t drScan;      // a data scan likewise
  uint64_t reset;       // a move to Test-Logic-Reset
  uint64_t idle;        // a move to Run-Test/Idle from Test-Logic-Reset
  uint64_t idleToIdle;  // a move to Run-Test/Idle from there
  uint64_t sleep;       // a wait in time, which it sleeps
};

// "Replay of <file> at <kHz> kHz: ..." without a line break; the cycles those of ReplayCycles. The
// seconds are rounded to the millisecond, the total from the exact sum, so it may differ from the
// sum of the shown parts by a millisecond.
std::string ReplayLine(const std::string& file, int32_t khz, const ReplayCost& cost);

}  // namespace vudezo
