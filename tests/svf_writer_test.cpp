// The SVF writer: statement texts, wrapping of long scans, the file frame and comment levels;
// and the console echo that runs beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "svf/svf_file.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "writer/console_echo.h"
#include "writer/fan_out.h"
#include "writer/frame.h"

namespace vudezo {
namespace {

using testing::Counting;
using testing::MemoryIo;

// The header of a run at `mem`'s clock.
FileHeader Header(const MemoryIo& mem, const std::string& commandLine,
                  ChainDescription chain = {}) {
  FileHeader header;
  header.banner = kBanner;
  header.made = mem.io.now();
  header.commandLine = commandLine;
  header.chain = chain;
  return header;
}

class SvfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Opens a file at `level`, and returns what the operations of `body` wrote after the
  // opening frame (the file is closed without its end sequence being looked at).
  template <typename Body>
  std::string BodyOf(uint8_t level, Body body) {
    SvfFile svf;
    svf.Set_Comment_Level(level);
    svf.Open(mem.io.createOutput("out.svf"));
    svf.Begin(Header(mem, "vudezo"));
    svf.Comment("MARK", 0);
    body(svf);
    svf.Comment("MARK", 0);
    EXPECT_TRUE(svf.End());
    EXPECT_TRUE(svf.Commit());
    std::string all = mem.Output("out.svf");
    size_t from = all.find("MARK\n") + 5;
    size_t to = all.rfind("MARK\n");
    return all.substr(from, to - from);
  }
  MemoryIo mem;
};

struct ScanCase {
  const char* name;
  uint32_t bits;
  std::vector<uint8_t> tdi, tdo, mask;
  const char* expected;
};

TEST_F(SvfWriterTest, ShortScans) {
  const ScanCase cases[] = {
      {"one bit set", 1, {0x01}, {}, {}, "SDR 1 TDI(1);\n"},
      {"one bit clear", 1, {0x00}, {}, {}, "SDR 1 TDI(0);\n"},
      {"command", 15, {0x23, 0x80}, {}, {}, "SDR 15 TDI(2380);\n"},
      {"enable value", 16, {0xA3, 0x70}, {}, {}, "SDR 16 TDI(a370);\n"},
      {"compare",
       15,
       {0x33, 0x00},
       {0x00, 0xA1},
       {0x00, 0xFF},
       "SDR 15 TDI(3300) TDO(00a1) MASK(00ff);\n"},
      {"byte", 8, {0xFF}, {0x11}, {0xFF}, "SDR 8 TDI(ff) TDO(11) MASK(ff);\n"},
      {"four bits, one digit", 4, {0x0A}, {0x05}, {0x0F}, "SDR 4 TDI(a) TDO(5) MASK(f);\n"},
      {"five bits, two digits", 5, {0x1F}, {}, {}, "SDR 5 TDI(1f);\n"},
      {"seven bits", 7, {0x05}, {0x7F}, {}, "SDR 7 TDI(05) TDO(7f);\n"},
      {"nine bits, two bytes", 9, {0x01, 0x80}, {}, {}, "SDR 9 TDI(0180);\n"},
  };
  for (const auto& c : cases) {
    std::string got = BodyOf(0, [&](SvfFile& svf) {
      svf.Write_SDR(c.bits, c.tdi.data(), c.tdo.empty() ? nullptr : c.tdo.data(),
                    c.mask.empty() ? nullptr : c.mask.data());
    });
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

std::string Pairs(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = from; i < to; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

TEST_F(SvfWriterTest, TdiOnlyScanWrapsAfter109ThenEvery115Bytes) {
  for (size_t n : {108u, 109u, 224u, 225u, 300u}) {
    auto tdi = Counting(n, 1);
    std::string got = BodyOf(0, [&](SvfFile& svf) {
      svf.Write_SDR(static_cast<uint32_t>(n * 8), tdi.data(), nullptr, nullptr);
    });
    std::string want = "SDR " + std::to_string(n * 8) + " TDI(";
    for (size_t at = 0; at < n;) {
      size_t line = at == 0 ? 109 : 115;
      size_t end = std::min(n, at + line);
      want += Pairs(tdi, at, end);
      if (end - at == line) want += "\n";
      at = end;
    }
    want += ");\n";
    EXPECT_EQ(got, want) << n << " bytes";
  }
}

TEST_F(SvfWriterTest, LongCompareScanLayout) {
  auto tdi = Counting(128, 0x10), tdo = Counting(128, 0x40), mask = Counting(128, 0x80);
  std::string got =
      BodyOf(0, [&](SvfFile& svf) { svf.Write_SDR(1024, tdi.data(), tdo.data(), mask.data()); });
  // Byte numbers of the layout counted from 1.
  std::string want = "SDR 1024 TDI(" + Pairs(tdi, 0, 109) + "\n" + Pairs(tdi, 109, 128) + ") TDO(" +
                     Pairs(tdo, 0, 93) + "\n" + Pairs(tdo, 93, 128) + ") MASK(" +
                     Pairs(mask, 0, 77) + "\n" + Pairs(mask, 77, 128) + ");\n";
  EXPECT_EQ(got, want);
}

// The wrap rule byte by byte: the test before each byte sees the width so far, and a byte that
// finds it full is followed by a break, after which the width counts 2.
std::string WrappedScan(uint32_t bits, const std::vector<uint8_t>* const (&fields)[3]) {
  static const char* const kOpen[3] = {" TDI(", ") TDO(", ") MASK("};
  std::string s = "SDR " + std::to_string(bits);
  unsigned width = 14 - 6;
  for (size_t f = 0; f < 3; ++f) {
    if (fields[f] == nullptr) continue;
    s += kOpen[f];
    width += f == 2 ? 7 : 6;
    for (uint8_t byte : *fields[f]) {
      const bool full = width >= 230;
      s += Pairs({byte}, 0, 1);
      width = full ? 2 : width + 2;
      if (full) s += "\n";
    }
  }
  return s + ");\n";
}

// Runs of 0xFF are copied from a ready text, not encoded: where they begin and end on a line,
// and what follows them, must come out as the encoder writes it.
TEST_F(SvfWriterTest, RunsOfOnesWrapAsOtherBytes) {
  auto ones = [](size_t n) { return std::vector<uint8_t>(n, 0xFF); };
  auto then = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> tdi, tdo, mask;
  };
  const Case cases[] = {
      {"2-byte page", ones(2), {}, {}},
      {"ones up to the first break", ones(109), {}, {}},
      {"ones ending just past the first break", ones(110), {}, {}},
      {"ones ending at the second break", ones(224), {}, {}},
      {"page read of 256 bytes", ones(257), Counting(257, 3), then(ones(256), {0x00})},
      {"page read of all-ones data", ones(257), ones(257), then(ones(256), {0x00})},
      {"page of 1024 bytes", ones(1025), Counting(1025, 9), then(ones(1024), {0x00})},
      {"ones after other bytes", then(Counting(20, 1), ones(300)), {}, {}},
      {"ones then other bytes at a break", then(ones(224), Counting(40, 1)), {}, {}},
      {"page past the image", then(ones(150), Counting(106, 5)), {}, {}},
      {"short runs of ones", then(ones(15), Counting(3, 1)), then(ones(16), {0, 0}), ones(18)},
      {"scan of kilobytes", ones(5000), then(Counting(100, 1), ones(4900)), ones(5000)},
  };
  for (const auto& c : cases) {
    const auto bits = static_cast<uint32_t>(c.tdi.size() * 8);
    const std::vector<uint8_t>* const fields[3] = {&c.tdi, c.tdo.empty() ? nullptr : &c.tdo,
                                                   c.mask.empty() ? nullptr : &c.mask};
    std::string got = BodyOf(0, [&](SvfFile& svf) {
      svf.Write_SDR(bits, c.tdi.data(), c.tdo.empty() ? nullptr : c.tdo.data(),
                    c.mask.empty() ? nullptr : c.mask.data());
    });
    EXPECT_EQ(got, WrappedScan(bits, fields)) << c.name;
  }
}

TEST_F(SvfWriterTest, ChainStatements) {
  struct Case {
    int32_t hir, tir, hdr, tdr;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, "HIR 0;\nHDR 0;\nTIR 0;\nTDR 0;\n"},
      {4, 5, 1, 3, "HIR 4 TDI(f);\nHDR 1 TDI(0);\nTIR 5 TDI(1f);\nTDR 3 TDI(0);\n"},
      {8, 9, 0, 2, "HIR 8 TDI(ff);\nHDR 0;\nTIR 9 TDI(1ff);\nTDR 2 TDI(0);\n"},
      // No bit beyond the length is set: players refuse such values.
      {6, 7, 0, 0, "HIR 6 TDI(3f);\nHDR 0;\nTIR 7 TDI(7f);\nTDR 0;\n"},
      {12, 1, 0, 0, "HIR 12 TDI(fff);\nHDR 0;\nTIR 1 TDI(1);\nTDR 0;\n"},
  };
  for (const auto& c : cases) {
    std::string got = BodyOf(0, [&](SvfFile& svf) {
      svf.Write_Head_Trailer({c.hir, c.tir, c.hdr, c.tdr});
    });
    EXPECT_EQ(got, c.expected) << c.hir << "," << c.tir << "," << c.hdr << "," << c.tdr;
  }
}

TEST_F(SvfWriterTest, WaitForms) {
  const uint8_t last[2] = {0x33, 0x80};
  const uint8_t ready[2] = {0x02, 0x00};
  PollScan poll;
  poll.bits = 15;
  poll.tdi = last;
  poll.tdo = ready;
  poll.mask = ready;
  poll.wait = 99999;
  EXPECT_EQ(BodyOf(0, [](SvfFile& svf) { svf.Write_Wait(15, WaitUnit::kMilliseconds); }),
            "RUNTEST 15E-3 SEC;\n");
  EXPECT_EQ(BodyOf(0, [](SvfFile& svf) { svf.Write_Wait(0, WaitUnit::kMilliseconds); }),
            "RUNTEST 0E-3 SEC;\n");
  EXPECT_EQ(BodyOf(0, [](SvfFile& svf) { svf.Write_Wait(3750, WaitUnit::kTck); }),
            "RUNTEST 3750 TCK;\n");
  // SVF cannot repeat a scan: the poll is its compare scan, once, whatever the bound.
  EXPECT_EQ(BodyOf(0, [&](SvfFile& svf) { svf.Write_Poll(poll); }),
            "SDR 15 TDI(3380) TDO(0200) MASK(0200);\n");
}

TEST_F(SvfWriterTest, InstructionsAndStates) {
  std::string got = BodyOf(0, [](SvfFile& svf) {
    svf.Write_SIR(0xC);
    svf.Write_SIR(0x5);
    svf.Write_State(TapState::kIdle);
    svf.Write_State(TapState::kReset);
  });
  EXPECT_EQ(got, "SIR 4 TDI(c);\nSIR 4 TDI(5);\nSTATE IDLE;\nSTATE RESET;\n");
}

TEST_F(SvfWriterTest, CommentLevelsInFileAndOnConsole) {
  struct Case {
    uint8_t runLevel;
    const char* file;
    const char* console;
  };
  const Case cases[] = {
      {0, "", ""},
      {1, "// one\n", "\n// one"},
      {2, "// one\n// =============== two\n", "\n// one\n// =============== two\n"},
      {3, "// one\n// =============== two\n// ----------------------------------- three\n",
       "\n// one\n// =============== two\n"},
      // Levels compare as unsigned 8-bit values: 255 writes everything.
      {255, "// one\n// =============== two\n// ----------------------------------- three\n",
       "\n// one\n// =============== two\n"},
  };
  for (const auto& c : cases) {
    // As a run writes: the file and the console echo behind one fan-out.
    MemoryIo local;
    SvfFile svf;
    svf.Set_Comment_Level(c.runLevel);
    svf.Open(local.io.createOutput("f.svf"));
    ConsoleEcho echo(local.console, c.runLevel);
    FanOut out;
    out.Add(echo);
    out.Add(svf);
    out.Begin(Header(local, "x"));
    local.console.str("");
    out.Comment("MARK", 0);
    out.Comment("one", 1);
    out.Comment("two", 2);
    out.Comment("three", 3);
    out.Comment("MARK", 0);
    ASSERT_TRUE(out.End());
    ASSERT_TRUE(out.Commit());
    std::string all = local.Output("f.svf");
    size_t from = all.find("MARK\n") + 5;
    EXPECT_EQ(all.substr(from, all.rfind("MARK\n") - from), c.file) << int{c.runLevel};
    std::string con = local.console.str();
    // The console also carries the level-2 end headings.
    EXPECT_EQ(con.substr(0, std::string(c.console).size()), c.console) << int{c.runLevel};
  }
}

// The file writer itself prints nothing: the echo is the run's, once, whatever outputs it has.
TEST_F(SvfWriterTest, WriterAloneKeepsTheConsoleQuiet) {
  SvfFile svf;
  svf.Set_Comment_Level(3);
  svf.Open(mem.io.createOutput("out.svf"));
  svf.Begin(Header(mem, "x", {4, 0, 1, 0}));
  svf.Comment("heading", 2);
  svf.Write_Head_Trailer({});
  ASSERT_TRUE(svf.End());
  ASSERT_TRUE(svf.Commit());
  EXPECT_EQ(mem.console.str(), "");
  EXPECT_NE(mem.Output("out.svf").find("// =============== heading\n"), std::string::npos);
}

// The echo shows the frame a file carries at levels 1 and 2, in the file's order, and the
// heading of every chain description, also those that switch the chain off around page data.
TEST_F(SvfWriterTest, EchoFollowsTheFrame) {
  ConsoleEcho echo(mem.console, 2);
  echo.Begin(Header(mem, "vudezo -t2", {4, 0, 1, 0}));
  echo.Comment("Prog_Flash_PAGELOAD", 2);
  echo.Comment("2a. Enter Flash Write", 3);
  echo.Write_Head_Trailer({});
  echo.Write_SDR(8, std::vector<uint8_t>{0xFF}.data(), nullptr, nullptr);
  EXPECT_TRUE(echo.End());
  EXPECT_EQ(mem.console.str(),
            "\n// VUDezo v1.3"
            "\n// This file was made: 11/07/03 16:42:09"
            "\n// with this cmd: vudezo -t2"
            "\n// =============== Init Sequence\n"
            "\n// =============== Head/Trailer description\n"
            "\n// =============== Prog_Flash_PAGELOAD\n"
            "\n// =============== Head/Trailer description\n"
            "\n// =============== End Sequence\n"
            "\n// =============== EOF\n");
}

TEST_F(SvfWriterTest, FrameAtLevelTwo) {
  SvfFile svf;
  svf.Set_Comment_Level(2);
  svf.Open(mem.io.createOutput("out.svf"));
  svf.Begin(Header(mem, "zelsvf -dzeldev400 -e -t2 -chd1 -chi4 -ovout.svf", {4, 0, 1, 0}));
  ASSERT_TRUE(svf.End());
  ASSERT_TRUE(svf.Commit());
  EXPECT_EQ(mem.Output("out.svf"),
            "// VUDezo v1.3\n"
            "// This file was made: 11/07/03 16:42:09\n"
            "// with this cmd: zelsvf -dzeldev400 -e -t2 -chd1 -chi4 -ovout.svf\n"
            "// =============== Init Sequence\n"
            "TRST ABSENT;\nENDIR IDLE;\nENDDR IDLE;\n"
            "// =============== Head/Trailer description\n"
            "HIR 4 TDI(f);\nHDR 1 TDI(0);\nTIR 0;\nTDR 0;\n"
            "STATE RESET;\nSTATE IDLE;\n"
            "// =============== End Sequence\n"
            "STATE RESET;\n"
            "// =============== EOF\n");
}

// The wall clock is shown in the zone of the machine, a given instant in UTC whatever the zone:
// a zone east of Greenwich with a half hour shows the difference in both fields.
TEST_F(SvfWriterTest, HeaderDateInLocalTimeOrUtc) {
  setenv("TZ", "IST-5:30", 1);
  tzset();
  struct Case {
    std::time_t made;
    bool utc;
    const char* line;
  } const cases[] = {
      {1068223329, false, "// This file was made: 11/07/03 22:12:09\n"},
      {1068223329, true, "// This file was made: 11/07/03 16:42:09\n"},
      {0, true, "// This file was made: 01/01/70 00:00:00\n"},
      {253402300799, true, "// This file was made: 12/31/99 23:59:59\n"},
  };
  for (const auto& c : cases) {
    MemoryIo local;
    SvfFile svf;
    svf.Open(local.io.createOutput("out.svf"));
    FileHeader header = Header(local, "x");
    header.made = c.made;
    header.utc = c.utc;
    svf.Begin(header);
    ASSERT_TRUE(svf.End());
    ASSERT_TRUE(svf.Commit());
    std::string file = local.Output("out.svf");
    EXPECT_EQ(file.substr(file.find('\n') + 1, std::string(c.line).size()), c.line) << c.made;
  }
}

TEST_F(SvfWriterTest, HeaderKeeps184CharactersOfCommandLine) {
  std::string longCmd(250, 'x');
  SvfFile svf;
  svf.Open(mem.io.createOutput("out.svf"));
  svf.Begin(Header(mem, longCmd));
  ASSERT_TRUE(svf.End());
  ASSERT_TRUE(svf.Commit());
  EXPECT_NE(mem.Output("out.svf").find("// with this cmd: " + std::string(184, 'x') + "\n"),
            std::string::npos);
}

TEST_F(SvfWriterTest, WriteFailuresAreReported) {
  // A stream that fails every write, as a full disk does.
  MemoryIo full;
  bool committed = false;
  full.io.createOutput = [&committed](const std::string&) -> std::unique_ptr<OutputFile> {
    return std::make_unique<StreamOutput>(std::make_unique<std::ostream>(nullptr),
                                          [&committed](std::ostream&) { committed = true; });
  };
  SvfFile svf;
  svf.Open(full.io.createOutput("full.svf"));
  svf.Begin(Header(full, "x"));
  EXPECT_FALSE(svf.End());
  EXPECT_FALSE(svf.Commit());
  EXPECT_FALSE(committed);
}

// Patterns: the prepared text with its digit pairs filled in must be what the pattern's
// operations write one by one, at every comment level, for every kind of step, for fields
// that cannot be filled in as pairs (scans of up to 4 bits, which the writer leaves to the
// operations), and across the block boundaries of a long run.
PatternStep Scan(uint32_t bits, std::vector<uint8_t> tdi, std::vector<uint8_t> from,
                 bool compare = false) {
  PatternStep s;
  s.kind = PatternStep::Kind::kSdr;
  s.bits = bits;
  for (size_t b = 0; b < tdi.size(); ++b) s.field[0][b] = tdi[b];
  for (size_t b = 0; b < from.size(); ++b) s.from[0][b] = from[b];
  if (compare) {
    s.hasTdo = true;
    s.hasMask = true;
    s.from[1][1] = 2;
    s.from[2][1] = 6;
  }
  return s;
}

PatternStep Note(const char* text, uint8_t level) {
  PatternStep s;
  s.text = text;
  s.level = level;
  return s;
}

TEST_F(SvfWriterTest, PatternsWriteWhatTheirOperationsWrite) {
  constexpr uint8_t kFixed = PatternStep::kFixed;
  PatternStep sir;
  sir.kind = PatternStep::Kind::kSir;
  sir.instruction = 5;
  PatternStep poll = Scan(15, {0x33, 0x00}, {kFixed, 1});
  poll.kind = PatternStep::Kind::kPoll;
  poll.hasTdo = true;
  poll.hasMask = true;
  poll.field[1][0] = poll.field[2][0] = 0x02;
  poll.amount = 12;
  PatternStep pause;
  pause.kind = PatternStep::Kind::kWait;
  pause.amount = 3000;
  pause.unit = WaitUnit::kTck;
  PatternStep pauseMs = pause;
  pauseMs.unit = WaitUnit::kMilliseconds;
  struct Case {
    const char* name;
    std::vector<PatternStep> steps;
  };
  const Case cases[] = {
      {"serial word",
       {Note("2c. Load Address Low Byte", 3), Scan(15, {0x03, 0}, {kFixed, 1}), Note("2d.", 3),
        Scan(15, {0x13, 0}, {kFixed, 2}), Note("2e.", 3), Scan(15, {0x17, 0}, {kFixed, 3}),
        Scan(15, {0x37, 0x00}, {}), Scan(15, {0x77, 0x00}, {})}},
      {"verify word with a heading",
       {Note("Verify", 2), Scan(15, {0x07, 0}, {kFixed, 0}), Scan(15, {0x03, 0}, {kFixed, 1}),
        Note("3d.", 3), Scan(15, {0x36, 0x00}, {}, true), Scan(16, {0, 0}, {3, 4})}},
      {"byte write with its waits",
       {sir, Scan(15, {0x13, 0}, {kFixed, 1}), poll, pause, pauseMs, Note("frame", 1),
        Note("always", 0)}},
      {"fields of up to 4 bits",
       {Scan(1, {0}, {0}), Scan(4, {0}, {5}), Scan(15, {1, 0}, {kFixed, 1})}},
      {"nothing to fill in", {Scan(15, {0x23, 0x10}, {}), sir}},
      {"only comments", {Note("2g.", 3)}},
  };
  // Arguments for a run of writings: every byte value in each place.
  constexpr size_t kWritings = 1200;
  std::vector<uint8_t> args(kWritings * 8);
  for (size_t i = 0; i < args.size(); ++i) args[i] = static_cast<uint8_t>(i * 7 + i / 8);
  for (const Case& c : cases) {
    for (uint8_t level = 0; level <= 3; ++level) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      const std::string one = BodyOf(level, [&](SvfFile& svf) {
        svf.Replay(c.steps.data(), c.steps.size(), args.data());
        for (size_t k = 0; k < kWritings; ++k) {
          svf.Replay(c.steps.data(), c.steps.size(), args.data() + 8 * k);
        }
      });
      const std::string pattern = BodyOf(level, [&](SvfFile& svf) {
        const Writer::PatternId id = svf.DefinePattern(c.steps.data(), c.steps.size());
        svf.WritePattern(id, args.data());
        svf.WritePatternRun(id, args.data(), 8, kWritings);
      });
      // Where they first differ, rather than texts of hundreds of kilobytes.
      const auto diff = std::mismatch(pattern.begin(), pattern.end(), one.begin(), one.end());
      EXPECT_TRUE(pattern == one) << "lengths " << pattern.size() << " and " << one.size()
                                  << ", first difference at " << (diff.first - pattern.begin())
                                  << ": "
                                  << pattern.substr(
                                         static_cast<size_t>(diff.first - pattern.begin()), 60);
    }
  }
}

// The prepared text itself, spelled out: a step comment and a command with its data byte.
TEST_F(SvfWriterTest, PatternTextHasItsArgumentsInPlace) {
  const std::vector<PatternStep> steps = {Note("2c.", 3),
                                          Scan(15, {0x03, 0}, {PatternStep::kFixed, 1})};
  const uint8_t args[2][2] = {{0, 0xA5}, {0, 0x0F}};
  EXPECT_EQ(BodyOf(3,
                   [&](SvfFile& svf) {
                     svf.WritePatternRun(svf.DefinePattern(steps.data(), steps.size()), args[0], 2,
                                         2);
                   }),
            "// ----------------------------------- 2c.\nSDR 15 TDI(03a5);\n"
            "// ----------------------------------- 2c.\nSDR 15 TDI(030f);\n");
}

}  // namespace
}  // namespace vudezo
