// The simulated ZEL target: its JTAG registers, programming mode, the programming commands on
// flash, EEPROM, fuses and lock byte, the page load and page read streams, and the time that a
// write keeps it busy. Every command that a correct target would refuse is ignored and logged
// as a violation, so a replay shows where a file goes wrong.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zelsim {

// JTAG instructions of the target; every other code selects BYPASS. These and the enable key are
// the simulator's own, written from the target's description and not shared with the tool's
// constants in programmer/: a checker that took the tool's values would agree with any mistake
// in them and check nothing.
namespace instr {
inline constexpr uint8_t kIdcode = 0x1;
inline constexpr uint8_t kProgEnable = 0x4;
inline constexpr uint8_t kProgCommands = 0x5;
inline constexpr uint8_t kProgPageLoad = 0x6;
inline constexpr uint8_t kProgPageRead = 0x7;
inline constexpr uint8_t kZelReset = 0xC;
}  // namespace instr

inline constexpr uint16_t kProgEnableKey = 0xA370;
inline constexpr uint32_t kDefaultIdcode = 0x1A5A0001;

struct TargetConfig {
  std::string name;
  uint32_t flashSize = 0;   // bytes
  uint32_t eepromSize = 0;  // bytes
  uint32_t flashPageSize = 0;
  uint32_t eepromPageSize = 0;  // 0: the EEPROM has no page buffer
  int fuseBytes = 2;
  uint32_t signature = 0;
  uint32_t idcode = kDefaultIdcode;
  // Write times in milliseconds, as the device file gives them.
  uint32_t flashWaitMs = 0;
  uint32_t eraseWaitMs = 0;
  uint32_t writeWaitMs = 0;
  // Time is counted in TCK cycles at this frequency; instant makes every write finish at once.
  uint32_t tckKhz = 1000;
  bool instant = false;
  // One-bit registers of the other devices that every DR scan of a full chain also shifts.
  uint32_t otherDevices = 0;
};

enum class Violation : uint8_t {
  kOutsideProgMode,
  kWhileBusy,
  kScanLength,
  kAddressRange,
  // The session ended before the file did: the target left in programming mode, a client gone
  // without quitting, a stop by a signal.
  kUnfinished,
};
inline constexpr int kViolationKinds = 5;

// How a kind of violation is named in the report.
const char* ViolationName(Violation kind);

// Where in a played file the target was when something happened: nowhere over the port.
struct Place {
  enum Kind : uint8_t { kNone, kLine, kOffset } kind = kNone;
  uint64_t at = 0;
};

struct ViolationRecord {
  Violation kind;
  uint64_t cycle;
  std::string text;
  Place place;
};

// Counts every violation; keeps the text of the first few, so a broken file that repeats its
// fault a million times still gives a report that can be read.
class ViolationLog {
 public:
  static constexpr size_t kKept = 100;

  void Add(Violation kind, uint64_t cycle, std::string text, Place place = {});
  uint64_t Count(Violation kind) const { return counts_[static_cast<int>(kind)]; }
  uint64_t Total() const;
  const std::vector<ViolationRecord>& Kept() const { return kept_; }

 private:
  std::array<uint64_t, kViolationKinds> counts_{};
  std::vector<ViolationRecord> kept_;
};

// What the target did, for the report.
struct TargetCounts {
  uint64_t progModeEntered = 0;
  uint64_t progModeLeft = 0;
  uint64_t chipErases = 0;
  uint64_t flashPagesWritten = 0;
  uint64_t flashBytesLoaded = 0;    // bytes that reached the flash page buffer
  uint64_t eepromBytesWritten = 0;  // byte-mode writes
  uint64_t eepromPagesWritten = 0;
  uint64_t eepromPageBytesWritten = 0;  // latched bytes that page writes programmed
  uint64_t fuseWrites = 0;
  uint64_t lockWrites = 0;
};

class ZelTarget {
 public:
  explicit ZelTarget(const TargetConfig& config);

  const TargetConfig& Config() const { return config_; }

  // Memories, as preloads set them and as the replay leaves them.
  std::vector<uint8_t>& Flash() { return flash_; }
  std::vector<uint8_t>& Eeprom() { return eeprom_; }
  const std::vector<uint8_t>& Flash() const { return flash_; }
  const std::vector<uint8_t>& Eeprom() const { return eeprom_; }
  // Low, high and extended fuse byte.
  std::array<uint8_t, 3>& Fuses() { return fuses_; }
  const std::array<uint8_t, 3>& Fuses() const { return fuses_; }
  uint8_t& Lock() { return lock_; }
  uint8_t Lock() const { return lock_; }

  // TAP events, called by the chain.
  void TestLogicReset();
  void CaptureIr();
  bool IrOut() const { return ir_ & 1; }
  void ShiftIr(bool in);
  void UpdateIr();
  void CaptureDr();
  bool DrOut() const { return dr_ & 1; }
  void ShiftDr(bool in);
  void UpdateDr();
  // One rising edge of TCK: the target's only clock.
  void Tick() { ++cycle_; }
  // Time that passes without TCK (a player's sleep), in cycles of the TCK frequency setting.
  void Wait(uint64_t cycles) { cycle_ += cycles; }
  // The reset pin of the adapter, which holds the core in reset as ZEL_RESET does.
  void SetSystemReset(bool asserted) { systemReset_ = asserted; }

  uint8_t Instruction() const { return instruction_; }
  bool InProgMode() const { return progMode_; }
  bool CoreInReset() const { return resetBit_ || systemReset_; }
  bool Busy() const { return cycle_ < busyUntil_; }
  uint64_t Cycle() const { return cycle_; }
  const TargetCounts& Counts() const { return counts_; }
  const ViolationLog& Violations() const { return log_; }
  // The statement of a played file that the target is in, for the violations it finds there.
  void SetPlace(Place place) { place_ = place; }
  // A session that ended unfinished, as the report tells it; a violation like any other.
  void ReportUnfinished(const std::string& text);

 private:
  void Execute(uint16_t word);
  void Strobe(uint8_t lines, uint16_t word);
  void WriteEdge(uint8_t lines);
  void LatchEdge(uint8_t lines);
  void OutputEnable(uint8_t lines);
  void StartWrite(uint32_t ms, const char* what);
  void PageLoadByte(uint8_t value);
  uint8_t PageReadByte() const;
  uint32_t DrLength() const;
  void Report(Violation kind, const std::string& text);
  std::string BusyText() const;

  TargetConfig config_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> eeprom_;
  std::array<uint8_t, 3> fuses_{0xFF, 0xFF, 0xFF};
  uint8_t lock_ = 0xFF;

  // JTAG registers.
  uint8_t ir_ = 0;
  uint8_t instruction_ = instr::kIdcode;
  uint64_t dr_ = 0;
  uint64_t drShifts_ = 0;
  bool scanReported_ = false;

  // Core and programming interface.
  bool resetBit_ = false;
  bool systemReset_ = false;
  bool progMode_ = false;
  uint8_t operation_ = 0;
  uint16_t address_ = 0;
  uint8_t dataLow_ = 0xFF;
  uint8_t dataHigh_ = 0xFF;
  uint8_t lines_;  // the last strobe word's control lines, idle at power-up
  uint8_t output_ = 0;
  std::vector<uint8_t> flashBuffer_;
  std::vector<uint8_t> eepromBuffer_;
  bool eepromPageLatched_ = false;

  // Page load and page read streams.
  uint32_t streamPosition_ = 0;
  uint8_t streamBits_ = 0;
  uint8_t streamByte_ = 0;

  uint64_t cycle_ = 0;
  uint64_t busyUntil_ = 0;
  const char* busyWith_ = "";
  TargetCounts counts_;
  ViolationLog log_;
  Place place_;
};

}  // namespace zelsim
