// EEPROM programming, byte by byte or page by page, and its byte-wise verification.
#include <algorithm>
#include <iterator>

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

bool Programmer::Prog_EEPROM(int32_t writeWait, WaitForm waitForm, int32_t eepromPageSize) {
  RunSteps(kProgOpening, StepArgs{});
  StepArgs a{};
  a.wait = writeWait;
  a.deviceWait = deviceWaits_.write;
  a.waitForm = waitForm;
  a.operation = "Prog_EEPROM";
  a.memory = Memory::kEeprom;
  if (eepromPageSize == 0) {
    ProgEepromBytes(a);
  } else {
    ProgEepromPages(a, static_cast<uint32_t>(eepromPageSize));
  }
  return true;
}

void Programmer::ProgEepromBytes(const StepArgs& a) {
  const bool scopes = out_->TakesScopes();
  const auto progByte = DefineSteps(kProgByte, a);
  auto fill = [this, scopes](uint32_t b, uint8_t* byte) {
    byte[0] = static_cast<uint8_t>(b >> 8);
    byte[1] = static_cast<uint8_t>(b);
    byte[2] = image[b];
    if (scopes) PutScope(byte, b, b);
  };
  // Runs of the bytes written: under Set_Keep_Erased, those that are not 0xFF.
  const uint32_t spanEnd = SpanEnd();
  for (uint32_t b = SpanFirst(); b < spanEnd;) {
    uint32_t end = b;
    while (end < spanEnd && !LeftErased(end, uint64_t{end} + 1)) ++end;
    WriteStepsRun(progByte, b, end, fill);
    while (end < spanEnd && LeftErased(end, uint64_t{end} + 1)) ++end;
    b = end;
  }
}

void Programmer::ProgEepromPages(const StepArgs& a, uint32_t pageSize) {
  const auto pageAddress = DefineSteps(kPageAddress, a);
  const auto pageByte = DefineSteps(kPageByte, a);
  const auto writePage = DefineSteps(kWritePage, a);
  uint8_t page[kArgs] = {};
  // A unit field loads only its own bytes of the pages that hold it.
  const uint32_t spanEnd = SpanEnd();
  for (uint32_t c = SpanFirst() / pageSize * pageSize; c < spanEnd; c += pageSize) {
    const uint32_t start = std::max(c, SpanFirst());
    const auto end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{c} + pageSize, spanEnd));
    if (LeftErased(start, end)) continue;
    page[0] = static_cast<uint8_t>(start >> 8);
    WriteSteps(pageAddress, page);
    for (uint32_t addr = start; addr < end;) {
      // Pages of more than 256 bytes carry the low byte past 255; the high byte follows it.
      if (static_cast<uint8_t>(addr >> 8) != page[0]) {
        page[0] = static_cast<uint8_t>(addr >> 8);
        WriteSteps(pageAddress, page);
      }
      // The bytes up to the next multiple of 256, where the high byte changes.
      const uint32_t stop = std::min(end, (addr | 0xFFu) + 1);
      WriteStepsRun(pageByte, addr, stop, [this](uint32_t b, uint8_t* byte) {
        byte[1] = static_cast<uint8_t>(b);
        byte[2] = image[b];
      });
      addr = stop;
    }
    // The write covers the bytes loaded into the page.
    PutScope(page, start, end - 1);
    WriteSteps(writePage, page);
  }
}

bool Programmer::Verify_EEPROM(const char* operation) {
  // The first step is the heading, which a compare within another operation leaves out.
  if (operation != nullptr) {
    RunSteps(kVerifyOpening + 1, std::size(kVerifyOpening) - 1, StepArgs{});
  } else {
    RunSteps(kVerifyOpening, StepArgs{});
  }
  StepArgs cover{};
  cover.operation = operation != nullptr ? operation : "Verify_EEPROM";
  cover.memory = Memory::kEeprom;
  const auto verifyByte = DefineSteps(kVerifyByte, cover);
  const bool scopes = out_->TakesScopes();
  WriteStepsRun(verifyByte, SpanFirst(), SpanEnd(), [this, scopes](uint32_t b, uint8_t* byte) {
    byte[0] = static_cast<uint8_t>(b >> 8);
    byte[1] = static_cast<uint8_t>(b);
    byte[2] = image[b];
    byte[kMaskArgs + 2] = CompareMask(b);
    if (scopes) PutScope(byte, b, b);
  });
  return true;
}

}  // namespace vudezo
