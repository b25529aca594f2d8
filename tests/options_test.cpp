// The command line: which arguments are refused with which message and status, and what the
// accepted ones set.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/run.h"
#include "plan/plan.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace vudezo {
namespace {

using testing::MemoryIo;

// The tests here share these two devices, in this order, after a header line. The help tests
// depend on the order, since they expect ZELdev400 listed ahead of ZELdev20.
const std::string kDevices =
    std::string("H\n0x40,2,32768,1024,3,1,0x5E9504,4,128,5,20,9,ZELdev400\n") + testing::kZelDev20;

// wroteFile turns true as soon as an output is opened: MemoryIo makes the entry in outputs at that
// moment, so even a file left empty counts as written.
struct RunResult {
  int status;
  std::string console;
  bool wroteFile;
};

// Each call gets a MemoryIo of its own, so nothing written by one case can be seen by the next. A
// null devices leaves devices.cfg out of the files altogether, which is not the same as an empty
// one.
RunResult RunWith(const std::vector<const char*>& args, const char* devices = kDevices.c_str()) {
  MemoryIo mem;
  if (devices != nullptr) mem.files["devices.cfg"] = devices;
  const testing::ToolRun run = testing::RunInMemory(mem, args);
  return {run.status, run.console, !mem.outputs.empty()};
}

// The console is compared whole and the expected texts hold no banner, so each case also shows
// that the refusal comes before the banner is printed.
TEST(OptionsTest, RefusedArguments) {
  struct Case {
    std::vector<const char*> args;
    const char* console;
  };
  // For an argument that does not start with a dash, the empty one included. A device name
  // standing apart from its -d falls here too, because -d takes only what is attached to it.
  const char* kNotOption = "Error in command line parameter.\nUse -h or -? for help!\n";
  // For an argument that starts with a dash but names no option, a lone dash included. The two
  // texts differ in punctuation as well, so they cannot be merged without changing what the user
  // sees.
  const char* kUnknown = "Unknown parameter\nUse -h or -? for help\n";
  // Several values sit just past a limit: -s0x100000000 is 2^32, one more than 32 bits hold, and
  // -wm-101 would make the factor (-101 + 100) / 100 = -0.01, while -wm-100 is still accepted.
  const Case cases[] = {
      {{}, "Use -h or -? for help.\n"},
      {{"zeldev900"}, kNotOption},
      {{"-d", "zeldev900"}, kNotOption},
      {{""}, kNotOption},
      {{"-O"}, kUnknown},
      {{"-g"}, kUnknown},
      {{"-x"}, kUnknown},
      {{"-"}, kUnknown},
      {{"-p"}, "-p : Error in parameter\n"},
      {{"-px"}, "-p : Error in parameter\n"},
      {{"-v"}, "-v : Error in parameter\n"},
      {{"-i"}, "-i : Error in parameter\n"},
      {{"-ix"}, "-i : Error in parameter\n"},
      {{"-m"}, "-m : Error in parameter\n"},
      {{"-mq"}, "-m : Error in parameter\n"},
      {{"-o"}, "-o : Error in parameter\n"},
      {{"-oy.svf"}, "-o : Error in parameter\n"},
      {{"-w"}, "-w : Error in parameter\n"},
      {{"-wq"}, "-w : Error in parameter\n"},
      {{"-cx1"}, "-c : Error in parameter\n"},
      {{"-c"}, "-c : Error in parameter\n"},
      {{"-chx1"}, "-ch : Error in parameter\n"},
      {{"-ctx1"}, "-ct : Error in parameter\n"},
      // Values that no player could take.
      {{"-f"}, "-f : Error in parameter\n"},
      {{"-fxyz"}, "-f : Error in parameter\n"},
      {{"-f123456789"}, "-f : Error in parameter\n"},
      {{"-l"}, "-l : Error in parameter\n"},
      {{"-lzz"}, "-l : Error in parameter\n"},
      // A signature too long for 32 bits was meant, and would be dropped for the device's.
      {{"-s123456789"}, "-s : Error in parameter\n"},
      {{"-s0x100000000"}, "-s : Error in parameter\n"},
      {{"-t"}, "-t : Error in parameter\n"},
      {{"-tq"}, "-t : Error in parameter\n"},
      {{"-chd"}, "-ch : Error in parameter\n"},
      {{"-chd-1"}, "-ch : Error in parameter\n"},
      {{"-chiq"}, "-ch : Error in parameter\n"},
      {{"-ctd-2"}, "-ct : Error in parameter\n"},
      {{"-cti"}, "-ct : Error in parameter\n"},
      {{"-wc"}, "-w : Error in parameter\n"},
      {{"-wc0"}, "-w : Error in parameter\n"},
      {{"-wckHz"}, "-w : Error in parameter\n"},
      {{"-wm"}, "-w : Error in parameter\n"},
      {{"-wm-101"}, "-w : Error in parameter\n"},
      {{"-wm99999999999"}, "-w : Error in parameter\n"},
      // Parsing stops at the first error; an error before -h is reported instead of the help.
      {{"-x", "-h"}, kUnknown},
      {{"-e", "-p", "-x"}, "-p : Error in parameter\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string(a) + " ";
    RunResult r = RunWith(c.args);
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_EQ(r.console, c.console) << shown;
    EXPECT_FALSE(r.wroteFile) << shown;
  }
}

// A check of bits that are not being written would compare against nothing: refused after the
// banner, before any file is opened.
TEST(OptionsTest, VerifyingFusesOrLockBitsNeedsTheirValue) {
  struct Case {
    std::vector<const char*> args;
    const char* refusal;  // null: accepted
  };
  // In the first accepted case -L comes before its -l, so the check can only be made once the
  // whole line is parsed. In the third refusal the fuse value is given, which leaves only the lock
  // bits to complain about.
  const Case cases[] = {
      {{"-F"}, "Fuse settings are not specified. Add: -f0x####\n"},
      {{"-L"}, "Lock bits are not specified. Add: -l0x##\n"},
      {{"-e", "-L", "-f0x19C1", "-F"}, "Lock bits are not specified. Add: -l0x##\n"},
      {{"-L", "-l0x3C"}, nullptr},
      {{"-f0x19C1", "-F", "-l3C", "-L"}, nullptr},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = {"-dZELdev20", "-t2", "-ovx.svf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    MemoryIo mem;
    mem.files["devices.cfg"] = kDevices;
    const int status = testing::RunInMemory(mem, args).status;
    // The last argument labels the case; back() needs a non-empty list, which each case has.
    const std::string shown = c.args.back();
    if (c.refusal == nullptr) {
      EXPECT_EQ(status, 0) << shown << mem.console.str();
      EXPECT_NE(mem.committed["x.svf"].find("Verify_LockBits"), std::string::npos) << shown;
    } else {
      EXPECT_EQ(status, 1) << shown;
      // The banner with its two line ends is 13 characters long, so the refusal is what follows
      // from position 13 and must be all the rest of the console.
      EXPECT_EQ(mem.console.str().substr(0, 13), "\nVUDezo v1.3\n") << shown;
      EXPECT_EQ(mem.console.str().substr(13), c.refusal) << shown;
      EXPECT_TRUE(mem.outputs.empty()) << shown;
    }
  }
}

TEST(OptionsTest, HelpEndsTheRunWithStatusOneAndNoFile) {
  // The first list names its type because bare braces have none to deduce; the others follow it.
  // In the last one the unknown -x goes unreported, as parsing ends at -h, and the -ov before it
  // creates nothing.
  for (auto args : {std::vector<const char*>{"-h"}, {"-?"}, {"-e", "-ovx.svf", "-h", "-x"}}) {
    RunResult r = RunWith(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.wroteFile);
    const std::string start = "\nVUDezo v1.3\n\nCommand Line Switches:\n";
    EXPECT_EQ(r.console.substr(0, start.size()), start);
    EXPECT_NE(r.console.find("Supported devices:\n ZELdev400  ZELdev20 \n"), std::string::npos);
  }
}

// --help lists every option the parser takes, each on a line of its own, then the devices, and
// ends well: it is asked for, not a mistake. Options after it are not read.
TEST(OptionsTest, LongHelpListsEveryOptionAndEndsWithStatusZero) {
  // Spelled as the help prints them, placeholders included: a new or renamed option has to be
  // changed here too.
  const char* const kEveryOption[] = {
      "-d<name>",   "-e",          "-s[<hex>]",  "-if<file>",    "-ie<file>",  "-pf",
      "-pe",        "-pb",         "-vf",        "-ve",          "-vb",        "-f<hex>",
      "-F",         "-l<hex>",     "-L",         "-ms",          "-mp",        "-mn",
      "-ws",        "-wc<kHz>",    "-wo",        "-wm<percent>", "-j<player>", "-chd<n>",
      "-chi<bits>", "-ctd<n>",     "-cti<bits>", "-t<hex>",      "-ov<file>",  "-ox<file>",
      "-om<file>",  "-k",          "-r<kHz>",    "-uf<hex>",     "-ue<hex>",   "-uw<bytes>",
      "-ub",        "-uc<coding>", "-us<n>",     "-ui<n>",       "-un<n>",     "-ul<file>",
      "-ou<file>",  "-h, -?",      "--help",
  };
  for (auto args : {std::vector<const char*>{"--help"}, {"-e", "-ovx.svf", "--help", "-x"}}) {
    RunResult r = RunWith(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.wroteFile);
    EXPECT_EQ(r.console.substr(0, 14), "\nVUDezo v1.3\n\n");
    for (const char* option : kEveryOption) {
      // The line end and two spaces in front, and two spaces behind, tie the match to the start of
      // an option's own line. A mention inside another option's description, or a longer option
      // with the same beginning, does not count.
      EXPECT_NE(r.console.find("\n  " + std::string(option) + "  "), std::string::npos) << option;
    }
    const std::string end = "\nSupported devices:\n ZELdev400  ZELdev20 \n";
    EXPECT_EQ(testing::Tail(r.console, end.size()), end);
  }
  // Only the whole word is the long option.
  for (const char* arg : {"--", "--hel", "--helpme", "--HELP"}) {
    // These start with a dash, so they get the unknown-option text and status 1, not the status 0
    // of the full word.
    RunResult r = RunWith({arg});
    EXPECT_EQ(r.status, 1) << arg;
    EXPECT_EQ(r.console, "Unknown parameter\nUse -h or -? for help\n") << arg;
  }
}

struct Parsed {
  ParseOutcome outcome;
  Options o;
};

// Runs the parser alone, with no device file and no output. The program name goes in front because
// the parser gets an argv, whose first entry is not an option; what it prints to con is dropped.
Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vudezo");
  Parsed p;
  std::ostringstream con;
  p.outcome = ParseOptions(static_cast<int>(args.size()), args.data(), p.o, con);
  return p;
}

// The values of OutputKind serve as indices into outputNames, so the two have to stay in step.
const char* OutputName(const Options& o, OutputKind kind) {
  return o.outputNames[static_cast<size_t>(kind)];
}

TEST(OptionsTest, AcceptedOptionsSetTheirFields) {
  Parsed p = Parse({"-t10", "-l1FF", "-f0xFF9141", "-chd1", "-chi4", "-ctd2", "-cti8", "-ifa.hex",
                    "-iee.hex", "-ovout.svf", "-oxout.xsvf", "-dZELdev20", "-k", "-r4000"});
  ASSERT_EQ(p.outcome, ParseOutcome::kRun);
  EXPECT_TRUE(p.o.keepErased);
  EXPECT_EQ(p.o.replayKhz, 4000);
  EXPECT_EQ(p.o.commentLevel, 16);  // read in hexadecimal
  // Only the low eight bits of 0x1FF are kept; unlike an overlong signature, the excess is not
  // refused.
  EXPECT_EQ(p.o.lockValue, 0xFF);
  EXPECT_EQ(p.o.fuseValue, 0xFF9141u);
  EXPECT_EQ(p.o.chain.hdrDevices, 1);
  EXPECT_EQ(p.o.chain.hirBits, 4);
  EXPECT_EQ(p.o.chain.tdrDevices, 2);
  EXPECT_EQ(p.o.chain.tirBits, 8);
  EXPECT_STREQ(p.o.flashFileName, "a.hex");
  EXPECT_STREQ(p.o.eepromFileName, "e.hex");
  EXPECT_STREQ(OutputName(p.o, OutputKind::kSvf), "out.svf");
  EXPECT_STREQ(OutputName(p.o, OutputKind::kXsvf), "out.xsvf");
  EXPECT_EQ(p.o.deviceName, "ZELdev20");
  // The bits come from -f (0x4000) and -l (0x800) alone. Naming input files does not ask for
  // programming: that takes -p.
  EXPECT_EQ(p.o.operations, 0x4000u | 0x800u);
}

TEST(OptionsTest, OperationBitsAccumulate) {
  struct Case {
    std::vector<const char*> args;
    uint32_t operations;
  };
  // Bits are joined by OR, not added: a second -e added to the first would give 0x80, the bit of
  // -s. The last case is 0x40 | 0x1 | 0x24 = 0x65. -f0 sets its bit although its value is zero,
  // and letters after -pf are ignored.
  const Case cases[] = {
      {{"-pf"}, 0x1},    {{"-pfx"}, 0x1},       {{"-pe"}, 0x8},
      {{"-pb"}, 0x9},    {{"-pf", "-pe"}, 0x9}, {{"-vf"}, 0x4},
      {{"-ve"}, 0x20},   {{"-vb"}, 0x24},       {{"-e"}, 0x40},
      {{"-s"}, 0x80},    {{"-l3"}, 0x800},      {{"-L"}, 0x2000},
      {{"-f0"}, 0x4000}, {{"-F"}, 0x10000},     {{"-e", "-e", "-pf", "-vb"}, 0x65},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.outcome, ParseOutcome::kRun);
    EXPECT_EQ(p.o.operations, c.operations) << c.args[0];
  }
}

TEST(OptionsTest, SignatureOverride) {
  struct Case {
    const char* arg;
    uint32_t signature;
  };
  // An empty or unreadable value, and 0, keep the device file's signature.
  const Case cases[] = {
      {"-s", 0}, {"-s0", 0}, {"-sxyz", 0}, {"-s123456", 0x123456}, {"-s0xA1B2C3", 0xA1B2C3}};
  for (const auto& c : cases) {
    Parsed p = Parse({c.arg});
    EXPECT_EQ(p.o.signature, c.signature) << c.arg;
    // The check of the signature is requested in each case, whether or not a value overrides the
    // device's own.
    EXPECT_EQ(p.o.operations, 0x80u) << c.arg;
  }
}

TEST(OptionsTest, LaterOptionsOverrideEarlierOnes) {
  // Each pair sets one field twice, the last one winning; a bare -d empties the name set before
  // it.
  Parsed p = Parse({"-mp", "-ms", "-wc500", "-ws", "-t3", "-t0", "-dA", "-d"});
  EXPECT_EQ(p.o.flashMode, FlashMode::kSerial);
  EXPECT_EQ(p.o.waitForm, WaitForm::kSeconds);
  EXPECT_EQ(p.o.tckKhz, 500);  // the rate stays, unused once -ws is back
  EXPECT_EQ(p.o.commentLevel, 0);
  EXPECT_EQ(p.o.deviceName, "");
  EXPECT_EQ(Parse({"-mn"}).o.flashMode, FlashMode::kPageLoadBytes);
  EXPECT_EQ(Parse({"-mp"}).o.flashMode, FlashMode::kPageLoad);
  EXPECT_EQ(Parse({"-wo"}).o.waitForm, WaitForm::kTdo);
}

TEST(OptionsTest, WaitFactorIsPercentPlusOneHundredOverOneHundredAsFloat) {
  struct Case {
    const char* arg;
    double factor;
  };
  // The expected factors lie about 0.000001 above the plain quotient: -wm50 gives 1.5 + 0.000001,
  // which the nearest float holds as 1.50000095. For -wm-100 that small amount is all that is
  // left, so the factor stays above zero.
  const Case cases[] = {{"-wm50", 1.5000009536743164},
                        {"-wm15", 1.150001049041748},
                        {"-wm-100", static_cast<float>(0.000001)}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<double>(Parse({c.arg}).o.waitFactor), c.factor) << c.arg;
  }
  // The default is exactly 1.5, without the small addition that -wm50 brings.
  EXPECT_EQ(Options().waitFactor, 1.5f);
}

TEST(OptionsTest, WaitScaling) {
  struct Case {
    std::vector<const char*> args;
    int32_t flash, erase, write;
  };
  // Waits are multiplied first and cut to whole numbers last. By default 5 * 1.5 = 7.5 gives 7 and
  // 9 * 1.5 = 13.5 gives 13; with -wc500, 5 * 500 * 1.5 = 3750, where cutting first would give 7 *
  // 500 = 3500. After -ws the rate no longer counts.
  const Case cases[] = {
      {{}, 7, 30, 13},        {{"-wc500"}, 3750, 15000, 6750},
      {{"-wm15"}, 5, 23, 10}, {{"-wc500", "-ws"}, 7, 30, 13},
      {{"-wm-100"}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.args);
    Device d;
    d.flashWait = 5;
    d.eraseWait = 20;
    d.writeWait = 9;
    PlannedWaits w;
    // An assertion that stops the test, since the waits in w mean something only when the scaling
    // succeeds.
    ASSERT_TRUE(ScaleDeviceWaits(d, p.o, w));
    EXPECT_EQ(w.flash, c.flash);
    EXPECT_EQ(w.erase, c.erase);
    EXPECT_EQ(w.write, c.write);
  }
}

TEST(OptionsTest, WaitsThatWouldBeNegativeOrOverflowAreRefused) {
  struct Case {
    const char* why;
    std::vector<const char*> args;
    int32_t wait;
  };
  // The parser accepts these values; only the product with a device's wait goes wrong. 5000 *
  // 2000000 * 1.5 is 15000000000 and 500 * 20000001 is about 10000000000, both above 2147483647,
  // while -5 * 1.5 is below zero.
  const Case cases[] = {
      {"32-bit TCK product", {"-wc2000000"}, 5000},
      {"factor beyond 32 bits", {"-wm2000000000"}, 500},
      {"negative device wait", {}, -5},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.args);
    Device d;
    d.flashWait = c.wait;
    PlannedWaits w;
    EXPECT_FALSE(ScaleDeviceWaits(d, p.o, w)) << c.why;
  }
  // The driver refuses them with the -w message before any file is opened.
  const char* devices = "H\n1,1,1024,0,2,1,1,0,4,-5,20,9,Neg\n";
  // The tenth field, -5, is the negative wait. No -w option is given, so the device file alone
  // causes the refusal.
  RunResult r = RunWith({"-dNeg", "-ovx.svf"}, devices);
  EXPECT_EQ(r.status, 1);
  // Same text as the parser's own -w error, but after the banner: the waits can be judged only
  // once the device has been looked up.
  EXPECT_EQ(r.console, "\nVUDezo v1.3\n-w : Error in parameter\n");
  EXPECT_FALSE(r.wroteFile);
}

}  // namespace
}  // namespace vudezo
