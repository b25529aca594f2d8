// zelsim --play: the SVF grammar as players take it, the XSVF retries of each player, the
// files that must be refused with status 2 in bounded memory, and the differences between the
// chip and what it should hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "hex/hex_record.h"
#include "tests/support/memory_io.h"
#include "zelsim/sim.h"
#include "zelsim/svf_player.h"
#include "zelsim/tests/player.h"

namespace zelsim {
namespace {

using vudezo::testing::MemoryIo;

// ZELdev20 with its times: flash page 5 ms, erase 20 ms, other writes 9 ms.
constexpr const char kDevices[] =
    "VUDezo-devices-1.3\n"
    "0x14,0x01,16384,512,2,1,0x5E9403,4,128,5,20,9,ZELdev20\n";

// What one run leaves to check: the exit status and all that it printed.
struct Outcome {
  int status;
  std::string console;
};

// Runs the whole program in memory. The program name and the device go in front of `args`, so a
// case gives just its own options. Files stay in `mem` between calls, which lets one test play
// several files or the same file with several players.
Outcome Play(MemoryIo& mem, std::vector<const char*> args) {
  mem.files["devices.cfg"] = kDevices;
  args.insert(args.begin(), {"zelsim", "--device", "ZELdev20"});
  // Emptied before each run, or a second Play on the same `mem` would find the first run's report
  // lines.
  mem.console.str("");
  int status = RunZelsim(static_cast<int>(args.size()), args.data(), mem.io);
  return {status, mem.console.str()};
}

// The value of a report line "name: value".
std::string Line(const std::string& report, const std::string& name) {
  // The name must match from the start of the line, leading spaces included: "TCK cycles" and "
  // TCK cycles" are two different lines of a report. The first match wins. A missing line gives a
  // marker text instead of an empty string, so that a failed expectation names the line, and a
  // test can also expect the marker to prove that a line is absent.
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  }
  return "<no line " + name + ">";
}

// Every statement a player takes, in upper and lower case, split across lines and comments,
// two on a line: programming mode, an erase waited in seconds, the signature read in Pause-DR.
constexpr const char kEverything[] =
    "! a file written by hand\n"
    "// with every statement\n"
    "TRST ABSENT; FREQUENCY 1E6 HZ;\n"
    "ENDIR IDLE; enddr idle;\n"
    "HIR 0; HDR 0; TIR 0; TDR 0;\n"
    "STATE RESET IDLE;\n"
    "sir 4 tdi(1);\n"
    "SDR 32 TDI(00000000)\n"
    "  TDO(1a5a0001) ! the IDCODE\n"
    "  MASK(ffffffff);\n"
    "SIR 4 TDI(c); SDR 1 TDI(1);\n"
    "SIR 4 TDI(4);\n"
    "SDR 16 TDI(a3\n"
    "70);\n"
    "SIR 4 TDI(5);\n"
    "SDR 15 TDI(2380); SDR 15 TDI(3180); SDR 15 TDI(3380); SDR 15 TDI(3380);\n"
    "RUNTEST IDLE 20E-3 SEC ENDSTATE IDLE;\n"
    "SDR 15 TDI(2308); SDR 15 TDI(0300); SDR 15 TDI(3200);\n"
    "RUNTEST 100 TCK 1E-3 SEC MAXIMUM 1 SEC;\n"
    "ENDDR DRPAUSE;\n"
    "SDR 15 TDI(3300) TDO(005e) MASK(00ff) SMASK(7fff);\n"
    "STATE DRPAUSE DREXIT2 DRUPDATE IDLE;\n"
    "ENDDR IDLE;\n"
    "SDR 15 TDI(0301); SDR 15 TDI(3200);\n"
    "SDR 15 TDI(3300)\n"
    "// the second signature byte\n"
    "  TDO(0094) MASK(00ff);\n"
    "SIR 4 TDI(4); SDR 16 TDI(0000); SIR 4 TDI(c); SDR 1 TDI(0);\n"
    "STATE RESET;\n";

// The statements of `text` one a line, without comments, as OpenOCD's svf command needs them.
std::string OneALine(const std::string& text) {
  // Goes through the text once, gathering a statement until its ';' and then writing it with a
  // line break. What follows the last ';' is dropped.
  std::string plain, statement;
  bool comment = false;
  for (size_t k = 0; k < text.size(); ++k) {
    char c = text[k];
    // Looking one past the last character is allowed here: a std::string reads as a null character
    // at its size.
    if (c == '!' || (c == '/' && text[k + 1] == '/')) comment = true;
    // A line break ends a comment and turns into a space, so that words on either side of it stay
    // apart. This has to come before the test of `comment`, or the first comment would swallow the
    // rest of the text.
    if (c == '\n') {
      comment = false;
      c = ' ';
    }
    if (comment) continue;
    // Spaces before a statement are dropped, so that each line starts with its keyword.
    if (statement.empty() && c == ' ') continue;
    statement += c;
    if (c == ';') {
      plain += statement + "\n";
      statement.clear();
    }
  }
  return plain;
}

// The line of `text` that holds `needle`, from 1.
int LineOf(const std::string& text, const std::string& needle) {
  // The needle must occur in the text, since the position found is used without a check.
  const size_t at = text.find(needle);
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// Plays one list of statements in three ways: as written with libxsvf, one statement a line with
// OpenOCD's rules, and as written with OpenOCD's rules. The first two must agree to the cycle; the
// third must lose statements and say so.
TEST(PlaySvfTest, EveryStatementAsPlayersTakeIt) {
  MemoryIo mem;
  mem.files["hand.svf"] = kEverything;
  // libxsvf's reader plays every statement of a line; OpenOCD's the first only.
  Outcome run = Play(mem, {"--play", "hand.svf", "--player", "libxsvf"});
  EXPECT_EQ(run.status, kClean) << run.console;
  EXPECT_EQ(Line(run.console, "result"), "passed");
  // The IDCODE and the two signature bytes are the three statements with a TDO value.
  EXPECT_EQ(Line(run.console, "  compares"), "3 made, 3 passed");
  EXPECT_EQ(Line(run.console, "  chip erases"), "1");
  EXPECT_EQ(Line(run.console, "  programming mode"), "entered 1, left 1");
  // 20 ms, and the millisecond that 100 cycles at 1 MHz fall short of.
  EXPECT_EQ(Line(run.console, "  waits in time"),
            "0.020900 s in 2 statements and 0 waits after scans");
  // With one file played, the file's own count equals that of the whole report. The 100 are the
  // cycles of RUNTEST 100 TCK; the waits in seconds add none.
  EXPECT_EQ(Line(run.console, "  TCK cycles"),
            Line(run.console, "TCK cycles") + " (100 of them in waits)");
  // Fifteen is the sum over the lines of the statements after the first: 1, 1 and 3 in the lines
  // from TRST to TDR, 1 after SIR 4 TDI(c), 3 and 2 in the two rows of commands, 1 before the
  // second signature byte and 3 in the last row. A statement added to a shared line of kEverything
  // changes this number.
  EXPECT_EQ(Line(run.console, "  warning"),
            "OpenOCD's svf plays only the first statement of a line, and no last line without a "
            "line break: 15 statement(s) that it would not play, the first at line 3");

  // One statement a line, as OpenOCD plays it, clocks the very same cycles.
  mem.files["plain.svf"] = OneALine(kEverything);
  Outcome again = Play(mem, {"--play", "plain.svf"});
  EXPECT_EQ(again.status, kClean) << again.console;
  EXPECT_EQ(Line(again.console, "TCK cycles"), Line(run.console, "TCK cycles"));
  EXPECT_EQ(Line(again.console, "  warning"), "<no line   warning>");

  // As OpenOCD plays the file written by hand, it leaves programming mode unentered.
  Outcome openocd = Play(mem, {"--play", "hand.svf"});
  // The SDR 1 TDI(1) that would enter programming mode stands second on its line and is skipped,
  // so the commands after it reach a target that is not ready for them.
  EXPECT_EQ(openocd.status, kViolations);
  EXPECT_EQ(Line(openocd.console, "  warning"),
            "OpenOCD's svf plays only the first statement of a line, and no last line without a "
            "line break: 15 statement(s) not played, the first at line 3");
}

// The chain's other devices, described by the file's headers and trailers: the IDCODE is read
// only if the pattern of each is shifted where its devices are.
TEST(PlaySvfTest, HeadersAndTrailersReachTheirDevices) {
  // Each case pairs the instruction register lengths of the neighbours with the headers or
  // trailers that cover them. An instruction of all ones selects BYPASS, which is one bit long in
  // a data scan. So lengths 3 and 8 need 3 + 8 = 11 instruction bits, 7ff, and two data bits, one
  // for each device.
  const struct {
    const char* chain;
    const char* lengths;
    const char* file;
  } cases[] = {
      {"--after", "5", "HIR 5 TDI(1f);\nHDR 1 TDI(0);\n"},
      {"--ahead", "3", "TIR 3 TDI(7);\nTDR 1 TDI(0);\n"},
      {"--ahead", "3,8", "TIR 11 TDI(7ff);\nTDR 2 TDI(0);\n"},
  };
  for (const auto& c : cases) {
    MemoryIo mem;
    mem.files["chain.svf"] = std::string(c.file) +
                             "STATE RESET;\nSTATE IDLE;\n"
                             "SIR 4 TDI(1);\n"
                             "SDR 32 TDI(0) TDO(1a5a0001) MASK(ffffffff);\n"
                             "SIR 4 TDI(c) TDO(1) MASK(3);\n";
    // Two compares show that the bits line up in both registers: the IDCODE in the data register,
    // and the 01 that a TAP captures in the two low bits of its instruction register, which is why
    // the mask is 3.
    Outcome run = Play(mem, {"--play", "chain.svf", c.chain, c.lengths});
    EXPECT_EQ(run.status, kClean) << c.chain << " " << c.lengths << "\n" << run.console;
    EXPECT_EQ(Line(run.console, "  compares"), "2 made, 2 passed") << c.chain << " " << c.lengths;
  }
}

// Makes one expected byte wrong and checks what the report says of it: the lines the statement
// spans, the bits read, the map's row for it, and whether the play went on afterwards.
TEST(PlaySvfTest, AMismatchIsToldWithItsLineAndBits) {
  std::string file = OneALine(kEverything);
  // The 9 is the length of "TDO(0094)". The new value differs from the true byte in bit 0 alone.
  file.replace(file.find("TDO(0094)"), 9, "TDO(0095)");
  // The compare over three lines, as it was written.
  file.insert(file.find("TDO(0095)"), "\n// the byte\n  ");
  // The inserted text puts TDO two lines below the SDR that it belongs to, so the statement starts
  // at the line of TDO less two.
  const int line = LineOf(file, "TDO(0095)") - 2;
  MemoryIo mem;
  mem.files["bad.svf"] = file;
  // The map names the last line of the statement, while the mismatch is reported from its first
  // line. The lookup must still find the row.
  mem.files["bad.map"] =
      "svf_line\toperation\tmemory\taddress_unit\tfirst_address\tlast_address\n"
      "# sha256 flash_hex=0\n" +
      std::to_string(line + 2) + "\tVerify_Signature\tsignature\tbyte\t0x1\t0x1\n";
  // OpenOCD plays on to the end; libxsvf's SVF reader stops at the mismatch.
  for (const char* player : {"openocd", "libxsvf"}) {
    Outcome run = Play(mem, {"--play", "bad.svf", "--player", player, "--map", "bad.map"});
    EXPECT_EQ(run.status, kViolations) << run.console;
    const std::string at = "  TDO mismatch at line " + std::to_string(line) + " (to line " +
                           std::to_string(line + 2) + "), 15 bits";
    // The word read is printed unmasked. Under the mask 00ff, 0294 gives 94 against 95, so the 2
    // in the upper byte plays no part in the failure.
    EXPECT_EQ(Line(run.console, at), "read 0294, expected 0095, mask 00ff") << run.console;
    EXPECT_EQ(Line(run.console, "  the map"), "signature byte 0x1, Verify_Signature");
    // Stopped, the play leaves the target in programming mode.
    EXPECT_EQ(Line(run.console, "result"),
              std::string(player) == "openocd"
                  ? "failed (a TDO compare failed)"
                  : "failed (a TDO compare failed, the target saw violations)");
    // The name without leading spaces picks the line of the whole report. Having played on to the
    // end, OpenOCD reaches the statements that leave programming mode; libxsvf does not.
    EXPECT_EQ(Line(run.console, "programming mode").find("left 1") != std::string::npos,
              std::string(player) == "openocd")
        << player;
  }
}

// Waits in clock cycles advance the target's clock as cycles, waits in seconds as time: cut
// short, either leaves the target busy.
TEST(PlaySvfTest, WaitsAdvanceTheTargetsClock) {
  // The device's chip erase takes 20 ms. At 1000 kHz 20000 cycles are just that and 19900 are 19.9
  // ms; at 500 kHz 10000 cycles are enough. The 100 cycles missing in the short case are more than
  // the next scan of 15 bits can make up with its own edges, about 20 from Run-Test/Idle and back.
  const struct {
    const char* wait;
    const char* khz;
    int status;
  } cases[] = {
      {"RUNTEST 20000 TCK;", "1000", kClean},      {"RUNTEST 19900 TCK;", "1000", kViolations},
      {"RUNTEST 10000 TCK;", "500", kClean},       {"RUNTEST 20E-3 SEC;", "1000", kClean},
      {"RUNTEST 19E-3 SEC;", "1000", kViolations},
  };
  for (const auto& c : cases) {
    MemoryIo mem;
    // The wait stands between the erase and the next command, so a wait cut short shows as a
    // command to a busy target. OneALine is needed because this play follows OpenOCD's rule of one
    // statement a line.
    mem.files["w.svf"] =
        OneALine(std::string("SIR 4 TDI(c); SDR 1 TDI(1); SIR 4 TDI(4); SDR 16 TDI(a370);\n"
                             "SIR 4 TDI(5); SDR 15 TDI(2380); SDR 15 TDI(3180);\n"
                             "SDR 15 TDI(3380); SDR 15 TDI(3380);\n") +
                 c.wait +
                 "\nSDR 15 TDI(2308);\n"
                 "SIR 4 TDI(4); SDR 16 TDI(0000); SIR 4 TDI(c); SDR 1 TDI(0);\n");
    Outcome run = Play(mem, {"--play", "w.svf", "--tck-khz", c.khz});
    EXPECT_EQ(run.status, c.status) << c.wait << " at " << c.khz << " kHz\n" << run.console;
  }
}

TEST(PlaySvfTest, BadFilesAreRefusedWithTheirLine) {
  const struct {
    std::string file;
    const char* line;
  } cases[] = {
      {"STATE RESET;\nPIO (HLHL);\n",
       "x.svf line 2: PIO drives parallel pins, which a JTAG player and zelsim do not have"},
      {"PIOMAP (IN A);\n",
       "x.svf line 1: PIOMAP drives parallel pins, which a JTAG player and zelsim do not have"},
      {"SIR 4 TDI(c);\nSDR 16\nTDI(a370)", "x.svf line 2: the file ends inside a statement"},
      {"SDR 2147483648 TDI(0);\n",
       "x.svf line 1: a scan of 2147483648 bits, more than the 16777216 bits zelsim plays"},
      {"HDR 16777216;\nSDR 8 TDI(0);\n",
       "x.svf line 2: a scan of 16777224 bits with the chain, more than the 16777216 bits zelsim "
       "plays"},
      {"SDR 8 TDI(1ff);\n", "x.svf line 1: TDI: the value has more than 8 bits"},
      {"SDR 8 TDI(g1);\n", "x.svf line 1: TDI: 'G' is not a hexadecimal digit"},
      {"SDR 8 TDI(00;\n", "x.svf line 1: a '(' without its ')'"},
      {"SDR 8 TDO(00) TDO(01);\n", "x.svf line 1: TDO given twice"},
      {"SDR 8 TDI 00;\n", "x.svf line 1: TDI needs its value in parentheses"},
      {"STATE DRSHIFT;\n", "x.svf line 1: STATE must end in a stable state"},
      {"STATE IDLE DRPAUSE;\n", "x.svf line 1: DRPAUSE does not follow IDLE in a TAP path"},
      {"RUNTEST 10;\n",
       "x.svf line 1: RUNTEST needs a count of TCK or SCK cycles or a time in SEC"},
      {"ENDDR DRSHIFT;\n", "x.svf line 1: ENDDR needs one of IDLE, RESET, DRPAUSE, IRPAUSE"},
      {"\n\n;\n", "x.svf line 3: an empty statement"},
      {std::string("\x89PNG\r\n\x1a\n\0\0;\n", 13), "x.svf line 1: unknown statement ?PNG"},
  };
  for (const auto& c : cases) {
    MemoryIo mem;
    mem.files["x.svf"] = c.file;
    // A dump is asked for to prove that a refused file leaves no output behind, even when
    // statements before the bad one have played.
    Outcome run = Play(mem, {"--play", "x.svf", "--dump-flash", "f.hex"});
    EXPECT_EQ(run.status, kBadInput) << c.line;
    // The whole console is compared, so a report or a second message beside the one line would
    // fail the case.
    EXPECT_EQ(run.console, std::string("zelsim: ") + c.line + "\n");
    EXPECT_EQ(mem.committed.count("f.hex"), 0u) << c.line;
  }
}

TEST(PlayOptionsTest, BadInputIsRefusedWithOneLine) {
  // Sixty-four hexadecimal digits, the length of a SHA-256, so that the ledger row below is well
  // formed and the case of unit 2 fails for the missing unit alone.
  const std::string digest(64, 'a');
  // Each case breaks one thing: an option without its value or its partner, a file that is absent
  // or of the wrong kind, or two options that exclude each other. The names that start with
  // "missing" are left out of the files set up in the loop.
  const struct {
    std::vector<const char*> args;
    const char* line;
  } cases[] = {
      {{"--play"}, "option --play needs a value (zelsim --help lists the options)"},
      {{"--play", "x.svf", "--player", "urjtag"},
       "option --player: 'urjtag' is not openocd, libxsvf or xapp058 (zelsim --help lists the "
       "options)"},
      {{"--play", "missing.svf"}, "cannot open missing.svf"},
      {{"--play", "empty.svf"}, "empty.svf line 1: the file holds no statement"},
      {{"--play", "x.svf", "--unit", "1"}, "option --unit needs --ledger"},
      {{"--play", "x.svf", "--ledger", "ledger.tsv", "--unit", "2"},
       "ledger ledger.tsv has no unit 2"},
      {{"--play", "x.svf", "--ledger", "x.svf"}, "ledger x.svf: line 1 is not a unit's row"},
      {{"--play", "x.svf", "--map", "x.svf"},
       "map x.svf: its first line does not name the columns of a map"},
      {{"--play", "x.svf", "--each", "no-such-folder/*.svf"},
       "no file matches --each 'no-such-folder/*.svf'"},
      {{"--play", "x.svf", "--port-file", "port"},
       "option --port-file serves a client over the port and cannot go with --play"},
      {{"--play", "x.svf", "--report", "x.svf"},
       "the report file x.svf cannot be the played file x.svf"},
      {{"--play", "x.svf", "--expect-flash", "missing.hex"},
       "expected flash missing.hex: Unable to open the specified file"},
  };
  // Fresh files for each case, so that nothing a run wrote can reach the next one.
  for (const auto& c : cases) {
    MemoryIo mem;
    mem.files["x.svf"] = "STATE RESET;\n";
    mem.files["empty.svf"] = "// nothing but a comment\n";
    mem.files["ledger.tsv"] = "1\t1000\tE8030000\teeprom\t0x10\tu1.svf\t" + digest + "\n";
    Outcome run = Play(mem, c.args);
    EXPECT_EQ(run.status, kBadInput) << c.line;
    EXPECT_EQ(run.console, std::string("zelsim: ") + c.line + "\n");
  }
}

// A line with no end: the reader gives up at its limit instead of holding the line.
class Endless : public std::streambuf {
 public:
  // Starts with a full buffer, so underflow is first called after one chunk has been read.
  Endless() { setg(chunk_, chunk_, chunk_ + sizeof chunk_); }

 protected:
  // Rewinds to the start of the same chunk and does not report the end of the file, so 4096 bytes
  // of memory serve an input without end.
  int_type underflow() override {
    setg(chunk_, chunk_, chunk_ + sizeof chunk_);
    return 'A';
  }

 private:
  char chunk_[4096] = {};
};

// Calls the reader directly with a stream, as a file in `mem` would have to hold all its text. The
// limit is 64 << 20 = 67108864 characters, and the line stays 1 because no line break ever comes.
TEST(PlaySvfTest, AnEndlessLineEndsAtTheLimit) {
  Endless endless;
  std::istream in(&endless);
  Chain chain(testing::SmallDevice(), {}, {});
  TapDriver tap(chain);
  FileResult result;
  EXPECT_FALSE(PlaySvf(in, tap, true, result));
  EXPECT_EQ(result.error, "line 1: a statement longer than 67108864 characters");
}

// XSVF bytes, built command by command.
class Xsvf {
 public:
  // The builders return the object itself, so a file reads as one chain of commands. None checks
  // that the operands fit the command; the caller keeps the XSVF layout.
  Xsvf& Op(int command) { return Byte(command); }
  Xsvf& Byte(int b) {
    bytes_ += static_cast<char>(b);
    return *this;
  }
  // XSVF puts the most significant byte first: Word(16) appends 00 00 00 10.
  Xsvf& Word(uint32_t v) {
    return Byte(v >> 24).Byte(v >> 16 & 0xFF).Byte(v >> 8 & 0xFF).Byte(v & 0xFF);
  }
  // The byte after the command is the length in bits, here 4 for this target's instruction
  // register.
  Xsvf& Sir(int value) { return Op(0x02).Byte(4).Byte(value); }
  // Sets the bit count that a player uses to find the length of the masks and values that follow,
  // so it must come before them.
  Xsvf& Size(uint32_t bits) { return Op(0x08).Word(bits); }
  // Writes two bytes whatever the size in force, so this and Sdr fit sizes of 9 to 16 bits. The
  // register of one bit is written with Op and Byte instead.
  Xsvf& Mask(int v) { return Op(0x01).Byte(v >> 8).Byte(v & 0xFF); }
  Xsvf& Sdr(int v) { return Op(0x03).Byte(v >> 8).Byte(v & 0xFF); }
  Xsvf& SdrTdo(int v, int tdo) { return Sdr(v).Byte(tdo >> 8).Byte(tdo & 0xFF); }
  std::string Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Programming mode, a chip erase of 20 ms, the ready flag polled with XREPEAT and XRUNTEST,
// programming mode left.
std::string PollAfterErase(int repeat, uint32_t runtest) {
  Xsvf x;
  // Size 1 means one byte each for mask and value. The mask is zero so that nothing read back is
  // compared.
  x.Sir(0x0C).Size(1).Op(0x01).Byte(0).Op(0x03).Byte(1);
  // The mask is given anew after each Size because its length follows the size.
  x.Sir(0x04).Size(16).Mask(0).Sdr(0xA370);
  x.Sir(0x05).Size(15).Mask(0).Sdr(0x2380).Sdr(0x3180).Sdr(0x3380).Sdr(0x3380);
  // Set after the erase commands, so these run without a wait. XRUNTEST counts microseconds: 1000
  // is a wait of 1 ms.
  x.Op(0x07).Byte(repeat).Op(0x04).Word(runtest);
  // Bit 9 alone is compared, the ready flag; the rest of the word may read as it likes.
  x.Mask(0x0200);
  // The last command again, its output word expected with the ready flag.
  std::string poll = x.Bytes();
  // XSDRTDO: two bytes of data, 3380, then two bytes expected, 0200. It is the one scan here with
  // a mask that is not zero, which is why the report counts a single compare.
  x.Op(0x09).Byte(0x33).Byte(0x80).Byte(0x02).Byte(0x00);
  // Takes back the retries, the wait and the mask before the commands that leave programming mode.
  x.Op(0x07).Byte(0).Op(0x04).Word(0).Mask(0);
  x.Sir(0x04).Size(16).Mask(0).Sdr(0);
  x.Sir(0x0C).Size(1).Op(0x01).Byte(0).Op(0x03).Byte(0);
  x.Op(0x00);
  return x.Bytes();
}

// OpenOCD repeats at once and runs out of attempts; libxsvf waits the interval between them;
// xapp058 waits longer each time, but each retry passes Update-DR with one bit more, which the
// target reports as a scan of the wrong length.
TEST(PlayXsvfTest, EachPlayerRetriesAsItDoes) {
  // Against an erase of 20 ms, 32 retries with 1 ms between them are enough and 5 are not. OpenOCD
  // gets 255 attempts and still fails, since it does not wait in between. For xapp058 the compare
  // passes but the status is still kViolations: a poll that succeeds does not excuse what the
  // target saw on the way.
  const struct {
    const char* player;
    int repeat;
    uint32_t runtest;
    int status;
    const char* compares;
  } cases[] = {
      {"openocd", 255, 1000, kViolations, "1 made, 0 passed"},
      {"libxsvf", 32, 1000, kClean, "1 made, 1 passed"},
      {"libxsvf", 5, 1000, kViolations, "1 made, 0 passed"},
      {"xapp058", 32, 1000, kViolations, "1 made, 1 passed"},
  };
  for (const auto& c : cases) {
    MemoryIo mem;
    mem.files["poll.xsvf"] = PollAfterErase(c.repeat, c.runtest);
    Outcome run = Play(mem, {"--play", "poll.xsvf", "--player", c.player});
    EXPECT_EQ(run.status, c.status) << c.player << " " << c.repeat << "\n" << run.console;
    EXPECT_EQ(Line(run.console, "  compares"), c.compares) << c.player << " " << c.repeat;
  }
  MemoryIo mem;
  mem.files["poll.xsvf"] = PollAfterErase(32, 1000);
  Outcome xapp = Play(mem, {"--play", "poll.xsvf", "--player", "xapp058"});
  // The marker text must not come back, so the line is there.
  EXPECT_NE(Line(xapp.console, "  scan of the wrong length"),
            "<no line   scan of the wrong length>")
      << xapp.console;
  // Here the marker must come back: xapp058 waited long enough, and the violation is one of scan
  // length, not of timing.
  EXPECT_EQ(Line(xapp.console, "  command while busy"), "<no line   command while busy>");
}

TEST(PlayXsvfTest, BadFilesAreRefusedWithTheirOffset) {
  // The strings are built with their lengths because they hold null bytes. The offset told is that
  // of the command at fault: XREPEAT takes 2 bytes and XSDRSIZE 5, so what follows them is at 2
  // and 5, and the comment with its closing null fills 7. EA68 is 60008 bits or 7501 bytes, over
  // the 7000 of xapp058. The file without XCOMPLETE is reported at its end.
  const struct {
    std::string file;
    const char* player;
    const char* line;
  } cases[] = {
      {std::string("\x08\x00\x00", 3), "openocd", "x.xsvf offset 0: the file ends inside XSDRSIZE"},
      {std::string("\x07\x00\x08\x80\x00\x00\x00", 7), "openocd",
       "x.xsvf offset 2: a scan of 2147483648 bits, more than the 16777216 bits zelsim plays"},
      {std::string("\x08\x00\x00\xEA\x68\x00", 6), "xapp058",
       "x.xsvf offset 0: a scan of 60008 bits, longer than the 7000 bytes of xapp058's vectors"},
      {std::string("\x16hello\0\x1f", 8), "openocd",
       "x.xsvf offset 7: 0x1f is not an XSVF command"},
      {std::string("\x07\x00", 2), "openocd", "x.xsvf offset 2: the file ends without XCOMPLETE"},
      {std::string("\x08\x00\x00\x00\x08\x0c\xff\x00", 8), "openocd",
       "x.xsvf offset 5: XSDRB is refused by OpenOCD's xsvf player"},
      {std::string("\x08\x00\x00\x00\x10\x03\xff", 7), "openocd",
       "x.xsvf offset 5: the file ends inside XSDR"},
      {std::string("\x12\x20", 2), "openocd", "x.xsvf offset 0: XSTATE 32 is not a TAP state"},
  };
  for (const auto& c : cases) {
    MemoryIo mem;
    mem.files["x.xsvf"] = c.file;
    Outcome run = Play(mem, {"--play", "x.xsvf", "--player", c.player});
    EXPECT_EQ(run.status, kBadInput) << c.line;
    EXPECT_EQ(run.console, std::string("zelsim: ") + c.line + "\n");
  }
}

// A file that enters programming mode and leaves it, writing nothing.
constexpr const char kNothing[] =
    "SIR 4 TDI(c);\nSDR 1 TDI(1);\nSIR 4 TDI(4);\nSDR 16 TDI(a370);\n"
    "SIR 4 TDI(4);\nSDR 16 TDI(0000);\nSIR 4 TDI(c);\nSDR 1 TDI(0);\n";

// One data record (type 00) for each pair of address and bytes, in the order given, then the end
// record (type 01). Addresses have 16 bits, as no extended address record is written.
std::string Hex(std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records) {
  std::string text;
  for (const auto& r : records) {
    text += vudezo::HexRecordLine(0x00, r.first, r.second.data(), r.second.size());
  }
  return text + vudezo::HexRecordLine(0x01, 0, nullptr, 0);
}

TEST(PlayExpectTest, EveryDifferenceIsARange) {
  MemoryIo mem;
  mem.files["nothing.svf"] = kNothing;
  // The file played writes nothing, so the chip holds these bytes at the end, and FF wherever the
  // records leave a gap.
  mem.files["chip.hex"] = Hex({{0x10, {1, 2, 3, 4}}, {0x1F00, {0x00, 0x25, 0x00, 0x02}}});
  // Three places: one byte, a byte the chip lacks, and four bytes the image leaves out.
  mem.files["image.hex"] = Hex({{0x10, {1, 0xFF, 3, 4}}, {0x20, {0xAA}}});
  // Three options make four checks, because the fuses count as two bytes, low and high. Fuses and
  // lock are not set, read as ff and match; the three differences all come from the flash.
  Outcome run = Play(mem, {"--play", "nothing.svf", "--flash", "chip.hex", "--expect-flash",
                           "image.hex", "--expect-fuses", "0xffff", "--expect-lock", "ff"});
  EXPECT_EQ(run.status, kViolations) << run.console;
  // A byte that the image does not name is expected to be FF, so the four at 0x1F00 differ and
  // join into one range. The bytes E2 80 93 are a dash in UTF-8; the literal is split after them
  // because the 0 that follows would be read as part of the escape.
  EXPECT_NE(run.console.find("expectations: 4 checked, 3 difference(s)\n"
                             "  flash 0x0011: the chip holds 02, the image FF\n"
                             "  flash 0x0020: the chip holds FF, the image AA\n"
                             "  flash 0x1F00\xE2\x80\x93"
                             "0x1F03: the chip holds 00 25 00 02, the image FF FF FF FF\n"),
            std::string::npos)
      << run.console;
  EXPECT_EQ(Line(run.console, "result"), "failed (the chip differs from what it should hold)");

  // The same file as chip and as image, and the same fuses set and expected, leave no difference.
  Outcome same = Play(mem, {"--play", "nothing.svf", "--flash", "chip.hex", "--expect-flash",
                            "chip.hex", "--fuses", "0x19e1", "--expect-fuses", "0x19e1"});
  EXPECT_EQ(same.status, kClean) << same.console;
  // In 0x19e1 the high fuse is the upper byte, 0x19, and the low fuse the lower one, 0xe1. Without
  // --fuses the chip holds 0xff in both.
  Outcome fuse =
      Play(mem, {"--play", "nothing.svf", "--expect-fuses", "0x19e1", "--expect-lock", "3c"});
  EXPECT_EQ(fuse.status, kViolations);
  EXPECT_NE(fuse.console.find("  low fuse: the chip holds 0xff, the expectation 0xe1\n"
                              "  high fuse: the chip holds 0xff, the expectation 0x19\n"
                              "  lock byte: the chip holds 0xff, the expectation 0x3c\n"),
            std::string::npos)
      << fuse.console;
}

TEST(PlayExpectTest, AScreenfulOfDifferencesAndACountOfTheRest) {
  MemoryIo mem;
  mem.files["nothing.svf"] = kNothing;
  std::vector<uint8_t> every(64, 0xFF);
  // The odd bytes stay FF like the empty EEPROM, which keeps the 32 differences apart; side by
  // side they would join into ranges.
  for (size_t k = 0; k < every.size(); k += 2) every[k] = 0;  // 32 single bytes
  mem.files["image.hex"] = Hex({{0, every}});
  Outcome run = Play(mem, {"--play", "nothing.svf", "--expect-eeprom", "image.hex"});
  EXPECT_EQ(run.status, kViolations);
  EXPECT_EQ(Line(run.console, "expectations"), "1 checked, 32 difference(s)");
  // Twenty are listed: they lie two bytes apart from 0, so the twentieth is at 38, or 0x26, and 32
  // - 20 = 12 are just counted.
  EXPECT_NE(run.console.find("  EEPROM 0x0026: the chip holds FF, the image 00\n  and 12 more\n"),
            std::string::npos)
      << run.console;
}

}  // namespace
}  // namespace zelsim
