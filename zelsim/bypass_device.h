// A device of the chain other than the target: an instruction register of its own length and a
// one-bit BYPASS register for every instruction. It has no IDCODE, so a player that examines the
// chain after reset reads a 0 for it.
#pragma once

#include <cstdint>

namespace zelsim {

class BypassDevice {
 public:
  // Lengths from 2 to 32 bits; the caller checks the range.
  explicit BypassDevice(int irLength) : irLength_(irLength) {}

  int IrLength() const { return irLength_; }

  // IEEE 1149.1 asks for 01 in the two bits next to TDO; the others capture 0.
  void CaptureIr() { ir_ = 0x1; }
  bool IrOut() const { return ir_ & 1; }
  void ShiftIr(bool in) { ir_ = (ir_ >> 1) | (uint64_t{in} << (irLength_ - 1)); }

  void CaptureDr() { bypass_ = false; }
  bool DrOut() const { return bypass_; }
  void ShiftDr(bool in) { bypass_ = in; }

 private:
  int irLength_;
  uint64_t ir_ = 0;
  bool bypass_ = false;
};

}  // namespace zelsim
