// The remote-bitbang decoder over a chain, and the dump and report writers.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "hex/hex_file.h"
#include "tests/support/memory_io.h"
#include "zelsim/output.h"
#include "zelsim/remote_bitbang.h"

namespace zelsim {
namespace {

// Drives RemoteBitbang with the bytes a client would send and checks the replies, the chain's
// state and the written text. Bit builds the bytes of one clock, longer streams are joined from
// it, and Feed hands them to the decoder, which clocks the chain. The dump tests skip the protocol
// and fill a memory or a target directly, while the report tests first run a session to a chosen
// end. The device is instant, with two sizes and a signature that stand apart from the defaults
// the other tests rely on.
TargetConfig Device() {
  TargetConfig c;
  c.name = "ZELdev20";
  c.flashSize = 16384;
  c.eepromSize = 512;
  c.flashPageSize = 128;
  c.eepromPageSize = 4;
  c.signature = 0x5E9403;
  c.instant = true;
  return c;
}

// The bytes OpenOCD sends for one bit: TCK low with TMS and TDI, a read, TCK high.
std::string Bit(bool tms, bool tdi, bool read) {
  // TDI has weight 1 and TMS weight 2, and TCK high adds 4, so Bit(true, false, true) gives "2R6".
  // The read sits before the rising edge because that edge shifts the register on and would lose
  // the bit.
  int pins = (tms ? 2 : 0) | (tdi ? 1 : 0);
  std::string s(1, static_cast<char>('0' + pins));
  if (read) s += 'R';
  s += static_cast<char>('4' + pins);
  return s;
}

// Reset, then a 32-bit DR scan from Run-Test/Idle that reads every bit.
std::string ReadIdcodeStream() {
  std::string s;
  // Five edges with TMS high reach Test-Logic-Reset from any state. The reset also selects IDCODE,
  // which is why the DR scan below needs no IR scan first.
  for (int i = 0; i < 5; ++i) s += Bit(true, false, false);
  s += Bit(false, false, false);  // Run-Test/Idle
  s += Bit(true, false, false);   // Select-DR-Scan
  s += Bit(false, false, false);  // Capture-DR
  s += Bit(false, false, false);  // Shift-DR
  // TMS is high on the last bit only: that edge still shifts bit 31 and moves to Exit1-DR at the
  // same time.
  for (int i = 0; i < 32; ++i) s += Bit(i == 31, false, true);
  s += Bit(true, false, false);  // Update-DR
  s += Bit(false, false, false);
  return s;
}

uint32_t Decode(const std::string& replies) {
  uint32_t v = 0;
  // The first reply is bit 0, since the register shifts out its lowest bit first. The limit of 32
  // keeps the shift within the width of the type, and missing replies read as 0, so a caller that
  // cares about the count must check it separately.
  for (size_t i = 0; i < replies.size() && i < 32; ++i) v |= uint32_t{replies[i] == '1'} << i;
  return v;
}

TEST(RemoteBitbangTest, AnswersEveryReadInOrder) {
  Chain chain(Device(), {}, {});
  RemoteBitbang protocol(chain);
  std::string stream = ReadIdcodeStream(), replies;
  // Batches that split the stream anywhere give the same answers.
  for (size_t at = 0; at < stream.size(); at += 7) {
    // The stream is 118 bytes, so this makes 16 batches of 7 and one of 6, and some cuts fall
    // inside a three-byte read bit. Pin levels must therefore survive between calls, and replies
    // must be appended rather than replaced.
    protocol.Feed(stream.data() + at, std::min<size_t>(7, stream.size() - at), replies);
  }
  ASSERT_EQ(replies.size(), 32u);
  EXPECT_EQ(Decode(replies), kDefaultIdcode);
  EXPECT_EQ(chain.State(), TapState::kRunTestIdle);
}

TEST(RemoteBitbangTest, UnknownBytesAreReportedAndIgnored) {
  Chain chain(Device(), {}, {});
  RemoteBitbang protocol(chain);
  std::string stream = ReadIdcodeStream();
  // Position 40 lies between the TCK-low byte and the 'R' of a read bit, so a decoder that let
  // unknown bytes touch the pins would spoil the IDCODE. The two bytes inserted at the front
  // afterwards move the newline to offset 42; 'B' and 'b' are the protocol's blink commands and
  // must not count as unknown.
  stream.insert(40, "\nx");
  stream.insert(0, "Bb");
  std::string replies;
  EXPECT_EQ(protocol.Feed(stream.data(), stream.size(), replies), stream.size());
  EXPECT_EQ(Decode(replies), kDefaultIdcode);
  ASSERT_EQ(protocol.UnknownCount(), 2u);
  EXPECT_EQ(protocol.Unknown()[0].value, '\n');
  EXPECT_EQ(protocol.Unknown()[0].offset, 42u);
  EXPECT_EQ(protocol.Unknown()[1].value, 'x');
}

TEST(RemoteBitbangTest, OnlyRisingEdgesClockAndQuitEndsTheStream) {
  Chain chain(Device(), {}, {});
  RemoteBitbang protocol(chain);
  std::string replies;
  std::string stream =
      "0404"
      "4545"
      "Q04";
  // The first four bytes hold two rising edges. In the next four TCK stays high and only TDI
  // changes, so they clock nothing. Feed stops after the 'Q', the ninth byte; had it gone on, the
  // last "04" would have made a third cycle.
  EXPECT_EQ(protocol.Feed(stream.data(), stream.size(), replies), 9u);
  EXPECT_TRUE(protocol.QuitReceived());
  EXPECT_EQ(chain.Cycles(), 2u);
}

TEST(RemoteBitbangTest, ResetPins) {
  Chain chain(Device(), {}, {});
  RemoteBitbang protocol(chain);
  std::string replies;
  std::string toShift = Bit(false, false, false) + Bit(true, false, false) +
                        Bit(false, false, false) + Bit(false, false, false);
  protocol.Feed(toShift.data(), toShift.size(), replies);
  ASSERT_EQ(chain.State(), TapState::kShiftDr);
  // No pin byte goes with it, so the TAP has to leave Shift-DR without a clock edge.
  protocol.Feed("t", 1, replies);  // TRST
  EXPECT_EQ(chain.State(), TapState::kTestLogicReset);
  protocol.Feed("s", 1, replies);  // SRST holds the core in reset
  EXPECT_TRUE(chain.Target().CoreInReset());
  protocol.Feed("r", 1, replies);
  EXPECT_FALSE(chain.Target().CoreInReset());
}

TEST(OutputTest, DumpsReadBackThroughTheToolsHexReader) {
  // One size fits in the 16-bit address of an Intel HEX record, while the other needs the extended
  // linear address record, type 04, to get past 64 KiB.
  for (size_t size : {512u, 131072u}) {
    std::vector<uint8_t> memory(size);
    // Seeding with the size makes the contents the same on every run.
    std::mt19937 random(static_cast<unsigned>(size));
    for (auto& b : memory) b = static_cast<uint8_t>(random());
    std::ostringstream out;
    WriteIntelHex(out, memory);
    EXPECT_EQ(out.str().find(":02000004") != std::string::npos, size > 65536);
    vudezo::testing::MemoryIo mem;
    mem.files["dump.hex"] = out.str();
    vudezo::HexFile hex(mem.io);
    std::vector<uint8_t> back(size, 0);
    ASSERT_TRUE(hex.Read("dump.hex", back.data(), back.size())) << hex.Get_Error_Text();
    EXPECT_EQ(back, memory) << size;
  }
}

TEST(OutputTest, FusesFileHasTheExtendedByteOnlyOnThreeByteDevices) {
  for (int fuseBytes : {2, 3}) {
    TargetConfig config = Device();
    config.fuseBytes = fuseBytes;
    ZelTarget target(config);
    // All three bytes are set on both devices, so on the two-byte one the writer must leave 0xFD
    // out because of the configuration, not because the value is absent.
    target.Fuses() = {0xE1, 0x99, 0xFD};
    target.Lock() = 0xFC;
    std::ostringstream out;
    WriteFuses(out, target);
    EXPECT_EQ(out.str(), fuseBytes == 3 ? "low 0xe1\nhigh 0x99\nextended 0xfd\nlock 0xfc\n"
                                        : "low 0xe1\nhigh 0x99\nlock 0xfc\n");
  }
}

TEST(OutputTest, ReportOfASessionCutMidScanInProgrammingMode) {
  Chain chain(Device(), {}, {});
  RemoteBitbang protocol(chain);
  std::string stream, replies;
  auto ir = [&](uint8_t code) {
    stream += Bit(true, false, false) + Bit(true, false, false) + Bit(false, false, false) +
              Bit(false, false, false);
    for (int i = 0; i < 4; ++i) stream += Bit(i == 3, (code >> i) & 1, false);
    stream += Bit(true, false, false) + Bit(false, false, false);
  };
  // With `finish` false the last bit keeps TMS low, so the TAP stays in Shift-DR and no update
  // follows.
  auto dr = [&](uint32_t value, int n, bool finish) {
    stream += Bit(true, false, false) + Bit(false, false, false) + Bit(false, false, false);
    for (int i = 0; i < n; ++i) stream += Bit(finish && i == n - 1, (value >> i) & 1, false);
    if (finish) stream += Bit(true, false, false) + Bit(false, false, false);
  };
  // Lands in Run-Test/Idle, where `ir` and a finished `dr` both begin and end.
  stream += Bit(false, false, false);
  ir(0xC);
  dr(1, 1, true);
  ir(0x4);
  dr(0xA370, 16, true);
  ir(0x5);
  // Only 12 of a command's 15 bits are shifted, and without Update-DR the command never takes
  // effect. The report is written without the ReportUnfinished step of RunZelsim, so the bad
  // ending shows as a warning and the violations stay at 0.
  dr(0x2380, 12, false);
  protocol.Feed(stream.data(), stream.size(), replies);
  std::ostringstream out;
  WriteReport(out, chain, protocol, SessionEnd{});
  const std::string report = out.str();
  for (const char* line : {"session: the client disconnected without quitting", "TAP in DRSHIFT",
                           "programming mode: entered 1, left 0, active at the end",
                           "violations: 0\n", "warning: programming mode was not left"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
}

TEST(OutputTest, ReportListsTheFirstHundredViolationsAndCountsThemAll) {
  Chain chain(Device(), {}, {});
  RemoteBitbang protocol(chain);
  std::string stream, replies;
  stream += Bit(false, false, false);
  // 150 DR scans of 1 bit into IDCODE's neighbour ZEL_RESET would be fine; 2 bits are not.
  stream += Bit(true, false, false) + Bit(true, false, false) + Bit(false, false, false) +
            Bit(false, false, false);
  for (int i = 0; i < 4; ++i) stream += Bit(i == 3, (0xC >> i) & 1, false);
  stream += Bit(true, false, false) + Bit(false, false, false);
  for (int k = 0; k < 150; ++k) {
    stream += Bit(true, false, false) + Bit(false, false, false) + Bit(false, false, false);
    // Two shifted bits, both 1, the second with TMS high to leave Shift-DR.
    stream += Bit(false, true, false) + Bit(true, true, false);
    stream += Bit(true, false, false) + Bit(false, false, false);
  }
  protocol.Feed(stream.data(), stream.size(), replies);
  std::ostringstream out;
  WriteReport(out, chain, protocol, SessionEnd{true, false});
  const std::string report = out.str();
  EXPECT_NE(report.find("violations: 150\n  scan of the wrong length: 150\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("DR scan of 2 bits into ZEL_RESET, where the chain holds 1"),
            std::string::npos);
  EXPECT_NE(report.find("(only the first 100 are listed)"), std::string::npos);
  // A 1 in ZEL_RESET would hold the core in reset, so this shows that a scan of the wrong length
  // is counted but not acted on.
  EXPECT_FALSE(chain.Target().CoreInReset());
}

}  // namespace
}  // namespace zelsim
