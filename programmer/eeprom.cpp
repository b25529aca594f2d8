// EEPROM programming, byte by byte or page by page, and its byte-wise verification.
#include <algorithm>

#include "programmer/programmer.h"

namespace vudezo {

namespace {

using Op = Programmer::Op;
using Step = Programmer::Step;

constexpr Step kProgOpening[] = {
    {"Prog_EEPROM", 2, Op::kNone, 0, 0, 0, false},
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"4a. Enter EEPROM Write", 3, Op::kCommand, 0x23, 0x11, 0, false},
};

// Arguments: address high byte, address low byte, data byte.
constexpr Step kProgByte[] = {
    {"4b. Load Address High Byte", 3, Op::kLoadArg, 0x07, 0, 0, false},
    {"4c. Load Address Low Byte", 3, Op::kLoadArg, 0x03, 0, 1, false},
    {"4d. Load Data Byte", 3, Op::kLoadArg, 0x13, 0, 2, false},
    {"4e. Write EEPROM Byte", 3, Op::kCommand, 0x31, 0x00, 0, false},
    {"4e.", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"4f. \"Poll\" for Byte Write complete", 3, Op::kWait, 0, 0, 0, false},
};

constexpr Step kPageAddress[] = {
    {"4b. Load Address High Byte", 3, Op::kLoadArg, 0x07, 0, 0, false},
};

// Arguments: -, address low byte, data byte.
constexpr Step kPageByte[] = {
    {"4c. Load Address Low Byte", 3, Op::kLoadArg, 0x03, 0, 1, false},
    {"4d. Load Data Byte", 3, Op::kLoadArg, 0x13, 0, 2, false},
    {"4e. Latch Data", 3, Op::kCommand, 0x37, 0x00, 0, false},
    {"4e.", 3, Op::kCommand, 0x77, 0x00, 0, false},
    {"4e.", 3, Op::kCommand, 0x37, 0x00, 0, false},
};

constexpr Step kWritePage[] = {
    {"4f. Write EEPROM Page", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"4f.", 3, Op::kCommand, 0x31, 0x00, 0, false},
    {"4f.", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"4f.", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"4g. \"Poll\" for Page Write complete", 3, Op::kWait, 0, 0, 0, false},
};

constexpr Step kVerifyOpening[] = {
    {"Verify_EEPROM", 2, Op::kNone, 0, 0, 0, false},
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"5a. Enter EEPROM Read", 3, Op::kCommand, 0x23, 0x03, 0, false},
};

// Arguments: address high byte, address low byte, expected byte (mask 0xFF).
constexpr Step kVerifyByte[] = {
    {"5b. Load Address High Byte", 3, Op::kLoadArg, 0x07, 0, 0, false},
    {"5c. Load Address Low Byte", 3, Op::kLoadArg, 0x03, 0, 1, false},
    {"5d. Read Data Byte", 3, Op::kLoadArg, 0x33, 0, 1, false},
    {"5d.", 3, Op::kCommand, 0x32, 0x00, 0, false},
    {"5d. (Data Byte)", 3, Op::kRead, 0x33, 0x00, 2, false},
};

}  // namespace

bool Programmer::Prog_EEPROM(int32_t writeWait, uint8_t pollMode, int32_t eepromPageSize) {
  RunSteps(kProgOpening, StepArgs{});
  StepArgs a{};
  a.wait = writeWait;
  a.pollMode = pollMode;
  a.operation = "Prog_EEPROM";
  a.memory = Memory::kEeprom;
  if (eepromPageSize == 0) {
    for (uint32_t b = 0; b < imageLength; ++b) {
      a.value[0] = static_cast<uint8_t>(b >> 8);
      a.value[1] = static_cast<uint8_t>(b);
      a.value[2] = image[b];
      a.first[0] = a.last[0] = b;
      RunSteps(kProgByte, a);
    }
    return true;
  }
  const auto pageSize = static_cast<uint32_t>(eepromPageSize);
  for (uint32_t c = 0; c < imageLength; c += pageSize) {
    a.value[0] = static_cast<uint8_t>(c >> 8);
    RunSteps(kPageAddress, a);
    for (uint32_t k = 0, addr = c; k < pageSize && addr < imageLength; ++k, ++addr) {
      // Pages of more than 256 bytes carry the low byte past 255; the high byte follows it.
      if (static_cast<uint8_t>(addr >> 8) != a.value[0]) {
        a.value[0] = static_cast<uint8_t>(addr >> 8);
        RunSteps(kPageAddress, a);
      }
      a.value[1] = static_cast<uint8_t>(addr);
      a.value[2] = image[addr];
      RunSteps(kPageByte, a);
    }
    // The write covers the bytes loaded into the page.
    a.first[0] = c;
    a.last[0] = std::min(c + pageSize, imageLength) - 1;
    RunSteps(kWritePage, a);
  }
  return true;
}

bool Programmer::Verify_EEPROM() {
  RunSteps(kVerifyOpening, StepArgs{});
  StepArgs a{};
  a.mask[2] = 0xFF;
  a.operation = "Verify_EEPROM";
  a.memory = Memory::kEeprom;
  for (uint32_t b = 0; b < imageLength; ++b) {
    a.value[0] = static_cast<uint8_t>(b >> 8);
    a.value[1] = static_cast<uint8_t>(b);
    a.value[2] = image[b];
    a.first[2] = a.last[2] = b;
    RunSteps(kVerifyByte, a);
  }
  return true;
}

}  // namespace vudezo
