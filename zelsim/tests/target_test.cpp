// The target model driven through the chain as a player drives it: TAP, registers, programming
// mode, commands on every memory, the streams, busy time and the violations.
#include <gtest/gtest.h>

#include "zelsim/chain.h"
#include "zelsim/tests/player.h"

namespace zelsim {
namespace {

using testing::Player;
using testing::SmallDevice;

// Each test starts from a TAP that has just been reset, on a device described by SmallDevice()
// unless a derived fixture passes something else. The tests drive the pins through jtag and look
// straight into the model through target(), so they can plant memory contents and check them
// without going through the protocol.
class TargetTest : public ::testing::Test {
 protected:
  // The two lists hold the instruction register lengths of the other devices in the chain, ahead
  // of the target and after it. Empty lists leave the target alone, so a scan needs no padding
  // bits.
  explicit TargetTest(TargetConfig config = SmallDevice(), std::vector<int> ahead = {},
                      std::vector<int> after = {})
      : chain(config, ahead, after), jtag(chain) {
    jtag.Reset();
  }

  ZelTarget& target() { return chain.Target(); }
  uint64_t Violations(Violation kind) { return target().Violations().Count(kind); }

  // The target's busy time is counted in TCK cycles, and a clock in kHz makes that many cycles per
  // millisecond: 20 ms at 1000 kHz is 20000 idle clocks. The product is taken in 64 bits so that a
  // long wait can't overflow.
  void WaitFor(uint32_t ms) { jtag.Idle(uint64_t{ms} * target().Config().tckKhz); }

  // The tool's serial sequence for one word: low address byte, data, latch.
  void LatchWord(uint16_t word, uint8_t low, uint8_t high) {
    // Only the low address byte is loaded here. The high byte keeps its last value, so callers
    // send 0x0700 once beforehand.
    jtag.Command(0x0300 | (word & 0xFF));
    jtag.Command(0x1300 | low);
    jtag.Command(0x1700 | high);
    jtag.Command(0x3700);
    jtag.Command(0x7700);
    jtag.Command(0x3700);
  }
  void WritePage() {
    for (uint16_t w : {0x3700, 0x3500, 0x3700, 0x3700}) jtag.Command(w);
  }
  uint8_t ReadFlashByte(uint16_t word, bool high) {
    // This replaces the selected operation, so a test that wants to write afterwards has to send
    // 0x2310 again. It also starts with a load, which the target refuses while it is busy.
    jtag.Command(0x2302);
    jtag.Command(0x0700 | (word >> 8));
    jtag.Command(0x0300 | (word & 0xFF));
    jtag.Command(0x3200);
    // A scan returns what was captured before its own word is executed, so each byte arrives one
    // command late: 0x3600 returns the low byte put out by 0x3200, and 0x3700 returns the high
    // byte put out by 0x3600. The mask removes the ready flag in bit 9.
    uint8_t low = jtag.Command(0x3600) & 0xFF;
    uint8_t hi = jtag.Command(0x3700) & 0xFF;
    return high ? hi : low;
  }

  // The chain must stay declared before the player: members are built in declaration order, and
  // jtag is constructed from chain.
  Chain chain;
  Player jtag;
};

TEST(TapTest, FiveTmsOnesReachTestLogicResetFromEveryState) {
  for (int s = 0; s < 16; ++s) {
    auto state = static_cast<TapState>(s);
    // Five is the least number that works for all sixteen states. Shift-DR, for example, needs
    // them all: Exit1-DR, Update-DR, Select-DR, Select-IR, Test-Logic-Reset.
    for (int i = 0; i < 5; ++i) state = NextState(state, true);
    EXPECT_EQ(state, TapState::kTestLogicReset) << "from " << StateName(static_cast<TapState>(s));
  }
}

TEST_F(TargetTest, ResetSelectsIdcodeAndIrCaptureIsOne) {
  // No instruction has been scanned yet, so 32 bits of IDCODE here prove that the reset selected
  // it.
  EXPECT_EQ(jtag.Dr(0, 32), kDefaultIdcode);
  EXPECT_EQ(jtag.Ir(0xF), 0x1u);
  EXPECT_EQ(target().Instruction(), 0xF);
  EXPECT_EQ(jtag.Dr(1, 1), 0u);  // BYPASS captures 0
  jtag.Reset();
  EXPECT_EQ(target().Instruction(), instr::kIdcode);
}

TEST_F(TargetTest, PauseInTheMiddleOfAScanKeepsItsBits) {
  // Select-DR, Capture, Shift 16 bits, Exit1, Pause, Exit2, Shift 16 bits, Exit1, Update.
  jtag.Clock(true);
  // The first of these two clocks enters Capture-DR and the second enters Shift-DR, where bit 0 of
  // the register is ready on TDO before any shift.
  jtag.Clock(false);
  jtag.Clock(false);
  uint64_t id = 0;
  for (int i = 0; i < 32; ++i) {
    id |= uint64_t{chain.Tdo()} << i;
    // The last bit of each half is shifted by the very clock that leaves Shift-DR, so TMS goes
    // high together with bits 15 and 31 and not after them.
    bool leave = i == 15 || i == 31;
    jtag.Clock(leave);
    if (i == 15) {
      jtag.Clock(false);  // Pause-DR
      // A second clock with TMS low stays in Pause-DR, so the register has to hold its bits for
      // longer than a single pass through the state.
      jtag.Clock(false);
      jtag.Clock(true);   // Exit2-DR
      jtag.Clock(false);  // Shift-DR
    }
  }
  EXPECT_EQ(id, kDefaultIdcode);
}

TEST_F(TargetTest, ProgrammingModeNeedsTheCoreInResetAndTheKey) {
  struct Case {
    uint64_t reset;
    uint64_t key;
    bool entered;
  };
  // The cases show that both conditions are needed: the right key without reset fails, and so does
  // a key with one wrong bit while in reset. Each case gets a new chain, so a mode entered by one
  // can't carry over into the next.
  for (const Case& c : {Case{0, 0xA370, false}, Case{1, 0xA371, false}, Case{1, 0xA370, true}}) {
    Chain fresh(SmallDevice(), {}, {});
    Player p(fresh);
    p.Reset();
    p.Ir(0xC);
    p.Dr(c.reset, 1);
    p.Ir(0x4);
    p.Dr(c.key, 16);
    EXPECT_EQ(fresh.Target().InProgMode(), c.entered) << std::hex << c.reset << " " << c.key;
  }
  jtag.EnterProgMode();
  EXPECT_TRUE(target().InProgMode());
  jtag.Ir(0x4);
  // A value other than the key leaves the mode, and the core may still be held in reset while it
  // does.
  jtag.Dr(0x0000, 16);
  EXPECT_FALSE(target().InProgMode());
  EXPECT_EQ(target().Counts().progModeEntered, 1u);
  EXPECT_EQ(target().Counts().progModeLeft, 1u);
}

TEST_F(TargetTest, CommandsOutsideProgrammingModeAreIgnoredAndReported) {
  // The byte is cleared first because an erase that got through would turn it into 0xFF. On an
  // erased device the check below would prove nothing.
  target().Flash()[0] = 0x00;
  jtag.Ir(0x5);
  for (uint16_t w : {0x2380, 0x3180, 0x3380}) jtag.Command(w);
  jtag.Ir(0x6);
  jtag.Dr(0x55, 8);
  EXPECT_EQ(target().Flash()[0], 0x00);
  EXPECT_EQ(target().Counts().chipErases, 0u);
  // Three command words and one page data scan make four. The eight data bits count once, because
  // a stream reports at most one violation in a scan.
  EXPECT_EQ(Violations(Violation::kOutsideProgMode), 4u);
  EXPECT_EQ(target().Violations().Total(), 4u);
}

TEST_F(TargetTest, ChipEraseKeepsTheTargetBusyForItsTime) {
  target().Flash()[17] = 0x00;
  target().Eeprom()[3] = 0x00;
  target().Lock() = 0x3C;
  target().Fuses() = {0x11, 0x22, 0x33};
  jtag.EnterProgMode();
  // Select the erase, drop the write line from 0x33 to 0x31 for the edge, raise it again, then
  // poll.
  for (uint16_t w : {0x2380, 0x3180, 0x3380, 0x3380}) jtag.Command(w);
  EXPECT_EQ(target().Flash()[17], 0xFF);
  EXPECT_EQ(target().Eeprom()[3], 0xFF);
  EXPECT_EQ(target().Lock(), 0xFF);
  EXPECT_EQ(target().Fuses(), (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));
  // The words back to the idle lines and a poll are allowed while busy; a load is not.
  EXPECT_EQ(jtag.Command(0x3380) & 0x200, 0);
  EXPECT_EQ(target().Violations().Total(), 0u);
  jtag.Command(0x0300);
  EXPECT_EQ(Violations(Violation::kWhileBusy), 1u);
  WaitFor(20);
  // Bit 9 is the ready flag, so this expects the erase time to be over after 20 ms.
  EXPECT_EQ(jtag.Command(0x3380) & 0x200, 0x200);
  jtag.Command(0x0300);
  // The same load that was refused above is now accepted, so the total stays at one.
  EXPECT_EQ(target().Violations().Total(), 1u);
}

// An edge is taken against the previous strobe word, which leaving and entering programming
// mode does not change: a write line left active is no new write after re-entry.
TEST_F(TargetTest, StrobeLinesKeepTheirLevelAcrossProgrammingMode) {
  jtag.EnterProgMode();
  for (uint16_t w : {0x2380, 0x3180}) jtag.Command(w);
  EXPECT_EQ(target().Counts().chipErases, 1u);
  // Without the wait, a missing second erase could be put down to the busy check and not to the
  // missing edge.
  WaitFor(20);
  jtag.Ir(0x4);
  jtag.Dr(0x0000, 16);
  ASSERT_FALSE(target().InProgMode());
  target().Flash()[5] = 0x00;
  jtag.EnterProgMode();
  // The select word is a load and doesn't touch the lines, so 0x3180 finds them at 0x31 already
  // and makes no edge.
  for (uint16_t w : {0x2380, 0x3180}) jtag.Command(w);
  EXPECT_EQ(target().Counts().chipErases, 1u);
  EXPECT_EQ(target().Flash()[5], 0x00);
  // Back to the idle lines and down again is an edge.
  for (uint16_t w : {0x3380, 0x3180}) jtag.Command(w);
  EXPECT_EQ(target().Counts().chipErases, 2u);
  EXPECT_EQ(target().Flash()[5], 0xFF);
  EXPECT_EQ(target().Violations().Total(), 0u);
}

TEST_F(TargetTest, WritesWhileBusyAreIgnored) {
  jtag.EnterProgMode();
  jtag.Command(0x2310);
  jtag.Command(0x0700);
  LatchWord(0, 0x12, 0x34);
  WritePage();
  // Page 1 right away: its load, its latch and its write edge are all refused.
  LatchWord(4, 0x56, 0x78);
  WritePage();
  jtag.Ir(0x6);
  jtag.Dr(0xAB, 8);
  EXPECT_EQ(target().Counts().flashPagesWritten, 1u);
  // Word 4 is byte 8, the first byte of page 1, and it stays erased.
  EXPECT_EQ(target().Flash()[8], 0xFF);
  // three loads, one latch edge, one write edge, the page data
  EXPECT_EQ(Violations(Violation::kWhileBusy), 6u);
}

class InstantTargetTest : public TargetTest {
 protected:
  // The function is static because its result is an argument of the base class constructor, which
  // runs before this object's own part exists.
  static TargetConfig Instant() {
    TargetConfig c = SmallDevice();
    c.instant = true;
    return c;
  }
  InstantTargetTest() : TargetTest(Instant()) {}
};

TEST_F(InstantTargetTest, EveryWriteFinishesAtOnce) {
  jtag.EnterProgMode();
  for (uint16_t w : {0x2380, 0x3180, 0x3380}) jtag.Command(w);
  EXPECT_EQ(jtag.Command(0x3380) & 0x200, 0x200);
  // A load is refused while busy, so this one, sent with no wait after the erase, would raise a
  // violation if any busy time were left.
  jtag.Command(0x2310);
  EXPECT_EQ(target().Violations().Total(), 0u);
}

TEST_F(TargetTest, SerialWordsAreProgrammedAndReadBack) {
  jtag.EnterProgMode();
  jtag.Command(0x2310);
  jtag.Command(0x0700);
  for (uint16_t w = 0; w < 4; ++w)
    LatchWord(w, static_cast<uint8_t>(0x10 + w), static_cast<uint8_t>(0x20 + w));
  WritePage();
  // The read back begins with load commands, so the page write has to be finished first.
  WaitFor(5);
  // Word 3 occupies bytes 6 and 7, low byte first, which gives 0x13 and 0x23.
  EXPECT_EQ(target().Flash()[6], 0x13);
  EXPECT_EQ(target().Flash()[7], 0x23);
  EXPECT_EQ(ReadFlashByte(2, false), 0x12);
  EXPECT_EQ(ReadFlashByte(2, true), 0x22);
  EXPECT_EQ(target().Counts().flashPagesWritten, 1u);
  EXPECT_EQ(target().Violations().Total(), 0u);
}

TEST_F(TargetTest, APageLoadedInPartProgramsOnlyItsLoadedWords) {
  jtag.EnterProgMode();
  jtag.Command(0x2310);
  jtag.Command(0x0700);
  // Page 0 is filled with zeros so that leftovers in the page buffer would show: without a fresh
  // buffer, the last six bytes of page 1 would become 0x00 below.
  for (uint16_t w = 0; w < 4; ++w) LatchWord(w, 0x00, 0x00);
  WritePage();
  WaitFor(5);
  LatchWord(4, 0x44, 0x55);
  WritePage();
  WaitFor(5);
  const std::vector<uint8_t> page1(target().Flash().begin() + 8, target().Flash().begin() + 16);
  EXPECT_EQ(page1, (std::vector<uint8_t>{0x44, 0x55, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(TargetTest, ProgrammingOnlyClearsBitsAndEraseSetsThem) {
  target().Flash()[0] = 0x0F;
  target().Flash()[1] = 0xFF;
  target().Eeprom()[2] = 0x3C;
  target().Lock() = 0xF0;
  jtag.EnterProgMode();
  jtag.Command(0x2310);
  jtag.Command(0x0700);
  LatchWord(0, 0xF5, 0xA5);
  WritePage();
  WaitFor(5);
  // No byte is latched this time, so the write edge programs the data register straight into
  // EEPROM byte 2. The address high byte is still 0 from the flash part.
  jtag.Command(0x2311);
  jtag.Command(0x0302);
  jtag.Command(0x13F0);
  jtag.Command(0x3100);
  jtag.Command(0x3300);
  WaitFor(9);
  jtag.Command(0x2320);
  jtag.Command(0x13CF);
  for (uint16_t w : {0x3300, 0x3100, 0x3300, 0x3300}) jtag.Command(w);
  // Programming is an AND with the old value: 0x0F & 0xF5 is 0x05, 0xFF & 0xA5 is 0xA5, 0x3C &
  // 0xF0 is 0x30 and, for the lock byte, 0xF0 & 0xCF is 0xC0.
  EXPECT_EQ(target().Flash()[0], 0x05);
  EXPECT_EQ(target().Flash()[1], 0xA5);
  EXPECT_EQ(target().Eeprom()[2], 0x30);
  EXPECT_EQ(target().Lock(), 0xC0);
}

TEST_F(TargetTest, PageLoadStreamFillsTheBufferFromTheLoadedAddress) {
  jtag.EnterProgMode();
  jtag.Command(0x2310);
  jtag.Command(0x0700);
  jtag.Command(0x0304);  // word 4: page 1
  // Selecting the stream takes its start from the loaded address, here word 4 and so byte 8. The
  // address therefore has to be loaded before this scan.
  jtag.Ir(0x6);
  jtag.Dr(0x8877665544332211, 64);  // the first byte shifted is 0x11
  // The stream moves a position of its own and leaves the address at word 4, so the write edge
  // still hits page 1.
  jtag.Ir(0x5);
  WritePage();
  WaitFor(5);
  const std::vector<uint8_t> page1(target().Flash().begin() + 8, target().Flash().begin() + 16);
  EXPECT_EQ(page1, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(target().Counts().flashBytesLoaded, 8u);
}

TEST_F(TargetTest, PageReadShiftsTheFirstByteTwiceInALongScanAndOneByteAScanOtherwise) {
  for (int i = 0; i < 8; ++i) target().Flash()[8 + i] = static_cast<uint8_t>(0xA0 + i);
  jtag.EnterProgMode();
  jtag.Command(0x2302);
  jtag.Command(0x0700);
  jtag.Command(0x0304);
  jtag.Ir(0x7);
  // Eight bytes take nine byte times: the capture loads 0xA0, the eighth shift loads 0xA0 again
  // and moves on, and each later group of eight brings the next byte.
  std::vector<bool> out = jtag.Scan(false, std::vector<bool>(72, true));
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 9; ++i) bytes.push_back(static_cast<uint8_t>(Player::Value(out, 8 * i, 8)));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
  // Leaving the instruction and selecting it again sets the stream back to the loaded address, so
  // the next reads begin at 0xA0 once more.
  jtag.Ir(0x5);
  jtag.Ir(0x7);
  std::vector<uint8_t> single;
  // An eight-bit scan ends just as the position moves on, and the next capture starts from there.
  // Short scans therefore see no repeated byte.
  for (int i = 0; i < 3; ++i) single.push_back(static_cast<uint8_t>(jtag.Dr(0xFF, 8)));
  EXPECT_EQ(single, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2}));
}

TEST_F(TargetTest, EepromBytesAndPages) {
  jtag.EnterProgMode();
  jtag.Command(0x2311);
  jtag.Command(0x0700);
  jtag.Command(0x0305);
  jtag.Command(0x13AA);
  jtag.Command(0x3100);
  jtag.Command(0x3300);
  WaitFor(9);
  // Latching a byte marks the page buffer as loaded, and that makes the next write edge a page
  // write where the one above was a byte write.
  for (uint8_t a = 8; a < 12; ++a) {
    jtag.Command(0x0300 | a);
    jtag.Command(0x1300 | static_cast<uint8_t>(0x40 + a));
    jtag.Command(0x3700);
    jtag.Command(0x7700);
    jtag.Command(0x3700);
  }
  for (uint16_t w : {0x3300, 0x3100, 0x3300, 0x3300}) jtag.Command(w);
  WaitFor(9);
  EXPECT_EQ(target().Eeprom()[5], 0xAA);
  const std::vector<uint8_t> page(target().Eeprom().begin() + 8, target().Eeprom().begin() + 12);
  EXPECT_EQ(page, (std::vector<uint8_t>{0x48, 0x49, 0x4A, 0x4B}));
  EXPECT_EQ(target().Counts().eepromBytesWritten, 1u);
  EXPECT_EQ(target().Counts().eepromPagesWritten, 1u);
  // The tool's read: address, 0x33 with the low byte, output enable, compare scan.
  jtag.Command(0x2303);
  jtag.Command(0x0700);
  jtag.Command(0x030A);
  jtag.Command(0x330A);
  jtag.Command(0x3200);
  EXPECT_EQ(jtag.Command(0x3300) & 0xFF, 0x4A);
  EXPECT_EQ(target().Violations().Total(), 0u);
}

// The fuse written by each write-strobe pair, and the byte read by each output-enable word.
TEST(FuseTest, SelectLinesPickTheFuseAndLockBytes) {
  for (int fuseBytes : {2, 3}) {
    TargetConfig config = SmallDevice();
    config.fuseBytes = fuseBytes;
    // Writes finish at once, so the three fuse writes can follow each other without waits.
    config.instant = true;
    Chain chain(config, {}, {});
    Player jtag(chain);
    jtag.Reset();
    chain.Target().Lock() = 0x3C;
    jtag.EnterProgMode();
    jtag.Command(0x2340);
    const struct {
      uint8_t value;
      uint16_t idle, write;
    } writes[] = {{0x0A, 0x3B00, 0x3900}, {0x5B, 0x3700, 0x3500}, {0x6C, 0x3300, 0x3100}};
    for (const auto& w : writes) {
      jtag.Command(0x1300 | w.value);
      for (uint16_t word : {w.idle, w.write, w.idle, w.idle}) jtag.Command(word);
    }
    // With two fuse bytes the first pair selects a fuse that doesn't exist. It changes nothing and
    // isn't counted, so index 2 stays 0xFF and two writes remain.
    std::array<uint8_t, 3> expected{0x6C, 0x5B, fuseBytes == 3 ? uint8_t{0x0A} : uint8_t{0xFF}};
    EXPECT_EQ(chain.Target().Fuses(), expected) << fuseBytes;
    EXPECT_EQ(chain.Target().Counts().fuseWrites, fuseBytes == 3 ? 3u : 2u);
    jtag.Command(0x2304);
    const struct {
      uint16_t select, compare;
      uint8_t byte;
    } reads[] = {{0x3A00, 0x3F00, expected[2]},
                 {0x3E00, 0x3F00, 0x5B},
                 {0x3200, 0x3300, 0x6C},
                 {0x3600, 0x3700, 0x3C}};
    for (const auto& r : reads) {
      jtag.Command(r.select);
      EXPECT_EQ(jtag.Command(r.compare) & 0xFF, r.byte) << std::hex << r.select;
    }
  }
}

TEST_F(TargetTest, SignatureBytesByAddress) {
  jtag.EnterProgMode();
  jtag.Command(0x2308);
  for (uint16_t a : {0, 1, 2}) {
    jtag.Command(0x0300 | a);
    jtag.Command(0x3200);
    // The signature is read from its most significant byte: addresses 0, 1 and 2 give 0x5E, 0x94
    // and 0x03.
    EXPECT_EQ(jtag.Command(0x3300) & 0xFF, (0x5E9403 >> (8 * (2 - a))) & 0xFF);
  }
}

TEST_F(TargetTest, AddressesBeyondTheMemoryAreReported) {
  jtag.EnterProgMode();
  jtag.Command(0x2310);
  jtag.Command(0x0700);
  jtag.Command(0x0380);  // word 128 is byte 256, one past the flash
  WritePage();
  // No wait is needed before this load, because a write refused for its address starts no busy
  // time.
  jtag.Command(0x2303);
  jtag.Command(0x0310);  // EEPROM byte 16, one past the EEPROM
  jtag.Command(0x3200);
  EXPECT_EQ(Violations(Violation::kAddressRange), 2u);
  EXPECT_EQ(target().Counts().flashPagesWritten, 0u);
}

// Two devices ahead of the target (IR 3 and 8 bits) and one after it (IR 5 bits).
class ChainTest : public TargetTest {
 protected:
  // In bypass each other device adds one bit to a data scan, which makes one header bit and two
  // trailer bits. An instruction scan carries their whole registers: 5 header bits and 3 + 8 = 11
  // trailer bits.
  ChainTest() : TargetTest(SmallDevice(), {3, 8}, {5}) {}

  // An SVF scan with the chain description: header bits (devices after the target) first,
  // then the target's bits, then the trailer bits (devices ahead of it).
  std::vector<bool> Wrapped(uint64_t value, int n, int header, int trailer, bool fill) {
    std::vector<bool> bits(header, fill);
    for (bool b : Player::Bits(value, n)) bits.push_back(b);
    bits.insert(bits.end(), trailer, fill);
    return bits;
  }
  // Filling with ones puts the other devices into BYPASS, which is what makes the single padding
  // bits of the data scans right.
  void Ir(uint8_t code) { jtag.Scan(true, Wrapped(code, 4, 5, 11, true)); }
  uint16_t Command(uint16_t word) {
    auto out = jtag.Scan(false, Wrapped(word, 15, 1, 2, false));
    // The first bit out belongs to the device after the target, so the target's 15 bits start at
    // offset 1.
    return static_cast<uint16_t>(Player::Value(out, 1, 15));
  }
};

TEST_F(ChainTest, ScansCarryTheOtherDevicesBits) {
  // One header bit and 32 bits of IDCODE fit into 34 clocks. The whole chain holds 35, but the
  // length of an IDCODE scan isn't checked.
  EXPECT_EQ(Player::Value(jtag.Scan(false, std::vector<bool>(34, false)), 1, 32), kDefaultIdcode);
  Ir(0xC);
  jtag.Scan(false, Wrapped(1, 1, 1, 2, false));
  Ir(0x4);
  jtag.Scan(false, Wrapped(0xA370, 16, 1, 2, false));
  EXPECT_TRUE(target().InProgMode());
  Ir(0x5);
  EXPECT_EQ(target().Instruction(), instr::kProgCommands);
  Command(0x2308);
  Command(0x0301);
  Command(0x3200);
  EXPECT_EQ(Command(0x3300) & 0xFF, 0x94);
  EXPECT_EQ(target().Violations().Total(), 0u);
  // The target's 15 bits alone are not what the chain holds there.
  jtag.Command(0x2380);
  // The target expects 15 + 3 = 18 shifts for a command and drops the word, so the erase selection
  // isn't even loaded.
  EXPECT_EQ(Violations(Violation::kScanLength), 1u);
  EXPECT_EQ(target().Counts().chipErases, 0u);
}

// Page data must reach the target without header bits, or every byte is off by one bit.
TEST(OneAfterTest, HeaderBitsInPageDataMisalignThePage) {
  for (bool header : {false, true}) {
    Chain fresh(SmallDevice(), {}, {5});
    Player p(fresh);
    p.Reset();
    auto ir = [&](uint8_t code) {
      std::vector<bool> bits(5, true);
      for (bool b : Player::Bits(code, 4)) bits.push_back(b);
      p.Scan(true, bits);
    };
    auto dr = [&](uint64_t value, int n, bool withHeader) {
      std::vector<bool> bits(withHeader ? 1 : 0, false);
      for (bool b : Player::Bits(value, n)) bits.push_back(b);
      p.Scan(false, bits);
    };
    ir(0xC);
    dr(1, 1, true);
    ir(0x4);
    dr(0xA370, 16, true);
    ir(0x5);
    dr(0x2310, 15, true);
    dr(0x0700, 15, true);
    dr(0x0300, 15, true);
    ir(0x6);
    // This is the one scan whose header varies. The command scans need theirs, since their length
    // is checked, while the page data is taken from the first bit that arrives.
    dr(0x8877665544332211, 64, header);
    ir(0x5);
    for (uint16_t w : {0x3700, 0x3500, 0x3700, 0x3700}) dr(w, 15, true);
    // With a leading 0 the first eight bits are 0,1,0,0,0,1,0,0, least significant first, so byte
    // 0 becomes 0x22 and not 0x11.
    EXPECT_EQ(fresh.Target().Flash()[0] == 0x11, !header);
  }
}

}  // namespace
}  // namespace zelsim
