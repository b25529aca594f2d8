// The chain: TAP moves, and the shifts that pass bits from device to device.
#include "zelsim/chain.h"

namespace zelsim {

namespace {

TargetConfig WithOthers(TargetConfig config, size_t others) {
  config.otherDevices = static_cast<uint32_t>(others);
  return config;
}

}  // namespace

Chain::Chain(const TargetConfig& config, const std::vector<int>& ahead,
             const std::vector<int>& after)
    : target_(WithOthers(config, ahead.size() + after.size())) {
  for (int length : ahead) ahead_.emplace_back(length);
  for (int length : after) after_.emplace_back(length);
  Enter(TapState::kTestLogicReset);
}

void Chain::TestReset() {
  state_ = TapState::kTestLogicReset;
  Enter(state_);
}

void Chain::Enter(TapState state) {
  switch (state) {
    case TapState::kTestLogicReset:
      target_.TestLogicReset();
      break;
    case TapState::kUpdateIr:
      target_.UpdateIr();
      break;
    case TapState::kUpdateDr:
      target_.UpdateDr();
      break;
    default:
      break;
  }
}

// Each device takes the bit that its neighbour on the TDI side shows before the edge, so the
// chain is walked from the TDO end: every device still shows its old bit when it is read.
void Chain::ShiftIr(bool tdi) {
  for (size_t i = after_.size(); i-- > 0;) {
    after_[i].ShiftIr(i > 0 ? after_[i - 1].IrOut() : target_.IrOut());
  }
  target_.ShiftIr(ahead_.empty() ? tdi : ahead_.back().IrOut());
  for (size_t i = ahead_.size(); i-- > 0;) {
    ahead_[i].ShiftIr(i > 0 ? ahead_[i - 1].IrOut() : tdi);
  }
}

void Chain::ShiftDr(bool tdi) {
  for (size_t i = after_.size(); i-- > 0;) {
    after_[i].ShiftDr(i > 0 ? after_[i - 1].DrOut() : target_.DrOut());
  }
  target_.ShiftDr(ahead_.empty() ? tdi : ahead_.back().DrOut());
  for (size_t i = ahead_.size(); i-- > 0;) {
    ahead_[i].ShiftDr(i > 0 ? ahead_[i - 1].DrOut() : tdi);
  }
}

void Chain::Clock(bool tms, bool tdi) {
  ++cycles_;
  target_.Tick();
  switch (state_) {
    case TapState::kRunTestIdle:
      ++idleCycles_;
      break;
    case TapState::kCaptureIr:
      for (auto& d : ahead_) d.CaptureIr();
      target_.CaptureIr();
      for (auto& d : after_) d.CaptureIr();
      break;
    case TapState::kShiftIr:
      ShiftIr(tdi);
      break;
    case TapState::kCaptureDr:
      for (auto& d : ahead_) d.CaptureDr();
      target_.CaptureDr();
      for (auto& d : after_) d.CaptureDr();
      break;
    case TapState::kShiftDr:
      ShiftDr(tdi);
      break;
    default:
      break;
  }
  TapState next = NextState(state_, tms);
  bool entering = next != state_;
  state_ = next;
  // Test-Logic-Reset acts when it is entered; staying in it changes nothing more.
  if (entering) Enter(state_);
}

void Chain::Idle(uint64_t cycles) {
  if (state_ != TapState::kRunTestIdle && state_ != TapState::kPauseDr &&
      state_ != TapState::kPauseIr) {
    for (uint64_t i = 0; i < cycles; ++i) Clock(false, false);
    return;
  }
  cycles_ += cycles;
  if (state_ == TapState::kRunTestIdle) idleCycles_ += cycles;
  target_.Wait(cycles);
}

bool Chain::Tdo() const {
  switch (state_) {
    case TapState::kShiftIr:
      if (!after_.empty()) return after_.back().IrOut();
      return target_.IrOut();
    case TapState::kShiftDr:
      if (!after_.empty()) return after_.back().DrOut();
      return target_.DrOut();
    default:
      return false;
  }
}

}  // namespace zelsim
