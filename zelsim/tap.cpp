// The TAP state table.
#include "zelsim/tap.h"

namespace zelsim {

// The next state depends only on the current one and TMS; nothing is stored here, so the caller
// must keep the result between rising edges. The DR and IR branches have the same shape, and they
// part at the two select states.
TapState NextState(TapState state, bool tms) {
  using S = TapState;
  switch (state) {
    case S::kTestLogicReset:
      return tms ? S::kTestLogicReset : S::kRunTestIdle;
    case S::kRunTestIdle:
      return tms ? S::kSelectDrScan : S::kRunTestIdle;
    case S::kSelectDrScan:
      return tms ? S::kSelectIrScan : S::kCaptureDr;
    case S::kCaptureDr:
      return tms ? S::kExit1Dr : S::kShiftDr;
    case S::kShiftDr:
      return tms ? S::kExit1Dr : S::kShiftDr;
    case S::kExit1Dr:
      return tms ? S::kUpdateDr : S::kPauseDr;
    case S::kPauseDr:
      return tms ? S::kExit2Dr : S::kPauseDr;
    case S::kExit2Dr:
      return tms ? S::kUpdateDr : S::kShiftDr;
    case S::kUpdateDr:
      return tms ? S::kSelectDrScan : S::kRunTestIdle;
    case S::kSelectIrScan:
      // This exit bounds a reset at five edges with TMS high: kShiftDr goes through kExit1Dr,
      // kUpdateDr, kSelectDrScan and kSelectIrScan to reset.
      return tms ? S::kTestLogicReset : S::kCaptureIr;
    case S::kCaptureIr:
      return tms ? S::kExit1Ir : S::kShiftIr;
    case S::kShiftIr:
      return tms ? S::kExit1Ir : S::kShiftIr;
    case S::kExit1Ir:
      return tms ? S::kUpdateIr : S::kPauseIr;
    case S::kPauseIr:
      return tms ? S::kExit2Ir : S::kPauseIr;
    case S::kExit2Ir:
      return tms ? S::kUpdateIr : S::kShiftIr;
    case S::kUpdateIr:
      return tms ? S::kSelectDrScan : S::kRunTestIdle;
  }
  return S::kTestLogicReset;
}

const char* StateName(TapState state) {
  // Indexed by enumerator value, so the order must follow TapState: kShiftDr is 4 and gives
  // "DRSHIFT".
  static const char* const kNames[] = {
      "RESET",    "IDLE",     "DRSELECT",  "DRCAPTURE", "DRSHIFT", "DREXIT1", "DRPAUSE", "DREXIT2",
      "DRUPDATE", "IRSELECT", "IRCAPTURE", "IRSHIFT",   "IREXIT1", "IRPAUSE", "IREXIT2", "IRUPDATE",
  };
  return kNames[static_cast<int>(state)];
}

}  // namespace zelsim
