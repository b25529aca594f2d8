// Whole runs that write both files at once: the XSVF file must carry the same operations in the
// same order as the SVF file of the run. Both are read back into what a player shifts: the SVF
// file through its chain statements, the XSVF file through its scan length, mask, repeat count
// and run-test time. Scans, compares, waits, states and comments must agree one by one, and
// only the polls of the ready flag may shift in another word, under a repeat count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "tests/support/hex_text.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "tests/support/xsvf_decode.h"

namespace vudezo {
namespace {

using testing::MemoryIo;
using Bits = std::vector<bool>;  // bit 0 is shifted first

// `count` bits of a hexadecimal text, most significant digit first, right-aligned.
Bits FromHex(const std::string& hex, uint64_t count) {
  Bits bits(count, false);
  uint64_t at = 0;
  for (size_t i = hex.size(); i-- > 0;) {
    if (hex[i] == ' ') continue;
    const unsigned digit = static_cast<unsigned>(std::stoi(std::string(1, hex[i]), nullptr, 16));
    for (int b = 0; b < 4; ++b, ++at) {
      if ((digit >> b & 1) == 0) continue;
      EXPECT_LT(at, count) << "a bit set beyond the length in " << hex;
      if (at < count) bits[at] = true;
    }
  }
  return bits;
}

Bits Fill(uint64_t count, bool value) {
  return Bits(count, value);
}

// `low` ++ `middle` ++ `high`, from the first bit shifted.
Bits Join(const Bits& low, const Bits& middle, const Bits& high) {
  Bits all = low;
  all.insert(all.end(), middle.begin(), middle.end());
  all.insert(all.end(), high.begin(), high.end());
  return all;
}

Bits And(const Bits& a, const Bits& b) {
  Bits out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = a[i] && b[i];
  return out;
}

std::string Text(const Bits& bits) {
  std::string s;
  for (size_t i = bits.size(); i-- > 0;) s += bits[i] ? '1' : '0';
  return s;
}

// One thing a player does, as either file says it.
struct Event {
  std::string kind;  // IR, DR, WAIT, STATE, COMMENT
  uint64_t bits = 0;
  Bits tdi, expected, mask;  // expected: TDO under the mask; all empty when nothing is compared
  uint64_t number = 0;       // WAIT: microseconds; STATE: 0 reset, 1 idle
  std::string text;          // COMMENT
  // XSVF only: the repeat count and run-test time in force for a scan.
  uint64_t repeats = 0, runTest = 0;

  std::string Show() const {
    std::ostringstream os;
    os << kind << " " << bits << " " << Text(tdi) << " " << Text(expected) << " " << Text(mask)
       << " " << number << " " << text << " repeats " << repeats << " run-test " << runTest;
    return os.str();
  }
};

std::string Inside(const std::string& statement, const std::string& field) {
  size_t at = statement.find(" " + field + "(");
  if (at == std::string::npos) return "";
  at += field.size() + 2;
  return statement.substr(at, statement.find(')', at) - at);
}

// What a player makes of the SVF file, with the run's test clock for waits in cycles.
std::vector<Event> SvfEvents(const std::string& svf, uint64_t tckKhz) {
  std::vector<Event> events;
  uint64_t hir = 0, hdr = 0, tir = 0, tdr = 0;
  std::istringstream lines(svf);
  std::string line, statement;
  while (std::getline(lines, line)) {
    if (statement.empty() && line.compare(0, 2, "//") == 0) {
      // The heading and step comments carry a fixed prefix that the texts go after.
      std::string text = line.substr(3);
      for (const char* prefix : {"=============== ", "----------------------------------- "}) {
        if (text.compare(0, std::strlen(prefix), prefix) == 0)
          text = text.substr(std::strlen(prefix));
      }
      Event e;
      e.kind = "COMMENT";
      e.text = text;
      events.push_back(e);
      continue;
    }
    statement += line;
    if (statement.empty() || statement.back() != ';') continue;
    std::string s = statement;
    statement.clear();
    std::istringstream words(s);
    std::string name;
    uint64_t count = 0;
    words >> name >> count;
    Event e;
    if (name == "HIR" || name == "HDR" || name == "TIR" || name == "TDR") {
      (name == "HIR" ? hir : name == "HDR" ? hdr : name == "TIR" ? tir : tdr) = count;
      continue;
    }
    if (name == "SIR") {
      e.kind = "IR";
      e.tdi = Join(Fill(hir, true), FromHex(Inside(s, "TDI"), count), Fill(tir, true));
    } else if (name == "SDR") {
      e.kind = "DR";
      e.tdi = Join(Fill(hdr, false), FromHex(Inside(s, "TDI"), count), Fill(tdr, false));
      if (!Inside(s, "TDO").empty()) {
        e.mask = Join(Fill(hdr, false), FromHex(Inside(s, "MASK"), count), Fill(tdr, false));
        e.expected =
            And(Join(Fill(hdr, false), FromHex(Inside(s, "TDO"), count), Fill(tdr, false)), e.mask);
        // A mask of zeros compares nothing.
        if (std::find(e.mask.begin(), e.mask.end(), true) == e.mask.end()) {
          e.mask.clear();
          e.expected.clear();
        }
      }
    } else if (name == "RUNTEST") {
      e.kind = "WAIT";
      e.number = s.find(" TCK;") != std::string::npos ? (count * 1000 + tckKhz - 1) / tckKhz
                                                      : count * 1000;
    } else if (name == "STATE") {
      e.kind = "STATE";
      e.number = s.find("RESET") != std::string::npos ? 0 : 1;
    } else {
      continue;  // TRST, ENDIR and ENDDR: the XSVF player's own defaults
    }
    e.bits = e.tdi.size();
    events.push_back(e);
  }
  return events;
}

// What a player makes of the XSVF file.
std::vector<Event> XsvfEvents(const std::string& bytes) {
  testing::XsvfListing listing = testing::DecodeXsvf(bytes);
  EXPECT_EQ(listing.error, "");
  std::vector<Event> events;
  uint64_t size = 0, repeats = 32, runTest = 0;
  Bits mask;
  for (const auto& c : listing.commands) {
    std::istringstream fields(c.fields);
    Event e;
    e.repeats = repeats;
    e.runTest = runTest;
    if (c.name == "XSDRSIZE") {
      fields >> size;
    } else if (c.name == "XTDOMASK") {
      mask = FromHex(c.fields, size);
    } else if (c.name == "XREPEAT") {
      fields >> repeats;
    } else if (c.name == "XRUNTEST") {
      fields >> runTest;
    } else if (c.name == "XSIR" || c.name == "XSIR2") {
      std::string hex;
      fields >> e.bits >> hex;
      e.kind = "IR";
      e.tdi = FromHex(hex, e.bits);
      events.push_back(e);
    } else if (c.name == "XSDR" || c.name == "XSDRTDO") {
      std::string tdi, tdo;
      fields >> tdi >> tdo;
      e.kind = "DR";
      e.bits = size;
      e.tdi = FromHex(tdi, size);
      EXPECT_EQ(mask.size(), size) << "a scan under a mask of another length";
      const bool compares = std::find(mask.begin(), mask.end(), true) != mask.end();
      // XSDR compares against the last expected value: it may stand only where nothing is.
      EXPECT_FALSE(c.name == "XSDR" && compares) << "XSDR under a mask at byte " << c.offset;
      if (c.name == "XSDRTDO" && compares) {
        e.mask = mask;
        e.expected = And(FromHex(tdo, size), mask);
      }
      events.push_back(e);
    } else if (c.name == "XWAIT") {
      uint64_t state = 0, end = 0, us = 0;
      fields >> state >> end >> us;
      EXPECT_EQ(state, 1u);
      EXPECT_EQ(end, 1u);
      e.kind = "WAIT";
      e.number = us;
      events.push_back(e);
    } else if (c.name == "XSTATE") {
      e.kind = "STATE";
      fields >> e.number;
      events.push_back(e);
    } else if (c.name == "XCOMMENT") {
      e.kind = "COMMENT";
      e.text = c.fields.substr(1, c.fields.size() - 2);
      events.push_back(e);
    } else if (c.name == "XENDIR" || c.name == "XENDDR") {
      EXPECT_EQ(c.fields, "0") << "scans end in Run-Test/Idle";
    }
  }
  return events;
}

std::vector<uint8_t> Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

struct RunCase {
  std::string options;  // split on blanks
  uint64_t tckKhz;      // of -wc, for waits in cycles
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.options;
}

class XsvfRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(XsvfRunTest, SameOperationsInTheSameOrderAsTheSvfFile) {
  const RunCase& c = GetParam();
  MemoryIo mem;
  mem.files["devices.cfg"] = testing::ReadFile(testing::SourcePath("devices.cfg"));
  mem.io.deviceFile = "devices.cfg";
  // Two records with a gap between them, the second ending inside a page.
  mem.files["f.hex"] = testing::DataRecord(0, Random(250, 1)) +
                       testing::DataRecord(0x120, Random(90, 2)) + testing::EndRecord();
  mem.files["e.hex"] = testing::HexFileWith(0, Random(21, 3));
  std::vector<std::string> words{"vudezo"};
  std::istringstream split(c.options + " -iff.hex -iee.hex -ovout.svf -oxout.xsvf");
  for (std::string w; split >> w;) words.push_back(w);
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  ASSERT_EQ(vudezo::Run(static_cast<int>(argv.size()), argv.data(), mem.io), 0)
      << mem.console.str();

  const std::vector<Event> svf = SvfEvents(mem.Output("out.svf"), c.tckKhz);
  const std::vector<Event> xsvf = XsvfEvents(mem.Output("out.xsvf"));
  const bool polling = c.options.find("-wo") != std::string::npos;
  ASSERT_EQ(svf.size(), xsvf.size());
  size_t polls = 0;
  for (size_t i = 0; i < svf.size(); ++i) {
    const Event& s = svf[i];
    const Event& x = xsvf[i];
    SCOPED_TRACE("event " + std::to_string(i) + "\n  SVF  " + s.Show() + "\n  XSVF " + x.Show());
    ASSERT_EQ(s.kind, x.kind);
    EXPECT_EQ(s.bits, x.bits);
    EXPECT_EQ(s.number, x.number);
    EXPECT_EQ(s.text, x.text);
    EXPECT_EQ(s.expected, x.expected);
    EXPECT_EQ(s.mask, x.mask);
    if (x.kind != "IR" && x.kind != "DR") continue;
    // Only compares repeat; every scan but a poll is followed by no wait of its own.
    if (!x.mask.empty() && x.repeats > 0) {
      // A poll: the ready flag compared until it matches, with a wait after every attempt.
      ++polls;
      EXPECT_TRUE(polling);
      EXPECT_EQ(x.kind, "DR");
      EXPECT_EQ(x.repeats, 255u);
      EXPECT_GT(x.runTest, 0u);
    } else {
      EXPECT_EQ(s.tdi, x.tdi);
      EXPECT_EQ(x.runTest, 0u);
    }
  }
  if (polling) {
    EXPECT_GT(polls, 0u);
  }
}

const char kEverything[] = "-dZELdev400 -e -s -pf -vf -pe -ve -f0xFD19E1 -F -l0x3C -L";

INSTANTIATE_TEST_SUITE_P(
    Runs, XsvfRunTest,
    ::testing::Values(
        RunCase{std::string(kEverything) + " -ms -ws", 1},
        RunCase{std::string(kEverything) + " -mp -wc1000", 1000},
        RunCase{std::string(kEverything) + " -mn -wc333 -t3", 333},
        RunCase{std::string(kEverything) + " -mp -wo -t3", 1},
        RunCase{std::string(kEverything) + " -ms -wo -t0", 1},
        RunCase{"-dZELdev20 -e -s -pf -vf -pb -vb -f0x99C1 -F -ms -wc1000 -ctd2 -cti7 -chd1 -chi4",
                1000},
        RunCase{"-dZELdev20 -e -s -pf -vf -f0x99C1 -F -ms -wo -t2 -ctd3 -cti9", 1},
        RunCase{"-dZELdev20 -e -pf -vf -mp -wc1000 -chd2 -chi9 -t3", 1000},
        RunCase{"-dZELdev20 -e -pf -vf -mn -wo -chd1 -chi3", 1},
        RunCase{"-dZELdev20 -e -pe -ve -wm-90 -wc4000", 4000},
        RunCase{"-dZELdev8 -e -s -pe -ve -ws -t2", 1}),
    [](const ::testing::TestParamInfo<RunCase>& info) {
      return "run" + std::to_string(info.index);
    });

}  // namespace
}  // namespace vudezo
