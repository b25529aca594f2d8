// A file's cost on the line: -k leaves out of an erasing run exactly the pages (and EEPROM bytes)
// that are all 0xFF and keeps the verification whole, and is refused without -e; -r shows the
// replay's cost of each file, the same whichever way a writer wrote its statements, with a poll
// counted at the device's own time. That the counts are what OpenOCD clocks is the replays'
// proof (tests/replay/replay.sh compares them with zelsim's on every case).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "tests/support/hex_text.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "writer/replay_cost.h"

namespace vudezo {
namespace {

using testing::Counting;
using testing::DataRecord;
using testing::EndRecord;
using testing::MemoryIo;

// Flash pages of 128 bytes (64 words); EEPROM pages of 4 bytes, or none on ZELdev8.
const std::string kDevices = std::string("H\n") + testing::kZelDev20 +
                             "0x08,0x01,8192,512,2,1,0x5E9301,0,64,5,10,9,ZELdev8\n";

struct Outcome {
  int status = 0;
  std::string console;
  std::string svf;  // as committed
  std::string map;
  bool anyOutput = false;
};

Outcome RunWith(std::vector<const char*> args, const std::string& flashHex = "",
                const std::string& eepromHex = "") {
  MemoryIo mem;
  mem.files["devices.cfg"] = kDevices;
  mem.files["flash.hex"] = flashHex;
  mem.files["eeprom.hex"] = eepromHex;
  testing::ToolRun run = testing::RunInMemory(mem, args);
  Outcome o;
  o.status = run.status;
  o.console = run.console;
  o.svf = run.files["x.svf"];
  o.map = run.files["x.map"];
  o.anyOutput = !mem.outputs.empty();
  return o;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The units (pages, or EEPROM bytes) that the programming section writes, in order: for each
// comment `write`, the address of the last word or byte loaded before it, over `unit`.
std::vector<unsigned> WrittenUnits(const std::string& svf, const std::string& write,
                                   unsigned unit) {
  std::vector<unsigned> units;
  unsigned high = 0, low = 0;
  for (const std::string& line : Lines(svf)) {
    if (line.rfind("SDR 15 TDI(07", 0) == 0) high = std::stoul(line.substr(13, 2), nullptr, 16);
    if (line.rfind("SDR 15 TDI(03", 0) == 0) low = std::stoul(line.substr(13, 2), nullptr, 16);
    if (line == "// ----------------------------------- " + write) {
      units.push_back((high << 8 | low) / unit);
    }
    if (line.rfind("// =============== Verify", 0) == 0) break;
  }
  return units;
}

// From the verification's heading on: the same with and without -k.
std::string Verification(const std::string& svf) {
  const size_t at = svf.find("// =============== Verify");
  return at == std::string::npos ? std::string() : svf.substr(at);
}

std::string Records(uint16_t address, const std::vector<uint8_t>& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 16) {
    const size_t n = std::min<size_t>(16, bytes.size() - i);
    text += DataRecord(static_cast<uint16_t>(address + i),
                       std::vector<uint8_t>(bytes.begin() + i, bytes.begin() + i + n));
  }
  return text;
}

// Five flash pages: data; 0xFF written out; 0xFF but for its last byte; not in the file at all;
// 0xFF but for its first byte.
std::string SparseFlash() {
  std::vector<uint8_t> blank(128, 0xFF), lastByte(128, 0xFF), firstByte(128, 0xFF);
  lastByte[127] = 0x7F;
  firstByte[0] = 0xFE;
  return Records(0, Counting(128, 1)) + Records(128, blank) + Records(256, lastByte) +
         Records(512, firstByte) + EndRecord();
}

// EEPROM pages of 4: data; 0xFF; one byte 0x00; not in the file; one byte 0x01 at its end.
std::string SparseEeprom() {
  return Records(0, {0x11, 0x22, 0x33, 0x44, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF}) +
         Records(16, {0xFF, 0xFF, 0xFF, 0x01}) + EndRecord();
}

TEST(KeepErasedTest, LeavesOutTheUnitsThatAreAllOnesAndVerifiesEverything) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    const char* write;  // the comment of a unit's write
    unsigned unit;      // words or bytes a unit
    std::vector<unsigned> all, kept;
  };
  const Case cases[] = {
      {"serial",
       {"-dZELdev20", "-pf", "-vf", "-ms", "-ifflash.hex"},
       "2g. Write Page",
       64,
       {0, 1, 2, 3, 4},
       {0, 2, 4}},
      {"page load",
       {"-dZELdev20", "-pf", "-vf", "-mp", "-ifflash.hex"},
       "2g. Write Page",
       64,
       {0, 1, 2, 3, 4},
       {0, 2, 4}},
      {"byte-wise",
       {"-dZELdev20", "-pf", "-vf", "-mn", "-ifflash.hex"},
       "2g. Write Page",
       64,
       {0, 1, 2, 3, 4},
       {0, 2, 4}},
      {"EEPROM pages",
       {"-dZELdev20", "-pe", "-ve", "-ieeeprom.hex"},
       "4f. Write EEPROM Page",
       4,
       {0, 1, 2, 3, 4},
       {0, 2, 4}},
      {"EEPROM bytes",
       {"-dZELdev8", "-pe", "-ve", "-ieeeprom.hex"},
       "4e. Write EEPROM Byte",
       1,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       {0, 1, 2, 3, 10, 19}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = c.args;
    args.insert(args.end(), {"-e", "-t3", "-ovx.svf"});
    const Outcome whole = RunWith(args, SparseFlash(), SparseEeprom());
    args.push_back("-k");
    const Outcome kept = RunWith(args, SparseFlash(), SparseEeprom());
    ASSERT_EQ(whole.status, 0) << c.name << whole.console;
    ASSERT_EQ(kept.status, 0) << c.name << kept.console;
    EXPECT_EQ(WrittenUnits(whole.svf, c.write, c.unit), c.all) << c.name;
    EXPECT_EQ(WrittenUnits(kept.svf, c.write, c.unit), c.kept) << c.name;
    EXPECT_FALSE(Verification(kept.svf).empty()) << c.name;
    EXPECT_EQ(Verification(kept.svf), Verification(whole.svf)) << c.name;
  }
}

TEST(KeepErasedTest, WithoutAnEraseIsRefusedBeforeAnyFile) {
  const Outcome o = RunWith({"-dZELdev20", "-k", "-pf", "-ifflash.hex", "-ovx.svf"}, SparseFlash());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.console,
            "\nVUDezo v1.3\n-k leaves out pages that are all 0xFF, which only a chip erase leaves "
            "so: add -e, or a page left out keeps what the chip held.\n");
  EXPECT_FALSE(o.anyOutput);
}

TEST(ReplayLineTest, SecondsToTheMillisecondFromTheExactSum) {
  struct Case {
    ReplayCost cost;
    int32_t khz;
    const char* line;
  };
  const Case cases[] = {
      {{291283, 926000},
       1000,
       "Replay of f.svf at 1000 kHz: 291283 TCK cycles and 0.926 s of waits, 1.217 s in all"},
      {{0, 0}, 1, "Replay of f.svf at 1 kHz: 0 TCK cycles and 0.000 s of waits, 0.000 s in all"},
      // Half a millisecond rounds up, in the waits and in the total.
      {{1, 500}, 2, "Replay of f.svf at 2 kHz: 1 TCK cycles and 0.001 s of waits, 0.001 s in all"},
      // 0.4 ms of cycles and 0.4 ms of waits: the waits show 0, the total 0.001.
      {{4000, 0},
       10000,
       "Replay of f.svf at 10000 kHz: 4000 TCK cycles and 0.000 s of waits, 0.000 s in all"},
      {{4000, 400},
       10000,
       "Replay of f.svf at 10000 kHz: 4000 TCK cycles and 0.000 s of waits, 0.001 s in all"},
      {{4000000000ull, 3600000000ull},
       4000,
       "Replay of f.svf at 4000 kHz: 4000000000 TCK cycles and 3600.000 s of waits, 4600.000 s "
       "in all"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplayLine("f.svf", c.khz, c.cost), c.line);
}

// The cost lines a run shows, one per file.
std::vector<std::string> CostLines(const std::string& console) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(console)) {
    if (line.rfind("Replay of ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// A writer that writes its prepared patterns, or writes the operations one by one (the map
// makes the patterns that compare go so, and so does a comment level that puts comments
// inside them), counts the same: each path must count what it writes.
TEST(ReplayCostTest, TheSameWhicheverWayTheStatementsAreWritten) {
  const std::vector<std::vector<const char*>> runs = {
      {"-ms", "-wc1000"}, {"-mp", "-ws"}, {"-mn", "-wo"}, {"-ms", "-wo"}, {"-mp", "-wc400"}};
  for (const auto& run : runs) {
    std::vector<const char*> args = {
        "-dZELdev20",    "-e",       "-s",        "-pf",    "-vf",  "-pe",
        "-ve",           "-f0x19E1", "-F",        "-l0x3C", "-L",   "-ifflash.hex",
        "-ieeeprom.hex", "-ovx.svf", "-oxx.xsvf", "-r1000", run[0], run[1]};
    const Outcome plain = RunWith(args, SparseFlash(), SparseEeprom());
    ASSERT_EQ(plain.status, 0) << plain.console;
    const std::vector<std::string> lines = CostLines(plain.console);
    ASSERT_EQ(lines.size(), 2u) << plain.console;
    EXPECT_EQ(lines[0].rfind("Replay of x.svf at 1000 kHz: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("Replay of x.xsvf at 1000 kHz: ", 0), 0u) << lines[1];
    for (const char* other : {"-t0", "-t3"}) {
      std::vector<const char*> more = args;
      more.insert(more.end(), {other, "-omx.map"});
      const Outcome o = RunWith(more, SparseFlash(), SparseEeprom());
      ASSERT_EQ(o.status, 0) << o.console;
      EXPECT_EQ(CostLines(o.console), lines) << run[0] << " " << run[1] << " " << other;
      // The map's header carries the same lines.
      const std::vector<std::string> map = Lines(o.map);
      ASSERT_GE(map.size(), 4u);
      EXPECT_EQ(map[2], "# " + lines[0]);
      EXPECT_EQ(map[3], "# " + lines[1]);
    }
  }
}

// Waits in seconds are summed as the file states them, margin included; waits in clock cycles
// are cycles; a poll waits what the device takes, whatever margin -wm gives (ZELdev20's erase:
// 20 ms).
TEST(ReplayCostTest, WaitsAsTheFileStatesThemAndPollsAtTheDevicesTime) {
  struct Case {
    std::vector<const char*> args;
    const char* waits;
  };
  const Case cases[] = {
      {{"-ws"}, "and 0.030 s of waits"},           {{"-ws", "-wm0"}, "and 0.020 s of waits"},
      {{"-wc1000"}, "and 0.000 s of waits"},       {{"-wo"}, "and 0.020 s of waits"},
      {{"-wo", "-wm200"}, "and 0.020 s of waits"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = {"-dZELdev20", "-e", "-ovx.svf", "-oxx.xsvf", "-r1000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunWith(args);
    ASSERT_EQ(o.status, 0) << o.console;
    const std::vector<std::string> lines = CostLines(o.console);
    ASSERT_EQ(lines.size(), 2u) << o.console;
    for (const std::string& line : lines) EXPECT_NE(line.find(c.waits), std::string::npos) << line;
  }
  // The same erase as 30,000 cycles at 1 MHz instead of 30 ms of sleep: RUNTEST 30E-3 SEC clocks
  // nothing.
  auto cycles = [](const char* wait) {
    const Outcome o = RunWith({"-dZELdev20", "-e", "-ovx.svf", "-r1000", wait});
    const std::string line = CostLines(o.console).at(0);
    const size_t at = line.find(": ") + 2;
    return std::stoull(line.substr(at, line.find(' ', at) - at));
  };
  EXPECT_EQ(cycles("-wc1000") - cycles("-ws"), 30000u);
}

// An XSVF file's waits are microseconds: a player that clocks them spends as many cycles as the
// rate gives them, as the SVF file's RUNTEST cycles of the -wc rate are clocked at that rate. At
// the -wc rate the two files' predictions agree but for the players' own few cycles a scan; at
// 1000 kHz the XSVF waits are the microseconds themselves (OpenOCD's virt2).
TEST(ReplayCostTest, XsvfWaitsInTimeAreCountedAtTheRateGiven) {
  const auto cycles = [](const char* wc, const char* r, size_t file) {
    const Outcome o = RunWith({"-dZELdev20", "-e", "-s", "-ovx.svf", "-oxx.xsvf", wc, r});
    const std::string line = CostLines(o.console).at(file);
    const size_t at = line.find(": ") + 2;
    return std::stoull(line.substr(at, line.find(' ', at) - at));
  };
  for (const char* rate : {"4000", "250", "1000"}) {
    const std::string wc = std::string("-wc") + rate, r = std::string("-r") + rate;
    const unsigned long long svf = cycles(wc.c_str(), r.c_str(), 0);
    const unsigned long long xsvf = cycles(wc.c_str(), r.c_str(), 1);
    EXPECT_LT(svf > xsvf ? svf - xsvf : xsvf - svf, svf / 200)
        << rate << ": " << svf << " " << xsvf;
  }
  // The erase's 30 ms at 4 MHz are 120,000 cycles, at 1 MHz 30,000: a quarter as many.
  EXPECT_EQ(cycles("-wc4000", "-r4000", 1) - cycles("-wc4000", "-r1000", 1), 90000u);
}

TEST(ReplayCostTest, RefusedRatesAndNoLineAfterAFailedRun) {
  for (const char* bad : {"-r", "-r0", "-r-5", "-rfast"}) {
    const Outcome o = RunWith({"-dZELdev20", "-e", "-ovx.svf", bad});
    EXPECT_EQ(o.status, 1) << bad;
    EXPECT_EQ(o.console, "-r : Error in parameter\n") << bad;
    EXPECT_FALSE(o.anyOutput) << bad;
  }
  const Outcome k = RunWith({"-dZELdev20", "-e", "-ovx.svf", "-kx"});
  EXPECT_EQ(k.status, 1);
  EXPECT_EQ(k.console, "-k : Error in parameter\n");
  // The HEX file is missing: no file, and no cost shown for it.
  const Outcome failed = RunWith({"-dZELdev20", "-e", "-pf", "-ifnone.hex", "-ovx.svf", "-r1000"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(CostLines(failed.console).empty()) << failed.console;
}

}  // namespace
}  // namespace vudezo
