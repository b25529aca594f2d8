// The word that a repeated poll of the ready flag shifts in, against the target model: neither
// it nor the word one bit lower that OpenOCD's retry path leaves in the command register may
// disturb a write that runs, or start one when it is over. The last command of a write, which
// the single poll of an SVF file repeats, fails the same check once shifted.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "programmer/zel.h"
#include "zelsim/chain.h"
#include "zelsim/tests/player.h"

namespace zelsim {
namespace {

using testing::Player;
using testing::SmallDevice;

// Each write of the tool, from its operation select to its last command before the wait.
struct WriteCase {
  const char* name;
  std::vector<uint16_t> words;
};
const WriteCase kWrites[] = {
    {"chip erase", {0x2380, 0x3180, 0x3380, 0x3380}},
    {"flash page",
     {0x2310, 0x0700, 0x0300, 0x1312, 0x1734, 0x3700, 0x7700, 0x3700, 0x3700, 0x3500, 0x3700,
      0x3700}},
    {"EEPROM byte", {0x2311, 0x0700, 0x0305, 0x13AA, 0x3100, 0x3300}},
    {"EEPROM page",
     {0x2311, 0x0700, 0x0308, 0x1348, 0x3700, 0x7700, 0x3700, 0x3300, 0x3100, 0x3300, 0x3300}},
    {"low fuse", {0x2340, 0x13E1, 0x3300, 0x3100, 0x3300, 0x3300}},
    {"high fuse", {0x2340, 0x1319, 0x3700, 0x3500, 0x3700, 0x3700}},
    {"extended fuse", {0x2340, 0x13FD, 0x3B00, 0x3900, 0x3B00, 0x3B00}},
    {"lock bits", {0x2320, 0x13FC, 0x3300, 0x3100, 0x3300, 0x3300}},
};

struct Snapshot {
  std::vector<uint8_t> flash, eeprom;
  std::array<uint8_t, 3> fuses;
  uint8_t lock;
  std::array<uint64_t, 10> counts;
  bool operator==(const Snapshot& o) const {
    return flash == o.flash && eeprom == o.eeprom && fuses == o.fuses && lock == o.lock &&
           counts == o.counts;
  }
};

Snapshot Take(const ZelTarget& t) {
  const TargetCounts& c = t.Counts();
  return {t.Flash(),
          t.Eeprom(),
          t.Fuses(),
          t.Lock(),
          {c.progModeEntered, c.progModeLeft, c.chipErases, c.flashPagesWritten, c.flashBytesLoaded,
           c.eepromBytesWritten, c.eepromPagesWritten, c.eepromPageBytesWritten, c.fuseWrites,
           c.lockWrites}};
}

// Runs `write`, then polls with `word` and its one-bit-lower form, many times while the write
// runs and again after it ended. True when the target did exactly what the write alone did.
bool PollIsHarmless(const WriteCase& write, uint16_t word) {
  Chain chain(SmallDevice(), {}, {});
  Player jtag(chain);
  ZelTarget& target = chain.Target();
  jtag.Reset();
  jtag.EnterProgMode();
  for (uint16_t w : write.words) jtag.Command(w);
  EXPECT_TRUE(target.Busy()) << write.name;
  const Snapshot after = Take(target);
  const uint16_t shifted = static_cast<uint16_t>(word >> 1);
  int whileBusy = 0;
  // Bounded: a bad word starts a new write each time the last one ends.
  for (; target.Busy() && whileBusy < 1000; ++whileBusy) {
    jtag.Command(word);
    jtag.Command(shifted);
  }
  EXPECT_GE(whileBusy, 5) << write.name;
  jtag.Idle(100 * 20);
  EXPECT_FALSE(target.Busy()) << write.name;
  bool ready = true;
  for (int i = 0; i < 40; ++i) {
    ready = ready && (jtag.Command(word) & 0x200) != 0;
    jtag.Command(shifted);
  }
  return ready && !target.Busy() && Take(target) == after && target.Violations().Total() == 0;
}

TEST(PollWordTest, RepeatedAndShiftedPollsLeaveEveryWriteAlone) {
  for (const WriteCase& write : kWrites) {
    EXPECT_TRUE(PollIsHarmless(write, vudezo::kPollWord[0] << 8 | vudezo::kPollWord[1]))
        << write.name;
  }
}

TEST(PollWordTest, TheLastCommandOfAWriteShiftedByOneBitWritesAgain) {
  // The check above catches a bad word: 0x3380 and 0x3B00 one bit lower pull the write line low.
  for (uint16_t last : {0x3380, 0x3300, 0x3B00}) {
    EXPECT_FALSE(PollIsHarmless(kWrites[0], last)) << std::hex << last;
  }
}

}  // namespace
}  // namespace zelsim
