// The player's moves on the chain.
#include "zelsim/tap_driver.h"

#include <array>

namespace zelsim {

namespace {

constexpr int kStates = 16;
// Five edges with TMS high reach Test-Logic-Reset from wherever the TAP stands. MoveTo uses the
// same count for its table paths, so changing it changes both.
constexpr int kResetCycles = 7;

// The TMS level of each step on the shortest path from one state to another, by a search
// from every state once.
struct Paths {
  std::array<std::array<uint8_t, kStates>, kStates> length{};
  // A search over sixteen states gives paths of at most fifteen steps, so sixteen bits hold one.
  // Run-Test/Idle to Shift-DR is TMS 1, 0, 0: length 3, tms 0x1.
  std::array<std::array<uint16_t, kStates>, kStates> tms{};  // bit k: TMS of step k
  Paths() {
    for (int from = 0; from < kStates; ++from) {
      std::array<bool, kStates> seen{};
      std::array<int, kStates> queue{};
      int head = 0, tail = 0;
      queue[tail++] = from;
      seen[from] = true;
      while (head < tail) {
        int at = queue[head++];
        for (int level = 0; level < 2; ++level) {
          int next = static_cast<int>(NextState(static_cast<TapState>(at), level != 0));
          // Breadth first, so the first arrival at a state is by a shortest path and a later one
          // must not overwrite it.
          if (seen[next]) continue;
          seen[next] = true;
          length[from][next] = static_cast<uint8_t>(length[from][at] + 1);
          tms[from][next] = static_cast<uint16_t>(tms[from][at] | (level << length[from][at]));
          queue[tail++] = next;
        }
      }
    }
  }
};

const Paths& ShortestPaths() {
  static const Paths paths;
  return paths;
}

}  // namespace

bool StableState(TapState state) {
  return state == TapState::kTestLogicReset || state == TapState::kRunTestIdle ||
         state == TapState::kPauseDr || state == TapState::kPauseIr;
}

bool TapDriver::Clock(bool tms, bool tdi) {
  bool tdo = chain_.Tdo();
  chain_.Clock(tms, tdi);
  return tdo;
}

void TapDriver::MoveTo(TapState to) {
  using S = TapState;
  if (State() != S::kTestLogicReset || to == S::kTestLogicReset) {
    StateTo(to);
    return;
  }
  // OpenOCD's paths out of Test-Logic-Reset, TMS of the first step first.
  struct FromReset {
    TapState to;
    uint8_t tms;
  };
  // Bit 0 goes first: 0x17 is TMS 1, 1, 1, 0, 1, 0, 0, three edges that stay in reset, then
  // Run-Test/Idle, Select-DR, Capture-DR and Shift-DR.
  static constexpr FromReset kPaths[] = {
      {S::kRunTestIdle, 0x00}, {S::kShiftDr, 0x17}, {S::kPauseDr, 0x0A},
      {S::kShiftIr, 0x1B},     {S::kPauseIr, 0x16},
  };
  for (const FromReset& p : kPaths) {
    if (p.to != to) continue;
    for (int k = 0; k < kResetCycles; ++k) Clock((p.tms >> k) & 1);
    return;
  }
  StateTo(to);
}

void TapDriver::StateTo(TapState to, bool loop) {
  if (to == TapState::kTestLogicReset) {
    for (int i = 0; i < kResetCycles; ++i) Clock(true);
    return;
  }
  const TapState from = State();
  if (from == to) {
    // An edge with TMS low keeps Run-Test/Idle and the Pause states where they are.
    if (loop) Clock(false);
    return;
  }
  const Paths& p = ShortestPaths();
  const int f = static_cast<int>(from), t = static_cast<int>(to);
  for (int k = 0; k < p.length[f][t]; ++k) Clock((p.tms[f][t] >> k) & 1);
}

bool TapDriver::Step(TapState to) {
  if (NextState(State(), false) == to) {
    Clock(false);
  } else if (NextState(State(), true) == to) {
    Clock(true);
  } else {
    return false;
  }
  return true;
}

void TapDriver::Idle(uint64_t cycles) {
  chain_.Idle(cycles);
}

void TapDriver::Scan(bool ir, uint64_t length, const Bits& tdi, Bits* tdo, TapState end) {
  // An empty scan makes no move at all, not even to `end`, and leaves `tdo` as it was.
  if (length == 0) return;
  const TapState shift = ir ? TapState::kShiftIr : TapState::kShiftDr;
  MoveTo(shift);
  if (tdo != nullptr) tdo->assign((length + 7) / 8, 0);
  for (uint64_t i = 0; i < length; ++i) {
    bool out = Clock(i + 1 == length, BitAt(tdi, i));
    if (tdo != nullptr && out) SetBit(*tdo, i, true);
  }
  // In Exit1 now: the first step of the path from Shift is behind us.
  if (end == TapState::kTestLogicReset) {
    // Counts from 1 because the edge of the last bit already had TMS high: six more make the
    // seven.
    for (int i = 1; i < kResetCycles; ++i) Clock(true);
    return;
  }
  StateTo(end);
}

}  // namespace zelsim
