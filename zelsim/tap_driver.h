// What a JTAG player does to the chain, cycle by cycle: moves between TAP states by the shortest
// TMS path, scans from a stable state back to one, and clocks waits. The readers of SVF and
// XSVF play through it, so that the chain sees every edge a player's adapter would send.
#pragma once

#include <cstdint>
#include <vector>

#include "zelsim/chain.h"

namespace zelsim {

// Scan data, least significant bit first: bit i of a vector is bit i % 8 of byte i / 8, and
// bit 0 is shifted first.
using Bits = std::vector<uint8_t>;

inline bool BitAt(const Bits& bits, uint64_t i) {
  return (bits[i / 8] >> (i % 8)) & 1;
}
inline void SetBit(Bits& bits, uint64_t i, bool value) {
  if (value) {
    bits[i / 8] = static_cast<uint8_t>(bits[i / 8] | (1u << (i % 8)));
  } else {
    bits[i / 8] = static_cast<uint8_t>(bits[i / 8] & ~(1u << (i % 8)));
  }
}

class TapDriver {
 public:
  explicit TapDriver(Chain& chain) : chain_(chain) {}

  Chain& GetChain() { return chain_; }
  TapState State() const { return chain_.State(); }

  // One rising edge; TDO as it stood before it.
  bool Clock(bool tms, bool tdi = false);
  // To `to` as OpenOCD's adapter moves before a scan or a wait: along the shortest path, but in
  // seven cycles from Test-Logic-Reset (its table keeps seven-step paths there), and to
  // Test-Logic-Reset in seven cycles with TMS high from wherever the TAP stands.
  void MoveTo(TapState to);
  // To `to` as a STATE statement moves: along the shortest path, and to Test-Logic-Reset as
  // above. A stable state moves to itself in one cycle when `loop` is set (SVF's STATE does),
  // else not at all (XSVF's XSTATE).
  void StateTo(TapState to, bool loop = false);
  // One step to a neighbouring state; false when `to` is not one.
  bool Step(TapState to);
  // `cycles` edges with TMS low in the state the TAP stands in.
  void Idle(uint64_t cycles);
  // A scan of `length` bits of `tdi` from the state the TAP stands in through Shift-IR or
  // Shift-DR, the last bit leaving it for Exit1; then to `end`, skipping the first step as
  // OpenOCD does. `tdo`, when given, receives the bits read.
  void Scan(bool ir, uint64_t length, const Bits& tdi, Bits* tdo, TapState end);

  // A play that clocks more than `cycles` in all is ended by its reader (a fuzzer's bound on
  // time); none by default.
  void SetLimit(uint64_t cycles) { limit_ = cycles; }
  bool OverLimit() const { return chain_.Cycles() > limit_; }
  uint64_t Limit() const { return limit_; }

 private:
  Chain& chain_;
  uint64_t limit_ = UINT64_MAX;
};

// Whether a play may rest in `state`: Test-Logic-Reset, Run-Test/Idle, Pause-DR or Pause-IR.
bool StableState(TapState state);

}  // namespace zelsim
