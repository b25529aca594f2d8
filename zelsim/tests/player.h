// A minimal JTAG player for the unit tests: it drives a Chain the way an SVF player does, from
// Run-Test/Idle through a scan and back, reading TDO before every rising edge.
#pragma once

#include <cstdint>
#include <vector>

#include "zelsim/chain.h"

namespace zelsim::testing {

// A small device: 32 flash pages of 8 bytes, 4 EEPROM pages of 4 bytes, three fuse bytes. At
// 100 kHz a flash page takes 500 cycles, an erase 2000, any other write 900.
inline TargetConfig SmallDevice() {
  TargetConfig c;
  c.name = "small";
  c.flashSize = 256;
  c.eepromSize = 16;
  c.flashPageSize = 8;
  c.eepromPageSize = 4;
  c.fuseBytes = 3;
  c.signature = 0x5E9403;
  c.flashWaitMs = 5;
  c.eraseWaitMs = 20;
  c.writeWaitMs = 9;
  c.tckKhz = 100;
  return c;
}

class Player {
 public:
  explicit Player(Chain& chain) : chain_(chain) {}

  void Clock(bool tms, bool tdi = false) { chain_.Clock(tms, tdi); }

  // Test-Logic-Reset, then Run-Test/Idle.
  void Reset() {
    for (int i = 0; i < 5; ++i) Clock(true);
    Clock(false);
  }

  void Idle(uint64_t cycles) {
    for (uint64_t i = 0; i < cycles; ++i) Clock(false);
  }

  // One scan of at least one bit from Run-Test/Idle back to it; bits[0] is shifted first.
  // Returns the bits read.
  std::vector<bool> Scan(bool ir, const std::vector<bool>& bits) {
    Clock(true);          // Select-DR-Scan
    if (ir) Clock(true);  // Select-IR-Scan
    Clock(false);         // Capture
    Clock(false);         // Shift
    std::vector<bool> out;
    for (size_t i = 0; i < bits.size(); ++i) {
      out.push_back(chain_.Tdo());
      Clock(i + 1 == bits.size(), bits[i]);  // the last bit moves to Exit1
    }
    Clock(true);   // Update
    Clock(false);  // Run-Test/Idle
    return out;
  }

  static std::vector<bool> Bits(uint64_t value, int n) {
    std::vector<bool> bits;
    for (int i = 0; i < n; ++i) bits.push_back((value >> i) & 1);
    return bits;
  }
  static uint64_t Value(const std::vector<bool>& bits, size_t from = 0, size_t n = 64) {
    uint64_t v = 0;
    for (size_t i = 0; i < n && from + i < bits.size(); ++i) v |= uint64_t{bits[from + i]} << i;
    return v;
  }

  uint64_t Ir(uint64_t value, int n = 4) { return Value(Scan(true, Bits(value, n))); }
  uint64_t Dr(uint64_t value, int n) { return Value(Scan(false, Bits(value, n))); }

  // A 15-bit programming command; returns the output word it captured.
  uint16_t Command(uint16_t word) { return static_cast<uint16_t>(Dr(word, 15)); }

  // What the tool writes to enter programming mode and to select PROG_COMMANDS.
  void EnterProgMode() {
    Ir(0xC);
    Dr(1, 1);
    Ir(0x4);
    Dr(0xA370, 16);
    Ir(0x5);
  }

 private:
  Chain& chain_;
};

}  // namespace zelsim::testing
