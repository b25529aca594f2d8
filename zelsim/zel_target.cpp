// The ZEL target model: registers, programming commands, streams and busy time.
#include "zelsim/zel_target.h"

#include <algorithm>

#include "io/messages.h"
#include "zelsim/messages.h"

namespace zelsim {

namespace {

// Command parts that load a register of the programming interface; every other part is a
// strobe word whose bits are control lines.
constexpr uint8_t kSelectOperation = 0x23;
// A command word carries its part in bits 8 to 14 and its data in the low byte, so 0x0712 loads
// 0x12 as the address high byte.
constexpr uint8_t kLoadAddressHigh = 0x07;
constexpr uint8_t kLoadAddressLow = 0x03;
constexpr uint8_t kLoadDataLow = 0x13;
constexpr uint8_t kLoadDataHigh = 0x17;

// Control lines of a strobe word.
constexpr uint8_t kPageLatch = 0x40;
constexpr uint8_t kByteSelect2 = 0x08;
constexpr uint8_t kByteSelect1 = 0x04;
constexpr uint8_t kWriteLow = 0x02;   // active low
constexpr uint8_t kOutputLow = 0x01;  // active low
// Lines at rest: no latch, write and output enable inactive.
constexpr uint8_t kIdleLines = 0x33;

// Operations selected by kSelectOperation.
namespace opsel {
constexpr uint8_t kChipErase = 0x80;
constexpr uint8_t kWriteFuses = 0x40;
constexpr uint8_t kWriteLock = 0x20;
constexpr uint8_t kWriteFlash = 0x10;
constexpr uint8_t kWriteEeprom = 0x11;
constexpr uint8_t kReadSignature = 0x08;
constexpr uint8_t kReadFuses = 0x04;
constexpr uint8_t kReadFlash = 0x02;
constexpr uint8_t kReadEeprom = 0x03;
}  // namespace opsel

// The flag sits above the output byte, which fills bits 0 to 7 of the captured register.
constexpr uint16_t kReadyFlag = 1 << 9;

constexpr uint8_t kFuseLow = 0;
constexpr uint8_t kFuseHigh = 1;
constexpr uint8_t kFuseExtended = 2;

const char* InstructionName(uint8_t code) {
  switch (code) {
    case instr::kIdcode:
      return "IDCODE";
    case instr::kProgEnable:
      return "PROG_ENABLE";
    case instr::kProgCommands:
      return "PROG_COMMANDS";
    case instr::kProgPageLoad:
      return "PROG_PAGELOAD";
    case instr::kProgPageRead:
      return "PROG_PAGEREAD";
    case instr::kZelReset:
      return "ZEL_RESET";
    default:
      return "BYPASS";
  }
}

// Execute calls this only for the five load parts, so the default can stand for the data high
// byte.
const char* LoadName(uint8_t part) {
  switch (part) {
    case kSelectOperation:
      return "operation select";
    case kLoadAddressHigh:
      return "load address high byte";
    case kLoadAddressLow:
      return "load address low byte";
    case kLoadDataLow:
      return "load data low byte";
    default:
      return "load data high byte";
  }
}

}  // namespace

const char* ViolationName(Violation kind) {
  switch (kind) {
    case Violation::kOutsideProgMode:
      return "command outside programming mode";
    case Violation::kWhileBusy:
      return "command while busy";
    case Violation::kScanLength:
      return "scan of the wrong length";
    case Violation::kAddressRange:
      return "address beyond the memory";
    case Violation::kUnfinished:
      return "unfinished session";
  }
  // Each enumerator returns above, so only a value outside the enum gets here.
  return "";
}

// The counter rises even when the text is dropped: after 150 violations of one kind, Count gives
// 150 and Kept holds 100. The kind is the array index, so a new enumerator needs a larger
// kViolationKinds.
void ViolationLog::Add(Violation kind, uint64_t cycle, std::string text, Place place) {
  ++counts_[static_cast<int>(kind)];
  if (kept_.size() < kKept) kept_.push_back({kind, cycle, std::move(text), place});
}

uint64_t ViolationLog::Total() const {
  uint64_t total = 0;
  for (uint64_t n : counts_) total += n;
  return total;
}

// Both memories start erased. A zero EEPROM page size leaves that buffer empty, which makes
// LatchEdge ignore EEPROM latches and keeps every EEPROM write in byte mode.
ZelTarget::ZelTarget(const TargetConfig& config)
    : config_(config),
      flash_(config.flashSize, 0xFF),
      eeprom_(config.eepromSize, 0xFF),
      lines_(kIdleLines),
      flashBuffer_(config.flashPageSize, 0xFF),
      eepromBuffer_(config.eepromPageSize, 0xFF) {}

void ZelTarget::ReportUnfinished(const std::string& text) {
  Report(Violation::kUnfinished, text);
}

void ZelTarget::Report(Violation kind, const std::string& text) {
  log_.Add(kind, cycle_, text, place_);
}

// Call only while Busy() holds: the subtraction is unsigned and would wrap once the write is over.
std::string ZelTarget::BusyText() const {
  return vudezo::Format(msg::kBusyWith, busyWith_,
                        static_cast<unsigned long long>(busyUntil_ - cycle_));
}

// Only the selected instruction changes. Programming mode, the reset bit, a running write and the
// loaded registers survive a TAP reset.
void ZelTarget::TestLogicReset() {
  instruction_ = instr::kIdcode;
}

void ZelTarget::CaptureIr() {
  ir_ = 0x1;
}

// The register is four bits wide and fills from the top, low bit first. Shifting in 0, 1, 1, 0
// after the captured 0001 gives 0000, 1000, 1100 and 0110, which is PROG_PAGELOAD. A longer scan
// keeps its last four bits.
void ZelTarget::ShiftIr(bool in) {
  ir_ = static_cast<uint8_t>((ir_ >> 1) | (in << 3));
}

void ZelTarget::UpdateIr() {
  instruction_ = ir_ & 0xF;
  if (instruction_ == instr::kProgPageLoad || instruction_ == instr::kProgPageRead) {
    // The address counts 16-bit words and the stream counts bytes. The position is set only here,
    // so successive DR scans continue the stream, and a newly loaded address takes effect when a
    // stream instruction is selected again.
    streamPosition_ = 2u * address_;
    streamBits_ = 0;
    streamByte_ = 0;
  }
}

uint32_t ZelTarget::DrLength() const {
  switch (instruction_) {
    case instr::kIdcode:
      return 32;
    case instr::kZelReset:
      return 1;
    case instr::kProgEnable:
      return 16;
    case instr::kProgCommands:
      return 15;
    case instr::kProgPageLoad:
    case instr::kProgPageRead:
      return 8;
    default:
      return 1;
  }
}

uint8_t ZelTarget::PageReadByte() const {
  // Reading past the end gives erased bytes and logs no violation.
  return streamPosition_ < flash_.size() ? flash_[streamPosition_] : 0xFF;
}

void ZelTarget::CaptureDr() {
  drShifts_ = 0;
  // One scan can shift thousands of bits, so this flag limits the stream reports to one per scan.
  scanReported_ = false;
  switch (instruction_) {
    case instr::kIdcode:
      dr_ = config_.idcode;
      break;
    case instr::kZelReset:
      dr_ = resetBit_;
      break;
    case instr::kProgCommands:
      // With 0x5A in output_, a ready target captures 0x25A and a busy one 0x05A. Outside
      // programming mode the value is 0, so a poll there sees no ready flag.
      dr_ = progMode_ ? (Busy() ? 0 : kReadyFlag) | output_ : 0;
      break;
    case instr::kProgPageRead:
      if (!progMode_) {
        Report(Violation::kOutsideProgMode,
               vudezo::Format(msg::kStreamOutside, InstructionName(instruction_)));
        scanReported_ = true;
        dr_ = 0;
      } else {
        dr_ = PageReadByte();
      }
      break;
    default:
      dr_ = 0;
      break;
  }
}

void ZelTarget::ShiftDr(bool in) {
  ++drShifts_;
  switch (instruction_) {
    case instr::kProgPageLoad:
      dr_ = (dr_ >> 1) | (uint64_t{in} << 7);
      if (!progMode_) {
        if (!scanReported_) {
          Report(Violation::kOutsideProgMode,
                 vudezo::Format(msg::kStreamOutside, InstructionName(instruction_)));
          scanReported_ = true;
        }
        return;
      }
      // Bits are gathered low bit first. The count is cleared on an instruction update and not on
      // capture, so a byte may be split over two scans.
      streamByte_ = static_cast<uint8_t>(streamByte_ | (in << streamBits_));
      if (++streamBits_ == 8) {
        PageLoadByte(streamByte_);
        streamBits_ = 0;
        streamByte_ = 0;
      }
      break;
    case instr::kProgPageRead:
      dr_ = (dr_ >> 1) | (uint64_t{in} << 7);
      // Each group of eight bits reloads the register with the byte at the stream position,
      // which then moves on: a long scan shifts out the first byte twice.
      if (progMode_ && drShifts_ % 8 == 0) {
        // From position 0, one long scan gives bytes 0, 0, 1, and so on. Separate 8-bit scans give
        // 0, 1, 2 without the repeat, since each capture reads the position that the previous
        // eighth shift advanced.
        dr_ = PageReadByte();
        ++streamPosition_;
      }
      break;
    default: {
      uint32_t length = DrLength();
      // New bits enter at the register's top bit, so when a scan is longer than the register, its
      // last bits are the ones that remain.
      dr_ = (dr_ >> 1) | (uint64_t{in} << (length - 1));
      break;
    }
  }
}

void ZelTarget::PageLoadByte(uint8_t value) {
  if (Busy()) {
    if (!scanReported_) {
      Report(Violation::kWhileBusy, vudezo::Format(msg::kPageDataBusy, BusyText().c_str()));
      scanReported_ = true;
    }
  } else if (!flashBuffer_.empty()) {
    // The position wraps within the page: with a 128-byte page, position 130 fills buffer byte 2.
    flashBuffer_[streamPosition_ % flashBuffer_.size()] = value;
    ++counts_.flashBytesLoaded;
  }
  // The position moves even when a busy target drops the byte, so later bytes still land at their
  // own places.
  ++streamPosition_;
}

void ZelTarget::UpdateDr() {
  // The stream instructions do their work while shifting, and IDCODE and BYPASS store nothing, so
  // their scans may have any length.
  if (instruction_ != instr::kZelReset && instruction_ != instr::kProgEnable &&
      instruction_ != instr::kProgCommands) {
    return;
  }
  // With two other devices, a PROG_COMMANDS scan must shift 15 + 2 = 17 bits. Any other length,
  // even zero, is logged and changes nothing.
  uint64_t expected = DrLength() + config_.otherDevices;
  if (drShifts_ != expected) {
    Report(
        Violation::kScanLength,
        vudezo::Format(msg::kScanLength, static_cast<unsigned long long>(drShifts_),
                       InstructionName(instruction_), static_cast<unsigned long long>(expected)));
    return;
  }
  switch (instruction_) {
    case instr::kZelReset:
      resetBit_ = dr_ & 1;
      break;
    case instr::kProgEnable: {
      auto value = static_cast<uint16_t>(dr_ & 0xFFFF);
      // Entering needs both the key and a core in reset, while any other value leaves the mode
      // whatever the reset state. Repeating the key inside the mode counts nothing.
      if (value == kProgEnableKey && CoreInReset()) {
        // The control lines stay as the last strobe word left them: an edge is taken only
        // against that word, in programming mode or out of it.
        if (!progMode_) {
          progMode_ = true;
          ++counts_.progModeEntered;
        }
      } else if (value != kProgEnableKey && progMode_) {
        progMode_ = false;
        ++counts_.progModeLeft;
      }
      break;
    }
    default:
      Execute(static_cast<uint16_t>(dr_ & 0x7FFF));
      break;
  }
}

void ZelTarget::Execute(uint16_t word) {
  auto part = static_cast<uint8_t>(word >> 8);
  auto data = static_cast<uint8_t>(word & 0xFF);
  if (!progMode_) {
    Report(Violation::kOutsideProgMode, vudezo::Format(msg::kCommandOutside, word));
    return;
  }
  switch (part) {
    case kSelectOperation:
    case kLoadAddressHigh:
    case kLoadAddressLow:
    case kLoadDataLow:
    case kLoadDataHigh:
      // Loads are refused while busy, but strobe words are not refused as a whole: Strobe checks
      // only their write and latch edges, so a strobe word can still be sent to poll the ready
      // flag.
      if (Busy()) {
        Report(Violation::kWhileBusy,
               vudezo::Format(msg::kCommandBusy, word, LoadName(part), BusyText().c_str()));
        return;
      }
      if (part == kSelectOperation) operation_ = data;
      // Each load replaces one byte and keeps the other: with address 0x0012, the word 0x0701
      // gives 0x0112.
      if (part == kLoadAddressHigh) address_ = static_cast<uint16_t>((address_ & 0xFF) | data << 8);
      if (part == kLoadAddressLow) address_ = static_cast<uint16_t>((address_ & 0xFF00) | data);
      if (part == kLoadDataLow) dataLow_ = data;
      if (part == kLoadDataHigh) dataHigh_ = data;
      break;
    default:
      Strobe(part, word);
      break;
  }
}

void ZelTarget::Strobe(uint8_t lines, uint16_t word) {
  uint8_t previous = lines_;
  // The lines are stored before the busy check, so a refused edge is used up. The line must go
  // back to rest before it can make another edge.
  lines_ = lines;
  // A write is a falling edge: lines going from 0x33 to 0x31 start one, and repeating 0x31 does
  // not.
  bool write = (previous & kWriteLow) && !(lines & kWriteLow);
  bool latch = !(previous & kPageLatch) && (lines & kPageLatch);
  if ((write || latch) && Busy()) {
    Report(Violation::kWhileBusy,
           vudezo::Format(msg::kCommandBusy, word, write ? "write edge" : "latch edge",
                          BusyText().c_str()));
  } else {
    // The latch comes first, so a word with both edges writes a page that includes the data just
    // latched.
    if (latch) LatchEdge(lines);
    if (write) WriteEdge(lines);
  }
  // Output enable acts on its level, with no edge needed. A scan captures before it updates, so
  // the byte read here comes out in the next PROG_COMMANDS scan.
  if (!(lines & kOutputLow)) OutputEnable(lines);
}

void ZelTarget::StartWrite(uint32_t ms, const char* what) {
  // Milliseconds times kilohertz gives cycles: 5 ms at 1000 kHz is 5000. The 64-bit cast keeps
  // long waits from overflowing.
  busyUntil_ = config_.instant ? cycle_ : cycle_ + uint64_t{ms} * config_.tckKhz;
  // Only the pointer is kept, so the text must outlive the write; callers pass string literals.
  busyWith_ = what;
}

// Memory changes at the edge itself and only the busy time follows. The early returns start no
// busy time.
void ZelTarget::WriteEdge(uint8_t lines) {
  switch (operation_) {
    case opsel::kChipErase:
      std::fill(flash_.begin(), flash_.end(), 0xFF);
      std::fill(eeprom_.begin(), eeprom_.end(), 0xFF);
      // Besides the memories, an erase restores the lock byte, which lock writes can only clear
      // bits in. The fuses stay as they are.
      lock_ = 0xFF;
      ++counts_.chipErases;
      StartWrite(config_.eraseWaitMs, "a chip erase");
      break;
    case opsel::kWriteFlash: {
      uint32_t byteAddress = 2u * address_;
      if (byteAddress >= flash_.size() || flashBuffer_.empty()) {
        Report(Violation::kAddressRange, vudezo::Format(msg::kFlashWriteRange, address_,
                                                        static_cast<unsigned>(flash_.size())));
        return;
      }
      uint32_t page = static_cast<uint32_t>(flashBuffer_.size());
      // Any address inside a page selects it: word 69 is byte 138, and with 128-byte pages the
      // base is 128.
      uint32_t base = byteAddress - byteAddress % page;
      for (uint32_t i = 0; i < page && base + i < flash_.size(); ++i) {
        // Programming can only clear bits: 0xF0 programmed with 0x3C leaves 0x30. Setting them
        // again takes a chip erase.
        flash_[base + i] &= flashBuffer_[i];
      }
      // The buffer is left erased, so a page that is loaded only in part programs only the
      // bytes loaded into it.
      std::fill(flashBuffer_.begin(), flashBuffer_.end(), 0xFF);
      ++counts_.flashPagesWritten;
      StartWrite(config_.flashWaitMs, "a flash page write");
      break;
    }
    case opsel::kWriteEeprom:
      if (lines & kByteSelect1) return;
      if (address_ >= eeprom_.size()) {
        Report(Violation::kAddressRange, vudezo::Format(msg::kEepromWriteRange, address_,
                                                        static_cast<unsigned>(eeprom_.size())));
        return;
      }
      // A latch since the last page write selects page mode; without one, the data low register is
      // written as a single byte.
      if (eepromPageLatched_) {
        uint32_t page = static_cast<uint32_t>(eepromBuffer_.size());
        uint32_t base = address_ - address_ % page;
        for (uint32_t i = 0; i < page && base + i < eeprom_.size(); ++i) {
          eeprom_[base + i] &= eepromBuffer_[i];
        }
        std::fill(eepromBuffer_.begin(), eepromBuffer_.end(), 0xFF);
        eepromPageLatched_ = false;
        ++counts_.eepromPagesWritten;
        StartWrite(config_.writeWaitMs, "an EEPROM page write");
      } else {
        eeprom_[address_] &= dataLow_;
        ++counts_.eepromBytesWritten;
        StartWrite(config_.writeWaitMs, "an EEPROM byte write");
      }
      break;
    case opsel::kWriteFuses: {
      bool select2 = lines & kByteSelect2;
      bool select1 = lines & kByteSelect1;
      int fuse = -1;
      if (!select2 && !select1) fuse = kFuseLow;
      if (!select2 && select1) fuse = kFuseHigh;
      if (select2 && !select1 && config_.fuseBytes == 3) fuse = kFuseExtended;
      // No fuse byte matches the select lines, so the edge is ignored without a violation.
      if (fuse < 0) return;
      // Fuses are overwritten, so their bits can go back to 1 without an erase.
      fuses_[fuse] = dataLow_;
      ++counts_.fuseWrites;
      StartWrite(config_.writeWaitMs, "a fuse write");
      break;
    }
    case opsel::kWriteLock:
      lock_ &= dataLow_;
      ++counts_.lockWrites;
      StartWrite(config_.writeWaitMs, "a lock bit write");
      break;
    default:
      break;
  }
}

void ZelTarget::LatchEdge(uint8_t) {
  if (operation_ == opsel::kWriteFlash && !flashBuffer_.empty()) {
    uint32_t words = static_cast<uint32_t>(flashBuffer_.size() / 2);
    // Only the place inside the page comes from the address here; the page itself comes from the
    // address at the write edge. With 128-byte pages, word 69 fills buffer bytes 10 and 11.
    uint32_t place = 2 * (address_ % words);
    flashBuffer_[place] = dataLow_;
    flashBuffer_[place + 1] = dataHigh_;
    counts_.flashBytesLoaded += 2;
  } else if (operation_ == opsel::kWriteEeprom && !eepromBuffer_.empty()) {
    eepromBuffer_[address_ % eepromBuffer_.size()] = dataLow_;
    eepromPageLatched_ = true;
    ++counts_.eepromPageBytesWritten;
  }
}

void ZelTarget::OutputEnable(uint8_t lines) {
  bool select2 = lines & kByteSelect2;
  bool select1 = lines & kByteSelect1;
  switch (operation_) {
    case opsel::kReadFlash: {
      uint32_t byteAddress = 2u * address_ + (select1 ? 1 : 0);
      if (byteAddress >= flash_.size()) {
        Report(Violation::kAddressRange, vudezo::Format(msg::kFlashReadRange, address_,
                                                        static_cast<unsigned>(flash_.size())));
        output_ = 0xFF;
      } else {
        output_ = flash_[byteAddress];
      }
      break;
    }
    case opsel::kReadEeprom:
      if (address_ >= eeprom_.size()) {
        Report(Violation::kAddressRange, vudezo::Format(msg::kEepromReadRange, address_,
                                                        static_cast<unsigned>(eeprom_.size())));
        output_ = 0xFF;
      } else {
        output_ = eeprom_[address_];
      }
      break;
    case opsel::kReadSignature: {
      uint8_t index = address_ & 0xFF;
      // The signature is read from its highest byte down: 0x123456 gives 0x12, 0x34 and 0x56 at
      // indexes 0, 1 and 2.
      output_ = index < 3 ? static_cast<uint8_t>(config_.signature >> (8 * (2 - index))) : 0xFF;
      break;
    }
    case opsel::kReadFuses:
      if (!select2 && !select1) output_ = fuses_[kFuseLow];
      if (!select2 && select1) output_ = lock_;
      if (select2 && select1) output_ = fuses_[kFuseHigh];
      // A device without a third fuse byte reads as erased here.
      if (select2 && !select1) output_ = config_.fuseBytes == 3 ? fuses_[kFuseExtended] : 0xFF;
      break;
    // Other operations leave output_ as it was, so a later capture still shows the last byte read.
    default:
      break;
  }
}

}  // namespace zelsim
