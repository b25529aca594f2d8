// The XSVF writer, byte for byte: records of every command, settings written only when they
// change, the chain folded into every scan, waits, the polling loop, comments and the frame.
// Files are read back through the test decoder, so a failure shows commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/memory_io.h"
#include "tests/support/xsvf_decode.h"
#include "writer/frame.h"
#include "xsvf/xsvf_file.h"

namespace vudezo {
namespace {

using testing::DecodeXsvf;
using testing::MemoryIo;

// Lines of a listing, without the frame: the six commands of the opening and the two of the
// end at comment level 0.
constexpr const char kOpening[] = "XREPEAT 0\nXRUNTEST 0\nXENDIR 0\nXENDDR 0\nXSTATE 0\nXSTATE 1\n";
constexpr const char kEnding[] = "XSTATE 0\nXCOMPLETE\n";

class XsvfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // The listing of a whole file whose body `body` writes.
  template <typename Body>
  std::string File(uint8_t level, const ChainDescription& chain, Body body, int32_t tckKhz = 1000) {
    MemoryIo mem;
    XsvfFile x(tckKhz);
    x.Set_Comment_Level(level);
    x.Open(mem.io.createOutput("out.xsvf"));
    FileHeader header;
    header.banner = kBanner;
    header.made = 1068223329;  // 11/07/03 16:42:09 UTC
    header.commandLine = "vudezo -ox";
    header.chain = chain;
    x.Begin(header);
    body(x);
    ended = x.End();
    EXPECT_TRUE(x.Commit());
    bytes = mem.Output("out.xsvf");
    testing::XsvfListing listing = DecodeXsvf(bytes);
    EXPECT_EQ(listing.error, "") << listing.Text();
    longest = listing.longestShift;
    return listing.Text();
  }

  // Only what `body` wrote, at level 0 without a chain (or with `chain`).
  template <typename Body>
  std::string Body_Of(Body body, const ChainDescription& chain = {}, int32_t tckKhz = 1000) {
    std::string all = File(0, chain, body, tckKhz);
    EXPECT_EQ(all.substr(0, sizeof kOpening - 1), kOpening);
    EXPECT_EQ(all.substr(all.size() - (sizeof kEnding - 1)), kEnding);
    if (all.size() < sizeof kOpening + sizeof kEnding - 2) return all;
    return all.substr(sizeof kOpening - 1,
                      all.size() - (sizeof kOpening - 1) - (sizeof kEnding - 1));
  }

  bool ended = false;
  std::string bytes;
  uint64_t longest = 0;
};

TEST_F(XsvfWriterTest, FrameAtLevelTwoWithEveryHeaderText) {
  ChainDescription chain{4, 0, 1, 0};
  std::string got = File(2, chain, [](XsvfFile&) {});
  EXPECT_EQ(got,
            "XCOMMENT \"VUDezo v1.3\"\n"
            "XCOMMENT \"This file was made: 11/07/03 16:42:09\"\n"
            "XCOMMENT \"with this cmd: vudezo -ox\"\n"
            "XCOMMENT \"Init Sequence\"\n"
            "XREPEAT 0\nXRUNTEST 0\nXENDIR 0\nXENDDR 0\n"
            "XCOMMENT \"Head/Trailer description\"\n"
            "XSTATE 0\nXSTATE 1\n"
            "XCOMMENT \"End Sequence\"\n"
            "XSTATE 0\n"
            "XCOMMENT \"EOF\"\n"
            "XCOMPLETE\n");
  EXPECT_TRUE(ended);
}

TEST_F(XsvfWriterTest, EncodingOfTheRecords) {
  // Big-endian numbers and zero-terminated text, byte for byte.
  Body_Of([](XsvfFile& x) {
    const uint8_t cmd[2] = {0x23, 0x80};
    x.Write_SDR(15, cmd, nullptr, nullptr);
    x.Write_Wait(70000, WaitUnit::kMilliseconds);
    x.Write_SIR(0x5);
  });
  const std::string body = bytes.substr(2 + 5 + 2 + 2 + 2 + 2);
  const std::string want(
      "\x08\x00\x00\x00\x0f"          // XSDRSIZE 15
      "\x01\x00\x00"                  // XTDOMASK 0000
      "\x03\x23\x80"                  // XSDR 2380
      "\x17\x01\x01\x04\x2c\x1d\x80"  // XWAIT 1 1 70000000
      "\x02\x04\x05"                  // XSIR 4 05
      "\x12\x00\x00",                 // XSTATE 0, XCOMPLETE
      24);
  EXPECT_EQ(body, want);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\x07\x00", 2));
}

TEST_F(XsvfWriterTest, CommentsFromLevelOneUpAndNeverAtLevelZero) {
  struct Case {
    uint8_t runLevel;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {0, {}},
      {1, {"one"}},
      {2, {"one", "two"}},
      {3, {"one", "two", "three"}},
      {255, {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    std::string all = File(c.runLevel, {}, [](XsvfFile& x) {
      x.Write_State(TapState::kIdle);
      x.Comment("", 0);
      x.Comment("zero", 0);
      x.Comment("one", 1);
      x.Comment("two", 2);
      x.Comment("three", 3);
      x.Write_State(TapState::kIdle);
    });
    size_t from = all.find("XSTATE 1\nXSTATE 1\n");
    ASSERT_NE(from, std::string::npos) << all;
    from += 18;
    std::string want;
    for (const std::string& w : c.written) want += "XCOMMENT \"" + w + "\"\n";
    EXPECT_EQ(all.substr(from, all.find("XSTATE 1\n", from) - from), want) << int{c.runLevel};
  }
}

struct ScanCase {
  const char* name;
  ChainDescription chain;
  uint32_t bits;
  std::vector<uint8_t> tdi, tdo, mask;
  const char* expected;
};

TEST_F(XsvfWriterTest, DataScansFoldTheChainIn) {
  const ScanCase cases[] = {
      {"command", {}, 15, {0x23, 0x80}, {}, {}, "XSDRSIZE 15\nXTDOMASK 0000\nXSDR 2380\n"},
      {"compare",
       {},
       15,
       {0x33, 0x00},
       {0x00, 0xA1},
       {0x00, 0xFF},
       "XSDRSIZE 15\nXTDOMASK 00ff\nXSDRTDO 3300 00a1\n"},
      {"one bit", {}, 1, {0x01}, {}, {}, "XSDRSIZE 1\nXTDOMASK 00\nXSDR 01\n"},
      {"enable value", {}, 16, {0xA3, 0x70}, {}, {}, "XSDRSIZE 16\nXTDOMASK 0000\nXSDR a370\n"},
      // One bypass bit after the target (shifted first) and three ahead of it: the command
      // moves up by one bit, and nothing of the bypass bits is compared.
      {"command in a chain",
       {0, 0, 1, 3},
       15,
       {0x23, 0x80},
       {},
       {},
       "XSDRSIZE 19\nXTDOMASK 000000\nXSDR 004700\n"},
      {"compare in a chain",
       {0, 0, 1, 3},
       15,
       {0x33, 0x00},
       {0x00, 0xA1},
       {0x00, 0xFF},
       "XSDRSIZE 19\nXTDOMASK 0001fe\nXSDRTDO 006600 000142\n"},
      {"byte after nine devices",
       {0, 0, 9, 0},
       8,
       {0xFF},
       {0x11},
       {0xFF},
       "XSDRSIZE 17\nXTDOMASK 01fe00\nXSDRTDO 01fe00 002200\n"},
      {"two ahead only", {0, 0, 0, 2}, 1, {0x01}, {}, {}, "XSDRSIZE 3\nXTDOMASK 00\nXSDR 01\n"},
      // A compare without a mask compares every bit of the target.
      {"compare without mask",
       {0, 0, 1, 0},
       8,
       {0xFF},
       {0x80},
       {},
       "XSDRSIZE 9\nXTDOMASK 01fe\nXSDRTDO 01fe 0100\n"},
  };
  for (const ScanCase& c : cases) {
    std::string got = Body_Of(
        [&](XsvfFile& x) {
          x.Write_SDR(c.bits, c.tdi.data(), c.tdo.empty() ? nullptr : c.tdo.data(),
                      c.mask.empty() ? nullptr : c.mask.data());
        },
        c.chain);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(XsvfWriterTest, InstructionScansCarryOnesForTheOtherDevices) {
  struct Case {
    ChainDescription chain;
    uint8_t instruction;
    std::string expected;
  };
  const Case cases[] = {
      {{}, 0xC, "XSIR 4 0c\n"},
      // Four IR bits after the target (shifted first), five ahead of it.
      {{4, 5, 1, 1}, 0x5, "XSIR 13 1f5f\n"},
      {{5, 0, 0, 0}, 0xC, "XSIR 9 019f\n"},
      {{0, 7, 0, 0}, 0x4, "XSIR 11 07f4\n"},
      {{251, 0, 0, 0}, 0x1, "XSIR 255 0f" + std::string(62, 'f') + "\n"},
  };
  for (const Case& c : cases) {
    std::string got = Body_Of([&](XsvfFile& x) { x.Write_SIR(c.instruction); }, c.chain);
    EXPECT_EQ(got, c.expected) << int{c.instruction};
  }
}

TEST_F(XsvfWriterTest, InstructionScansLongerThanOneByteCountsAreXsir2) {
  // 250 ones below the instruction 0x6 and two ones above it: 256 bits. The top byte holds
  // bits 255..248: the two ones ahead, 0110, and two of the ones after the target.
  std::string got = Body_Of([](XsvfFile& x) { x.Write_SIR(0x6); }, {250, 2, 0, 0});
  std::string want = "XSIR2 256 db" + std::string(62, 'f') + "\n";
  EXPECT_EQ(got, want);
  EXPECT_EQ(longest, 256u);
}

TEST_F(XsvfWriterTest, SettingsAreWrittenOnlyWhenTheyChange) {
  std::string got = Body_Of([](XsvfFile& x) {
    const uint8_t a[2] = {0x07, 0x00}, b[2] = {0x36, 0x00}, e[2] = {0x00, 0x5A},
                  m[2] = {0x00, 0xFF};
    x.Write_SDR(15, a, nullptr, nullptr);
    x.Write_SDR(15, a, nullptr, nullptr);
    x.Write_SDR(15, b, e, m);
    x.Write_SDR(15, b, e, m);
    x.Write_SDR(15, a, nullptr, nullptr);
    const uint8_t page[3] = {0x01, 0x02, 0x03};
    x.Write_SDR(24, page, nullptr, nullptr);
    x.Write_SDR(15, b, e, m);
  });
  EXPECT_EQ(got,
            "XSDRSIZE 15\nXTDOMASK 0000\nXSDR 0700\nXSDR 0700\n"
            "XTDOMASK 00ff\nXSDRTDO 3600 005a\nXSDRTDO 3600 005a\n"
            "XTDOMASK 0000\nXSDR 0700\n"
            // A new length needs its own mask.
            "XSDRSIZE 24\nXTDOMASK 000000\nXSDR 010203\n"
            "XSDRSIZE 15\nXTDOMASK 00ff\nXSDRTDO 3600 005a\n");
}

TEST_F(XsvfWriterTest, WaitsInMicroseconds) {
  struct Case {
    int32_t amount;
    WaitUnit unit;
    int32_t tckKhz;
    const char* expected;
  };
  const Case cases[] = {
      {15, WaitUnit::kMilliseconds, 1000, "XWAIT 1 1 15000\n"},
      {0, WaitUnit::kMilliseconds, 1000, "XWAIT 1 1 0\n"},
      {3750, WaitUnit::kTck, 1000, "XWAIT 1 1 3750\n"},
      {3750, WaitUnit::kTck, 500, "XWAIT 1 1 7500\n"},
      // Rounded up: a wait is never shorter than the cycles it stands for.
      {10, WaitUnit::kTck, 3, "XWAIT 1 1 3334\n"},
      {10, WaitUnit::kTck, 4000, "XWAIT 1 1 3\n"},
      // More microseconds than 32 bits hold: several waits, the sum exact.
      {5000000, WaitUnit::kMilliseconds, 1000, "XWAIT 1 1 4294967295\nXWAIT 1 1 705032705\n"},
  };
  for (const Case& c : cases) {
    std::string got = Body_Of([&](XsvfFile& x) { x.Write_Wait(c.amount, c.unit); }, {}, c.tckKhz);
    EXPECT_EQ(got, c.expected) << c.amount << " at " << c.tckKhz << " kHz";
  }
}

TEST_F(XsvfWriterTest, PollingIsACompareThatThePlayerRepeats) {
  const uint8_t last[2] = {0x33, 0x80}, word[2] = {0x37, 0x00}, ready[2] = {0x02, 0x00},
                next[2] = {0x23, 0x10};
  std::string got = Body_Of([&](XsvfFile& x) {
    PollScan poll;
    poll.bits = 15;
    poll.tdi = last;
    poll.repeatTdi = word;
    poll.tdo = ready;
    poll.mask = ready;
    poll.wait = 32;
    x.Write_Poll(poll);
    // The loop ends with the poll: the next scan neither repeats nor waits.
    x.Write_SDR(15, next, nullptr, nullptr);
    x.Write_Poll(poll);
    x.Write_SIR(0x5);
  });
  EXPECT_EQ(got,
            "XREPEAT 255\nXRUNTEST 500\nXSDRSIZE 15\nXTDOMASK 0200\nXSDRTDO 3700 0200\n"
            "XREPEAT 0\nXRUNTEST 0\nXTDOMASK 0000\nXSDR 2310\n"
            "XREPEAT 255\nXRUNTEST 500\nXTDOMASK 0200\nXSDRTDO 3700 0200\n"
            "XRUNTEST 0\nXSIR 4 05\n");
}

TEST_F(XsvfWriterTest, PollLoopOutlastsTheLongestWriteWellBeforeItGivesUp) {
  for (int32_t waitMs : {0, 1, 5, 9, 15, 32, 100, 4500, 1000000}) {
    XsvfFile::PollTiming t = XsvfFile::PollTimingFor(waitMs);
    const uint64_t waitUs = uint64_t(waitMs) * 1000;
    const uint64_t loopUs = uint64_t(t.repeats + 1) * t.intervalUs;
    EXPECT_GE(loopUs, 4 * waitUs) << waitMs;
    // Fine enough that a ready target is seen soon after its write ends.
    EXPECT_LE(t.intervalUs, waitUs / 32 + 1) << waitMs;
    EXPECT_GE(t.intervalUs, 1u) << waitMs;
  }
}

TEST_F(XsvfWriterTest, ScansLongerThanABlockArriveWhole) {
  // A 128 KiB page: the block buffer is handed on in the middle of the vector.
  std::vector<uint8_t> page(131072 + 1);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> mask(page.size(), 0xFF);
  File(0, {}, [&](XsvfFile& x) {
    x.Write_SDR(static_cast<uint32_t>(page.size() * 8), page.data(), nullptr, nullptr);
    x.Write_SDR(static_cast<uint32_t>(page.size() * 8), page.data(), page.data(), mask.data());
  });
  testing::XsvfListing listing = DecodeXsvf(bytes);
  ASSERT_EQ(listing.error, "");
  std::string hex;
  static const char* digits = "0123456789abcdef";
  for (uint8_t b : page) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  int seen = 0;
  for (const auto& c : listing.commands) {
    if (c.name == "XSDR") {
      EXPECT_EQ(c.fields, hex);
      ++seen;
    }
    if (c.name == "XSDRTDO") {
      EXPECT_EQ(c.fields, hex + " " + hex);
      ++seen;
    }
  }
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(longest, page.size() * 8);
}

TEST_F(XsvfWriterTest, ChainsTheFormatCannotHoldFailTheFile) {
  struct Case {
    ChainDescription chain;
    bool fits;
  };
  const Case cases[] = {
      {{65531, 0, 0, 0}, true},  {{65531, 1, 0, 0}, false},      {{0, 0, 65535, 0}, true},
      {{0, 0, 65535, 1}, false}, {{0, 0, 0, 2147483647}, false},
  };
  for (const Case& c : cases) {
    File(0, c.chain, [](XsvfFile& x) {
      const uint8_t cmd[2] = {0x23, 0x80};
      x.Write_SIR(0x5);
      x.Write_SDR(15, cmd, nullptr, nullptr);
    });
    EXPECT_EQ(ended, c.fits) << c.chain.hirBits << "," << c.chain.tirBits << ","
                             << c.chain.hdrDevices << "," << c.chain.tdrDevices;
  }
}

TEST_F(XsvfWriterTest, WriteFailuresAreReported) {
  MemoryIo mem;
  // A stream that fails every write, as a full disk does.
  bool committed = false;
  mem.io.createOutput = [&committed](const std::string&) -> std::unique_ptr<OutputFile> {
    return std::make_unique<StreamOutput>(std::make_unique<std::ostream>(nullptr),
                                          [&committed](std::ostream&) { committed = true; });
  };
  XsvfFile x(1000);
  x.Open(mem.io.createOutput("full.xsvf"));
  x.Begin(FileHeader{});
  EXPECT_FALSE(x.End());
  EXPECT_FALSE(x.Commit());
  EXPECT_FALSE(committed);
}

// Patterns: a run's writings after the first are the prepared bytes with the arguments filled
// in. They must be what the pattern's operations write one by one, whatever the settings in
// force before the run (another scan length, another mask, a poll's repeats), for masks that
// come from the arguments and change within a run, for fields of 9 and 16 bits, for chains
// (which the prepared form does not cover), for comments at every level, and across block
// boundaries; and Position() must stand at the last scan after every run.
PatternStep Command(uint8_t code, uint8_t from, uint32_t bits = 15) {
  PatternStep s;
  s.kind = PatternStep::Kind::kSdr;
  s.bits = bits;
  s.field[0][0] = code;
  s.from[0][1] = from;
  return s;
}

// A read of argument `value` under the mask of argument `mask`.
PatternStep Read(uint8_t code, uint8_t value, uint8_t mask) {
  PatternStep s = Command(code, PatternStep::kFixed);
  s.hasTdo = true;
  s.hasMask = true;
  s.from[1][1] = value;
  s.from[2][1] = mask;
  return s;
}

PatternStep Remark(const char* text, uint8_t level) {
  PatternStep s;
  s.text = text;
  s.level = level;
  return s;
}

TEST_F(XsvfWriterTest, PatternsWriteWhatTheirOperationsWrite) {
  constexpr uint8_t kFixed = PatternStep::kFixed;
  constexpr size_t kArgs = 16;
  PatternStep poll = Read(0x37, 3, kFixed);
  poll.kind = PatternStep::Kind::kPoll;
  poll.field[2][1] = 0x02;
  poll.amount = 5;
  PatternStep pause;
  pause.kind = PatternStep::Kind::kWait;
  pause.amount = 4500;
  pause.unit = WaitUnit::kTck;
  PatternStep sir;
  sir.kind = PatternStep::Kind::kSir;
  sir.instruction = 0x5;
  PatternStep wide = Command(0, 4, 16);
  wide.from[0][0] = 5;
  PatternStep scope;
  scope.kind = PatternStep::Kind::kScope;
  scope.scopeFrom = 8;
  // A text longer than a whole block: the probes of the pattern overflow the spare block, and
  // nothing of them may reach the file.
  static const std::string huge(70000, 'c');
  static const std::string longish(300, 'l');
  // Masks as the programmer gives them (all ones), and masks that change within a run.
  auto steady = [](size_t, size_t a) -> uint8_t { return a >= 8 ? 0xFF : 0; };
  auto changing = [](size_t k, size_t a) -> uint8_t {
    return a >= 8 ? (k % 700 < 350 ? 0xFF : 0x0F) : 0;
  };
  auto everyWriting = [](size_t k, size_t a) -> uint8_t {
    return a >= 8 ? static_cast<uint8_t>(k * 13) : 0;
  };
  struct Case {
    const char* name;
    std::vector<PatternStep> steps;
    uint8_t (*mask)(size_t writing, size_t arg);
    ChainDescription chain;
    // Runs of different lengths, one far past a block, each after a statement that leaves
    // other settings in force.
    std::vector<size_t> runs = {1, 2, 300, 9000, 40};
  };
  const Case cases[] = {
      {"serial word",
       {Remark("2c. Load Address Low Byte", 3), Command(0x03, 1), Remark("2d.", 3),
        Command(0x13, 2), Remark("2e.", 3), Command(0x17, 3), Command(0x37, kFixed),
        Command(0x77, kFixed)},
       steady,
       {}},
      {"verify word",
       {Command(0x07, 0), Command(0x03, 1), Remark("3d.", 3), Command(0x32, kFixed),
        Read(0x36, 2, 10), Read(0x37, 3, 11)},
       steady,
       {}},
      {"masks that change within the run",
       {Command(0x03, 1), Read(0x36, 2, 10), Remark("3d.", 3), Read(0x37, 3, 11)},
       changing,
       {}},
      {"a mask from every writing", {Read(0x36, 2, 10), scope}, everyWriting, {}},
      {"a poll and a wait", {sir, Command(0x33, 1), poll, pause, Remark("frame", 1)}, steady, {}},
      {"fields of 9 and 16 bits", {Command(0x01, 6, 9), wide, Command(0x13, 7, 15)}, steady, {}},
      {"more bytes to fill in than the prepared form holds",
       {wide, wide, wide, wide, wide, Command(0x03, 1)},
       steady,
       {}},
      {"a chain around the target",
       {Command(0x03, 1), Read(0x36, 2, 10), Command(0x13, 3)},
       steady,
       {3, 2, 1, 2}},
      {"comments longer than a prepared form",
       {Remark(longish.c_str(), 3), Command(0x03, 1), Remark(huge.c_str(), 3)},
       steady,
       {},
       {3, 2}},
      {"only a comment", {Remark("2g.", 3)}, steady, {}},
  };
  std::vector<uint8_t> pageTdi(33, 0x5A), pageMask(33, 0xF0);
  auto between = [&](XsvfFile& x, size_t run, const ChainDescription& chain) {
    const uint8_t word[2] = {0x23, 0x02}, ready[2] = {0x02, 0x00}, mask[2] = {0x7F, 0x0F};
    switch (run % 4) {
      case 0:
        // Devices in data scans too.
        if (run > 0) x.Write_Head_Trailer({2, 1, 1, 1});
        x.Write_SDR(8 * 33, pageTdi.data(), pageTdi.data(), pageMask.data());
        break;
      case 1:
        x.Write_SDR(15, word, ready, mask);
        break;
      case 2:
        // The chain switched, as around page data: instruction bits only, which leave data
        // scans as they were.
        x.Write_Head_Trailer({3, 0, 0, 0});
        x.Write_Poll({15, word, ready, ready, nullptr, 8});
        break;
      default:
        x.Write_Head_Trailer(chain);
        x.Write_Wait(2, WaitUnit::kMilliseconds);
        break;
    }
  };
  for (const Case& c : cases) {
    size_t writings = 0;
    for (size_t r : c.runs) writings += r;
    std::vector<uint8_t> args(writings * kArgs);
    for (size_t k = 0; k < writings; ++k) {
      for (size_t a = 0; a < kArgs; ++a) {
        args[k * kArgs + a] = a < 8 ? static_cast<uint8_t>(k * 7 + a * 31 + k / 256) : c.mask(k, a);
      }
    }
    for (uint8_t level = 0; level <= 3; ++level) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      std::vector<uint64_t> onePositions, patternPositions;
      File(level, c.chain, [&](XsvfFile& x) {
        const uint8_t* a = args.data();
        for (size_t i = 0; i < c.runs.size(); ++i) {
          between(x, i, c.chain);
          for (size_t k = 0; k < c.runs[i]; ++k, a += kArgs)
            x.Replay(c.steps.data(), c.steps.size(), a);
          onePositions.push_back(x.Position());
        }
      });
      const std::string one = bytes;
      File(level, c.chain, [&](XsvfFile& x) {
        const Writer::PatternId id = x.DefinePattern(c.steps.data(), c.steps.size());
        const uint8_t* a = args.data();
        for (size_t i = 0; i < c.runs.size(); ++i) {
          between(x, i, c.chain);
          x.WritePatternRun(id, a, kArgs, c.runs[i]);
          a += c.runs[i] * kArgs;
          patternPositions.push_back(x.Position());
        }
      });
      EXPECT_EQ(patternPositions, onePositions);
      if (bytes == one) continue;
      // The commands around the first difference, rather than listings of hundreds of kilobytes.
      const std::string want = DecodeXsvf(one).Text(), got = DecodeXsvf(bytes).Text();
      const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
      const size_t at = static_cast<size_t>(diff.first - got.begin());
      const size_t from = got.rfind('\n', at) == std::string::npos ? 0 : got.rfind('\n', at) + 1;
      ADD_FAILURE() << "sizes " << bytes.size() << " and " << one.size() << "; from command "
                    << std::count(got.begin(), got.begin() + static_cast<long>(from), '\n')
                    << ", written:\n"
                    << got.substr(from, 200) << "\nwanted:\n"
                    << want.substr(from, 200);
    }
  }
}

// A run whose last writing straddles the end of the block: that writing goes through the
// block's hand-over, and Position() must stand at its scan. A long scan first moves the run
// across the boundary two bytes at a time (it carries its mask of zeros too).
TEST_F(XsvfWriterTest, PatternWritingAcrossTheBlockEndKeepsItsPosition) {
  const std::vector<PatternStep> steps = {Command(0x03, 1), Command(0x13, 2)};
  const uint8_t args[2][4] = {{0, 0x11, 0x22, 0}, {0, 0x33, 0x44, 0}};
  constexpr size_t kBlock = 1 << 16;
  std::vector<uint8_t> pad(kBlock, 0xA5);
  bool straddled = false;
  for (size_t shift = 0; shift <= 8; ++shift) {
    SCOPED_TRACE("shift " + std::to_string(shift));
    const uint32_t padBits = static_cast<uint32_t>(8 * (kBlock / 2 - 24 + shift));
    uint64_t onePosition = 0, patternPosition = 0;
    File(0, {}, [&](XsvfFile& x) {
      x.Write_SDR(padBits, pad.data(), nullptr, nullptr);
      x.Replay(steps.data(), steps.size(), args[0]);
      x.Replay(steps.data(), steps.size(), args[1]);
      onePosition = x.Position();
    });
    const std::string one = bytes;
    File(0, {}, [&](XsvfFile& x) {
      x.Write_SDR(padBits, pad.data(), nullptr, nullptr);
      x.WritePatternRun(x.DefinePattern(steps.data(), steps.size()), args[0], 4, 2);
      patternPosition = x.Position();
    });
    EXPECT_EQ(bytes, one);
    EXPECT_EQ(patternPosition, onePosition);
    // The last XSDR (3 bytes) begins before the block's end and ends after it.
    straddled = straddled || (onePosition < kBlock && onePosition + 3 > kBlock);
  }
  EXPECT_TRUE(straddled) << "no shift put the last scan across the block's end";
}

}  // namespace
}  // namespace vudezo
