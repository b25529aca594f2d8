// The simulated JTAG chain: one TAP state shared by every device, the bypass devices ahead of
// the target (between TDI and the target) and after it (between the target and TDO), and the
// count of TCK cycles. Every device shifts every bit, as in hardware.
#pragma once

#include <cstdint>
#include <vector>

#include "zelsim/bypass_device.h"
#include "zelsim/tap.h"
#include "zelsim/zel_target.h"

namespace zelsim {

class Chain {
 public:
  // `ahead` and `after` hold IR lengths in chain order, from the TDI side towards TDO.
  Chain(const TargetConfig& config, const std::vector<int>& ahead, const std::vector<int>& after);

  // One rising edge of TCK with these TMS and TDI levels.
  void Clock(bool tms, bool tdi);
  // `cycles` rising edges with TMS and TDI low: in Run-Test/Idle or a pause state nothing moves
  // but the clocks, so they are counted at once.
  void Idle(uint64_t cycles);
  // The level on TDO between two rising edges.
  bool Tdo() const;
  // The test reset pin (TRST), which puts the TAP into Test-Logic-Reset.
  void TestReset();

  TapState State() const { return state_; }
  ZelTarget& Target() { return target_; }
  const ZelTarget& Target() const { return target_; }
  const std::vector<BypassDevice>& Ahead() const { return ahead_; }
  const std::vector<BypassDevice>& After() const { return after_; }
  uint64_t Cycles() const { return cycles_; }
  uint64_t IdleCycles() const { return idleCycles_; }

 private:
  void ShiftIr(bool tdi);
  void ShiftDr(bool tdi);
  void Enter(TapState state);

  std::vector<BypassDevice> ahead_;
  ZelTarget target_;
  std::vector<BypassDevice> after_;
  TapState state_ = TapState::kTestLogicReset;
  uint64_t cycles_ = 0;
  uint64_t idleCycles_ = 0;
};

}  // namespace zelsim
