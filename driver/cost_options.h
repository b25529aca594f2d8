// The options of a file's cost on the line: -k (keep erased), which leaves out of a run with a
// chip erase what the erase has written already, and -r<kHz>, which shows after the run what the
// replay of each file written takes at that test clock.
#pragma once

#include <cstdint>
#include <ostream>

namespace vudezo {

class Writer;

struct CostOptions {
  bool keepErased = false;  // -k
  int32_t replayKhz = 0;    // -r<kHz>; 0 when not given
};

// Takes -k or -r<kHz> (`arg` from its '-' on) into `cost`: null, or the message that refuses it.
const char* ParseCostOption(const char* arg, CostOptions& cost);

// The check once every option is read: false, with the message printed, when `operations` (the
// Device operation bits) do not allow the options.
bool CheckCostOptions(const CostOptions& cost, uint32_t operations, std::ostream& console);

// After a run that succeeded, with -r: one line for each output given (a null name is an output
// the run does not write), with the cost its writer counted.
void ShowReplayCosts(const CostOptions& cost, const char* svfName, const Writer& svf,
                     const char* xsvfName, const Writer& xsvf, std::ostream& console);

}  // namespace vudezo
