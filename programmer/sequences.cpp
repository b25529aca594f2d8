// The fixed sequences: programming mode, chip erase, signature, fuses and lock bits. Each is
// a table of steps, written in order by RunSteps.
#include <iterator>

#include "programmer/programmer.h"

namespace vudezo {

namespace {

using Op = Programmer::Op;
using Step = Programmer::Step;

// Op::kScan16 puts a step's code byte in field[0][0] and its data byte in field[0][1], so the
// 16-bit value is split here with the high byte as code and the low byte as data.
constexpr uint8_t kEnableHigh = kProgEnableValue >> 8;
constexpr uint8_t kEnableLow = kProgEnableValue & 0xFF;

// Each kSir step selects what the scan after it goes to, so instruction and scan must stay paired:
// one bit of 1 after ZEL_RESET, then the 16-bit enable value after PROG_ENABLE. The other tables
// start at PROG_COMMANDS and do not repeat this, so it has to be written before them.
constexpr Step kEnterProgMode[] = {
    {"Enter_Prog_Mode", 2, Op::kNone, 0, 0, 0, false},
    {"ZEL_RESET", 3, Op::kSir, jtag::kZelReset, 0, 0, false},
    {nullptr, 0, Op::kScan1, 0, 0x01, 0, false},
    {"PROG_ENABLE", 3, Op::kSir, jtag::kProgEnable, 0, 0, false},
    {nullptr, 0, Op::kScan16, kEnableHigh, kEnableLow, 0, false},
};

// Undoes kEnterProgMode in reverse order: the no-operation command goes out while PROG_COMMANDS is
// still selected, then 0x0000 replaces the enable value, and the reset bit goes back to 0 last.
constexpr Step kLeaveProgMode[] = {
    {"Leave_Prog_Mode", 2, Op::kNone, 0, 0, 0, false},
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"11a. Load No Operation Command", 3, Op::kCommand, 0x23, 0x00, 0, false},
    {"11a.", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"PROG_ENABLE", 3, Op::kSir, jtag::kProgEnable, 0, 0, false},
    {nullptr, 0, Op::kScan16, 0x00, 0x00, 0, false},
    {"ZEL_RESET", 3, Op::kSir, jtag::kZelReset, 0, 0, false},
    {nullptr, 0, Op::kScan1, 0, 0x00, 0, false},
};

// In the polling form the wait repeats the scan just before it, here 0x33 0x80, and compares only
// the ready flag. A command inserted between the two would become the one that is polled.
constexpr Step kChipErase[] = {
    {"Chip_Erase", 2, Op::kNone, 0, 0, 0, false},
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"1a. Chip Erase", 3, Op::kCommand, 0x23, 0x80, 0, false},
    {"1a.", 3, Op::kCommand, 0x31, 0x80, 0, false},
    {"1a.", 3, Op::kCommand, 0x33, 0x80, 0, false},
    {"1a.", 3, Op::kCommand, 0x33, 0x80, 0, false},
    {"1b. \"Poll\" for chip erase complete", 3, Op::kWait, 0, 0, 0, false},
};

// Arguments: the signature bytes at addresses 0, 1 and 2.
constexpr Step kVerifySignature[] = {
    {"Verify_Signature", 2, Op::kNone, 0, 0, 0, false},
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"9a. Enter Signature Byte Read", 3, Op::kCommand, 0x23, 0x08, 0, false},
    {"9b. Load Address Byte 0x00", 3, Op::kCommand, 0x03, 0x00, 0, false},
    {"9c. Read Signature Byte", 3, Op::kCommand, 0x32, 0x00, 0, false},
    {"9c.", 3, Op::kRead, 0x33, 0x00, 0, false},
    {"9b. Load Address Byte 0x01", 3, Op::kCommand, 0x03, 0x01, 0, false},
    {"9c. Read Signature Byte", 3, Op::kCommand, 0x32, 0x00, 0, false},
    {"9c.", 3, Op::kRead, 0x33, 0x00, 1, false},
    {"9b. Load Address Byte 0x02", 3, Op::kCommand, 0x03, 0x02, 0, false},
    {"9c. Read Signature Byte", 3, Op::kCommand, 0x32, 0x00, 0, false},
    {"9c.", 3, Op::kRead, 0x33, 0x00, 2, false},
};

// Arguments: the extended, high and low fuse bytes; each wait names the byte it waits for.
constexpr Step kProgFuses[] = {
    {"Prog_Fuses", 2, Op::kNone, 0, 0, 0, false},
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"6a. Enter Fuse Write", 3, Op::kCommand, 0x23, 0x40, 0, false},
    {"6.. Load Data Low Byte", 3, Op::kLoadArg, 0x13, 0, 0, true},
    {"6.. Write Fuse Extended byte", 3, Op::kCommand, 0x3B, 0x00, 0, true},
    {"6..", 3, Op::kCommand, 0x39, 0x00, 0, true},
    {"6..", 3, Op::kCommand, 0x3B, 0x00, 0, true},
    {"6..", 3, Op::kCommand, 0x3B, 0x00, 0, true},
    {"6.. \"Poll\" for Fuse Write complete", 3, Op::kWait, 0, 0, 0, true},
    {"6.. Load Data Low Byte", 3, Op::kLoadArg, 0x13, 0, 1, false},
    {"6.. Write Fuse High byte", 3, Op::kCommand, 0x37, 0x00, 0, false},
    {"6..", 3, Op::kCommand, 0x35, 0x00, 0, false},
    {"6..", 3, Op::kCommand, 0x37, 0x00, 0, false},
    {"6..", 3, Op::kCommand, 0x37, 0x00, 0, false},
    {"6.. \"Poll\" for Fuse Write complete", 3, Op::kWait, 0, 0, 1, false},
    {"6.. Load Data Low Byte", 3, Op::kLoadArg, 0x13, 0, 2, false},
    {"6.. Write Fuse Low byte", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"6..", 3, Op::kCommand, 0x31, 0x00, 0, false},
    {"6..", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"6..", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"6.. \"Poll\" for Fuse Write complete", 3, Op::kWait, 0, 0, 2, false},
};

// Arguments: the extended, high and low fuse bytes and their masks. The extended byte is
// compared with the high byte's read command, 0x3F00.
constexpr Step kVerifyFuses[] = {
    {"Verify_Fuses", 2, Op::kNone, 0, 0, 0, false},
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"8a. Enter Fuse/Lock Bit Read", 3, Op::kCommand, 0x23, 0x04, 0, false},
    {"8.. Read Fuse Extended Byte", 3, Op::kCommand, 0x3A, 0x00, 0, true},
    {"8..", 3, Op::kRead, 0x3F, 0x00, 0, true},
    {"8.. Read Fuse High Byte", 3, Op::kCommand, 0x3E, 0x00, 0, false},
    {"8..", 3, Op::kRead, 0x3F, 0x00, 1, false},
    {"8.. Read Fuse Low Byte", 3, Op::kCommand, 0x32, 0x00, 0, false},
    {"8..", 3, Op::kRead, 0x33, 0x00, 2, false},
};

// Argument 0: the lock byte (with its mask).
constexpr Step kProgLockBits[] = {
    {"Prog_LockBits", 2, Op::kNone, 0, 0, 0, false},
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"7a. Enter Lock Bit Write", 3, Op::kCommand, 0x23, 0x20, 0, false},
    {"7b. Load Data Byte", 3, Op::kLoadArg, 0x13, 0, 0, false},
    {"7c. Write Lock Bits", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"7c.", 3, Op::kCommand, 0x31, 0x00, 0, false},
    {"7c.", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"7c.", 3, Op::kCommand, 0x33, 0x00, 0, false},
    {"7d. \"Poll\" for Lock Bit Write complete", 3, Op::kWait, 0, 0, 0, false},
};

constexpr Step kVerifyLockBits[] = {
    {"Verify_LockBits", 2, Op::kNone, 0, 0, 0, false},
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"8a. Enter Fuse/Lock Bit Read", 3, Op::kCommand, 0x23, 0x04, 0, false},
    {"8..", 3, Op::kCommand, 0x36, 0x00, 0, false},
    {"8..", 3, Op::kRead, 0x37, 0x00, 0, false},
};

// The three bytes of a 24-bit value, most significant first.
Programmer::StepArgs Bytes(uint32_t value, uint32_t masks) {
  // Zeroing matters: a null operation declares no scope until Cover sets one, and extended stays
  // false unless the caller turns it on.
  Programmer::StepArgs a{};
  for (int i = 0; i < 3; ++i) {
    // The shifts are 16, 8 and 0: 0x123456 gives 0x12, 0x34, 0x56. Bits above the 24th are dropped
    // by the cast.
    a.value[i] = static_cast<uint8_t>(value >> (16 - 8 * i));
    // Same order as the values, because a kRead step uses one index for both its expected byte and
    // its mask.
    a.mask[i] = static_cast<uint8_t>(masks >> (16 - 8 * i));
  }
  return a;
}

// The compares of `operation` cover one byte of `memory` each: value i is read from, or written
// to, address[i].
void Cover(Programmer::StepArgs& a, const char* operation, Memory memory,
           const uint32_t (&address)[3]) {
  // Only the pointer is stored, so the text must outlive the RunSteps call that uses these
  // arguments. Being non-null, it also switches scopes on for outputs that take them.
  a.operation = operation;
  a.memory = memory;
  // The index is the step's arg, so address[i] must belong to value[i]. Entry 3 stays zero; the
  // tables here use only 0 to 2.
  for (int i = 0; i < 3; ++i) a.first[i] = a.last[i] = address[i];
}

// The signature bytes at addresses 0, 1, 2; the fuse bytes extended, high, low at 2, 1, 0.
constexpr uint32_t kSignatureAddresses[3] = {0, 1, 2};
// Runs downwards because Bytes puts the extended byte first: fuse value 0x010203 has 0x01 at
// address 2, 0x02 at 1 and 0x03 at 0.
constexpr uint32_t kFuseAddresses[3] = {2, 1, 0};
// The lock tables use entry 0 alone; the other two are there because Cover takes an array of
// exactly three.
constexpr uint32_t kLockAddress[3] = {0, 0, 0};

}  // namespace

// Needs Open_Svf first, since RunSteps writes through out_. The result is true whatever happens to
// the output; a failed write shows in Close_Svf.
bool Programmer::Enter_Prog_Mode() {
  // Empty arguments are enough: the table has no argument, read or wait step.
  RunSteps(kEnterProgMode, StepArgs{});
  return true;
}

bool Programmer::Leave_Prog_Mode() {
  RunSteps(kLeaveProgMode, StepArgs{});
  return true;
}

bool Programmer::Chip_Erase(int32_t eraseWait, WaitForm waitForm) {
  StepArgs a{};
  a.wait = eraseWait;
  // The target's own time, kept apart from the wait that is written out; it is 0 until
  // Set_Device_Waits is called.
  a.deviceWait = deviceWaits_.erase;
  a.waitForm = waitForm;
  a.operation = "Chip_Erase";
  // The erase has no address of its own, so first and last stay 0 and the memory kind alone says
  // what the ready compare covers.
  a.memory = Memory::kChip;
  RunSteps(kChipErase, a);
  return true;
}

bool Programmer::Verify_Signature(uint32_t signature, const char* operation) {
  // Every bit of the three signature bytes is compared; the top byte of the argument is ignored.
  StepArgs a = Bytes(signature, 0xFFFFFF);
  Cover(a, operation != nullptr ? operation : "Verify_Signature", Memory::kSignature,
        kSignatureAddresses);
  // The first step is the heading.
  if (operation != nullptr) {
    // Dropping the heading loses no scan, as that step is Op::kNone. The explicit count must
    // shrink with the pointer, or the loop would read one step past the table.
    RunSteps(kVerifySignature + 1, std::size(kVerifySignature) - 1, a);
  } else {
    RunSteps(kVerifySignature, a);
  }
  return true;
}

bool Programmer::Prog_Fuses(uint32_t fuseValue, int32_t writeWait, WaitForm waitForm,
                            uint8_t fuseBytes) {
  // The masks can be 0 because this table reads nothing back: a ready compare brings its own mask,
  // kReadyFlag.
  StepArgs a = Bytes(fuseValue, 0);
  a.wait = writeWait;
  a.deviceWait = deviceWaits_.write;
  a.waitForm = waitForm;
  // Only a count of exactly 3 writes the extended byte. Otherwise Compile skips its load, write
  // and wait steps along with their comments, and value[0] goes unused.
  a.extended = fuseBytes == 3;
  // With no reads in the table, these addresses serve the ready compares: each wait's arg picks
  // the fuse byte written just before it.
  Cover(a, "Prog_Fuses", Memory::kFuses, kFuseAddresses);
  RunSteps(kProgFuses, a);
  return true;
}

// True means the compares were written, not that the fuses match. A mask byte of 0 still reads its
// fuse byte but accepts any value: fuseMask 0x00FFFF ignores the extended byte.
bool Programmer::Verify_Fuses(uint32_t fuseValue, uint32_t fuseMask, uint8_t fuseBytes) {
  StepArgs a = Bytes(fuseValue, fuseMask);
  a.extended = fuseBytes == 3;
  Cover(a, "Verify_Fuses", Memory::kFuses, kFuseAddresses);
  RunSteps(kVerifyFuses, a);
  return true;
}

bool Programmer::Prog_LockBits(uint8_t lockValue, int32_t writeWait, WaitForm waitForm) {
  // Filled by hand, not with Bytes, which would put a single byte in slot 2, while the lock tables
  // read slot 0.
  StepArgs a{};
  // The top two bits are always written as 1: lockValue 0x3C goes out as 0xFC.
  a.value[0] = lockValue | 0xC0;
  a.wait = writeWait;
  // Lock bits share the write time with the fuses; only flash pages and the chip erase have their
  // own.
  a.deviceWait = deviceWaits_.write;
  a.waitForm = waitForm;
  Cover(a, "Prog_LockBits", Memory::kLock, kLockAddress);
  RunSteps(kProgLockBits, a);
  return true;
}

bool Programmer::Verify_LockBits(uint8_t lockValue, uint8_t lockMask) {
  StepArgs a{};
  // Expected exactly as given, without the 0xC0 that Prog_LockBits adds, so lockMask decides
  // whether the top two bits count.
  a.value[0] = lockValue;
  a.mask[0] = lockMask;
  Cover(a, "Verify_LockBits", Memory::kLock, kLockAddress);
  RunSteps(kVerifyLockBits, a);
  return true;
}

}  // namespace vudezo
