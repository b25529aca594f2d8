// The IEEE 1149.1 TAP controller: its sixteen states and the move that TMS makes on a rising
// edge of TCK. It knows nothing of registers; the chain acts on the states it reports.
#pragma once

#include <cstdint>

namespace zelsim {

enum class TapState : uint8_t {
  kTestLogicReset,
  kRunTestIdle,
  kSelectDrScan,
  kCaptureDr,
  kShiftDr,
  kExit1Dr,
  kPauseDr,
  kExit2Dr,
  kUpdateDr,
  kSelectIrScan,
  kCaptureIr,
  kShiftIr,
  kExit1Ir,
  kPauseIr,
  kExit2Ir,
  kUpdateIr,
};

// The state that follows `state` on a rising edge of TCK with the given TMS.
TapState NextState(TapState state, bool tms);

// The state's name as SVF spells it where it has one ("IDLE", "DRSHIFT", ...).
const char* StateName(TapState state);

}  // namespace zelsim
