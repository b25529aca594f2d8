// Files for a named player (-j): the names taken and refused, the polling loop each player is
// given, the refusal of a file that does not fit (named scan, length, limit, what avoids it, and
// no file left), OpenOCD's compare after every timed wait, and the files of players that change
// nothing but the checks, byte for byte as without -j.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "io/messages.h"
#include "tests/support/hex_text.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tests/support/xsvf_decode.h"
#include "writer/player_profile.h"
#include "xsvf/xsvf_file.h"

namespace vudezo {
namespace {

using testing::MemoryIo;

// ZELdev20 (128-byte pages) and a device of 256-byte pages.
const std::string kDevices = std::string("H\n") + testing::kZelDev20 +
                             "0x14,1,32768,512,2,1,0x5E9403,4,256,5,20,9,ZELpage256\n";

constexpr const char kBadJ[] =
    "-j : Error in parameter. Players: openocd, libxsvf[,<bytes>] (any vector unless given), "
    "xapp058[,<bytes>] (7000 bytes unless given), max,<bytes>\n";

struct Result {
  int status = 0;
  std::string console;
  std::string svf, xsvf;  // as committed; empty when not
  bool anyCommitted = false;
};

Result RunWith(std::vector<const char*> args) {
  MemoryIo mem;
  mem.files["devices.cfg"] = kDevices;
  mem.files["f.hex"] = testing::HexImage(testing::Counting(1000, 7));
  mem.files["e.hex"] = testing::HexImage(testing::Counting(100, 3));
  mem.environment["SOURCE_DATE_EPOCH"] = "0";
  testing::ToolRun run = testing::RunInMemory(mem, args);
  Result r;
  r.status = run.status;
  r.console = run.console;
  r.svf = run.files["x.svf"];
  r.xsvf = run.files["x.xsvf"];
  r.anyCommitted = !r.svf.empty() || !r.xsvf.empty();
  return r;
}

std::string Lines(const std::string& text, size_t from) {
  return text.substr(text.find('\n', from));
}

TEST(PlayerTest, NamesTakenAndTheirProfiles) {
  struct Case {
    const char* value;
    const char* name;
    uint64_t longestVector;
    PlayerProfile::Retry retry;
    bool checkAfterWait;
  };
  const Case cases[] = {
      {"openocd", "openocd", 0, PlayerProfile::Retry::kNone, true},
      {"libxsvf", "libxsvf", 0, PlayerProfile::Retry::kFixed, false},
      {"libxsvf,129", "libxsvf", 129 * 8, PlayerProfile::Retry::kFixed, false},
      {"xapp058", "xapp058", 7000 * 8, PlayerProfile::Retry::kQuarterMore, false},
      {"xapp058,512", "xapp058", 512 * 8, PlayerProfile::Retry::kQuarterMore, false},
      {"max,129", "max", 129 * 8, PlayerProfile::Retry::kQuarterMore, false},
      {"max,1", "max", 8, PlayerProfile::Retry::kQuarterMore, false},
  };
  for (const Case& c : cases) {
    PlayerProfile p;
    ASSERT_TRUE(ParsePlayer(c.value, p)) << c.value;
    EXPECT_STREQ(p.name, c.name) << c.value;
    EXPECT_EQ(p.longestVector, c.longestVector) << c.value;
    EXPECT_EQ(p.retry, c.retry) << c.value;
    EXPECT_EQ(p.checkAfterWait, c.checkAfterWait) << c.value;
    // Every player takes the scans the writer writes without asking.
    EXPECT_TRUE(p.Takes(0x03) && p.Takes(0x09)) << c.value;
  }
  PlayerProfile openocd;
  ASSERT_TRUE(ParsePlayer("openocd", openocd));
  // OpenOCD refuses XSETSDRMASKS and the split scans; the reference player takes up to XWAIT.
  EXPECT_FALSE(openocd.Takes(0x0A) || openocd.Takes(0x0C) || openocd.Takes(0x18));
  PlayerProfile reference;
  ASSERT_TRUE(ParsePlayer("xapp058", reference));
  EXPECT_TRUE(reference.Takes(0x17) && reference.Takes(0x0A));
  EXPECT_FALSE(reference.Takes(0x18));
}

TEST(PlayerTest, UnknownNamesAreRefusedWithTheListBeforeAnything) {
  for (const char* arg :
       {"-j", "-jOpenOCD", "-jopenocd,7", "-jmax", "-jmax,", "-jmax,0", "-jmax,-5", "-jmax,12x",
        "-jxapp058,", "-jxapp058,0", "-jlibxsvf2", "-jlibxsvf,", "-jlibxsvf,0", "-jlibxsvf,8k"}) {
    Result r = RunWith({"-dZELdev20", "-e", "-ovx.svf", arg});
    EXPECT_EQ(r.status, 1) << arg;
    EXPECT_EQ(r.console, kBadJ) << arg;
    EXPECT_FALSE(r.anyCommitted) << arg;
  }
}

// The reference player's retries for waits of many lengths: the first interval a tenth of the
// write, and the fewest retries, each wait a quarter longer (rounded down as the player does),
// that outlast four times the write.
TEST(PlayerTest, ReferencePlayerRetriesOutlastFourWritesFromATenthOfOne) {
  PlayerProfile reference;
  ASSERT_TRUE(ParsePlayer("max,129", reference));
  for (int32_t ms : {1, 2, 7, 13, 30, 100, 1000, 60000}) {
    const PollTiming t = PollTimingOf(reference, ms);
    const uint64_t write = uint64_t{1000} * static_cast<uint64_t>(ms);
    EXPECT_EQ(t.intervalUs, write / 10) << ms;
    uint64_t total = 0, before = 0, wait = t.intervalUs;
    for (unsigned k = 0; k < t.repeats; ++k) {
      before = total;
      total += wait;
      wait += wait / 4;
    }
    EXPECT_GE(total, 4 * write) << ms;
    EXPECT_LT(before, 4 * write) << ms;
  }
  // The erase of ZELdev20 at the default margin, 30 ms, as the manual gives it.
  const PollTiming erase = PollTimingOf(reference, 30);
  EXPECT_EQ(erase.repeats, 11);
  EXPECT_EQ(erase.intervalUs, 3000u);
  // libxsvf, as a file for no player: 255 retries sharing four times the write.
  PlayerProfile libxsvf;
  ASSERT_TRUE(ParsePlayer("libxsvf", libxsvf));
  for (const PlayerProfile& p : {libxsvf, PlayerProfile{}}) {
    const PollTiming fixed = PollTimingOf(p, 30);
    EXPECT_EQ(fixed.repeats, 255);
    EXPECT_EQ(fixed.intervalUs, 469u);
  }
}

// A 256-byte page load cannot run on a player of 129 bytes a vector: refused once the file is
// written, nothing committed, with the scan named (the first that is too long: the page load's
// first page, 2048 bits), its length, the limit, and what avoids it: byte-wise page load, or a
// player that holds the page read, the page and its extra byte.
TEST(PlayerTest, PageLoadLongerThanThePlayerHoldsIsRefusedAndNamed) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-jmax,129", "-oxx.xsvf"},
       "\nThe XSVF output file does not fit the player max,129: the scan at byte 480 "
       "(Prog_Flash_PAGELOAD) shifts 2048 bits, and the player holds at most 1032 bits "
       "(129 bytes) a vector. Use -mn (byte-wise page load), or -jmax,257 for a player that "
       "holds every page scan.\n"},
      // Both outputs: the SVF file, first in the table of outputs, is named, by its line.
      {{"-jxapp058,200", "-ovx.svf", "-oxx.xsvf"},
       "\nThe SVF output file does not fit the player xapp058,200: the scan at line 28 "
       "(Prog_Flash_PAGELOAD) shifts 2048 bits, and the player holds at most 1600 bits "
       "(200 bytes) a vector. Use -mn (byte-wise page load), or -jmax,257 for a player that "
       "holds every page scan.\n"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = {"-dZELpage256", "-e", "-iff.hex", "-pf", "-vf", "-mp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = RunWith(args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    const size_t at = r.console.find("\nThe ");
    ASSERT_NE(at, std::string::npos) << r.console;
    EXPECT_EQ(r.console.substr(at), c.message);
    EXPECT_FALSE(r.anyCommitted) << c.args[0];
  }
  // The same run byte-wise fits, and the player takes all of it.
  Result bytewise = RunWith(
      {"-dZELpage256", "-e", "-iff.hex", "-pf", "-vf", "-mn", "-wo", "-jmax,129", "-oxx.xsvf"});
  ASSERT_EQ(bytewise.status, 0) << bytewise.console;
  EXPECT_EQ(testing::CheckForPlayer(testing::DecodeXsvf(bytewise.xsvf), "max,129"), "");
}

// The byte the refusal names is where the scan starts: in the file the same run writes for a
// player that holds it, the first scan of that length.
TEST(PlayerTest, RefusalNamesTheOffsetOfTheFirstScanTooLong) {
  const std::vector<const char*> run = {"-dZELdev20", "-e",  "-s",  "-iff.hex",
                                        "-pf",        "-vf", "-mp", "-t2"};
  std::vector<const char*> fits = run, refused = run;
  fits.insert(fits.end(), {"-jmax,129", "-oxx.xsvf"});
  refused.insert(refused.end(), {"-jmax,128", "-oxx.xsvf"});
  Result ok = RunWith(fits);
  Result bad = RunWith(refused);
  ASSERT_EQ(ok.status, 0) << ok.console;
  ASSERT_EQ(bad.status, 1);
  // The page loads (1024 bits) fit 128 bytes; the page reads and their extra byte do not.
  const std::string lead = "the scan at byte ";
  const size_t at = bad.console.find(lead);
  ASSERT_NE(at, std::string::npos) << bad.console;
  const uint64_t offset = std::stoull(bad.console.substr(at + lead.size()));
  EXPECT_NE(bad.console.find("(Verify_Flash_PAGELOAD) shifts 1032 bits"), std::string::npos)
      << bad.console;
  const testing::XsvfListing listing = testing::DecodeXsvf(ok.xsvf);
  uint64_t size = 0, first = 0;
  for (const testing::XsvfCommand& c : listing.commands) {
    if (c.name == "XSDRSIZE") size = std::stoull(c.fields);
    if ((c.name == "XSDR" || c.name == "XSDRTDO") && size == 1032) {
      first = c.offset;
      break;
    }
  }
  EXPECT_EQ(offset, first);
}

// Devices around the target lengthen every scan: a command that no longer fits is named with
// the player that would hold it.
TEST(PlayerTest, ChainThatLengthensCommandsPastThePlayerIsRefused) {
  Result r = RunWith({"-dZELdev20", "-e", "-chd9", "-chi9", "-jmax,2", "-oxx.xsvf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.console.find("the scan at byte "), std::string::npos) << r.console;
  // The 1-bit scan of ZEL_RESET and its 9 bypass bits fit; PROG_ENABLE's 16 bits do not, and
  // the programming commands, 15 bits and 9, are the longest.
  EXPECT_NE(r.console.find("(Enter_Prog_Mode) shifts 25 bits, and the player holds at most 16 "
                           "bits (2 bytes) a vector. Use -jmax,4 for a player that holds every "
                           "scan of the file.\n"),
            std::string::npos)
      << r.console;
  Result svf = RunWith({"-dZELdev20", "-e", "-chd9", "-chi9", "-jmax,2", "-ovx.svf"});
  EXPECT_EQ(svf.status, 1);
  EXPECT_NE(svf.console.find("the scan at line 16 (Enter_Prog_Mode) shifts 25 bits"),
            std::string::npos)
      << svf.console;
  EXPECT_FALSE(r.anyCommitted || svf.anyCommitted);
}

// Every player named takes every command the writer writes; one that lacked XWAIT would fail the
// file at its first wait, named by its offset and section, and the output would not end well.
TEST(PlayerTest, CommandThePlayerDoesNotTakeFailsTheFile) {
  PlayerProfile noWait;
  ASSERT_TRUE(ParsePlayer("libxsvf", noWait));
  noWait.commands &= ~(uint32_t{1} << 0x17);
  MemoryIo mem;
  XsvfFile x(1000);
  x.Set_Comment_Level(0);
  x.SetPlayer(noWait);
  x.Open(mem.io.createOutput("out.xsvf"));
  x.Begin(FileHeader{});
  x.Comment("Chip_Erase", 2);
  x.Write_SIR(5);
  x.Write_Wait(7, WaitUnit::kMilliseconds);
  x.Write_Wait(8, WaitUnit::kMilliseconds);
  EXPECT_FALSE(x.End());
  const ProfileMisfit* misfit = x.Misfit();
  ASSERT_NE(misfit, nullptr);
  EXPECT_EQ(misfit->kind, ProfileMisfit::Kind::kCommand);
  EXPECT_EQ(misfit->command, 0x17);
  EXPECT_STREQ(misfit->section, "Chip_Erase");
  // The first of the two waits is named, where the listing of the file finds it.
  const testing::XsvfListing listing = testing::DecodeXsvf(mem.Output("out.xsvf"));
  uint64_t firstWait = 0;
  for (const testing::XsvfCommand& c : listing.commands) {
    if (c.name == "XWAIT") {
      firstWait = c.offset;
      break;
    }
  }
  EXPECT_NE(firstWait, 0u);
  EXPECT_EQ(misfit->position, firstWait);
  // Without the player the same file ends well.
  MemoryIo plainMem;
  XsvfFile plain(1000);
  plain.Open(plainMem.io.createOutput("out.xsvf"));
  plain.Begin(FileHeader{});
  plain.Write_Wait(7, WaitUnit::kMilliseconds);
  EXPECT_TRUE(plain.End());
  EXPECT_EQ(plain.Misfit(), nullptr);
}

// The players that poll do so in XSVF files only: libxsvf's SVF reader compares once, and the
// reference player reads no SVF. An SVF output that polls is refused for them before anything
// is written; the XSVF file alone, and -wo without -j, are written.
TEST(PlayerTest, PollingSvfFilesAreRefusedForPlayersThatPollXsvfOnly) {
  const std::string why =
      "\nVUDezo v1.3\n\n-wo : the SVF output file would poll each write with one compare straight "
      "after it, and the player %s does not repeat it (%s), so the file fails while the target "
      "still writes. Write the XSVF file alone (-ox), whose poll the player repeats, or use -ws "
      "or -wc<kHz>.\n";
  struct Case {
    std::vector<const char*> args;
    std::string console;  // empty: written
  };
  const Case cases[] = {
      {{"-jlibxsvf", "-ovx.svf", "-oxx.xsvf"},
       Format(why.c_str(), "libxsvf", "its SVF reader compares once")},
      {{"-jlibxsvf,129", "-ovx.svf"},
       Format(why.c_str(), "libxsvf", "its SVF reader compares once")},
      {{"-jxapp058", "-ovx.svf"}, Format(why.c_str(), "xapp058", "it reads no SVF file")},
      {{"-jmax,129", "-ovx.svf", "-oxx.xsvf"}, Format(why.c_str(), "max", "it reads no SVF file")},
      {{"-jlibxsvf", "-oxx.xsvf"}, ""},
      {{"-jmax,129", "-oxx.xsvf"}, ""},
      {{"-ovx.svf", "-oxx.xsvf"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = {"-dZELdev20", "-e", "-wo"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = RunWith(args);
    if (c.console.empty()) {
      EXPECT_EQ(r.status, 0) << c.args[0] << r.console;
      EXPECT_TRUE(r.anyCommitted) << c.args[0];
    } else {
      EXPECT_EQ(r.status, 1) << c.args[0];
      EXPECT_EQ(r.console, c.console);
      EXPECT_FALSE(r.anyCommitted) << c.args[0];
    }
  }
  // Timed waits are one compare after the wait, which every player takes.
  EXPECT_EQ(RunWith({"-dZELdev20", "-e", "-ws", "-jlibxsvf", "-ovx.svf"}).status, 0);
}

// A libxsvf port holds as little as a few KiB: -jlibxsvf,<bytes> checks its vectors as
// -jmax,<bytes> does the reference player's, and polls as libxsvf does.
TEST(PlayerTest, LibxsvfWithAVectorLimitRefusesLongerScans) {
  Result page = RunWith(
      {"-dZELpage256", "-e", "-iff.hex", "-pf", "-vf", "-mp", "-wo", "-jlibxsvf,129", "-oxx.xsvf"});
  EXPECT_EQ(page.status, 1);
  EXPECT_NE(page.console.find("\nThe XSVF output file does not fit the player libxsvf,129: "),
            std::string::npos)
      << page.console;
  EXPECT_FALSE(page.anyCommitted);
  Result bytewise = RunWith({"-dZELpage256", "-e", "-iff.hex", "-pf", "-vf", "-mn", "-wo", "-t0",
                             "-jlibxsvf,129", "-oxx.xsvf"});
  ASSERT_EQ(bytewise.status, 0) << bytewise.console;
  const testing::XsvfListing x = testing::DecodeXsvf(bytewise.xsvf);
  EXPECT_EQ(testing::CheckForPlayer(x, "libxsvf,129"), "");
  // The polls are libxsvf's: the same file as -jlibxsvf writes.
  Result any = RunWith({"-dZELpage256", "-e", "-iff.hex", "-pf", "-vf", "-mn", "-wo", "-t0",
                        "-jlibxsvf", "-oxx.xsvf"});
  ASSERT_EQ(any.status, 0);
  EXPECT_EQ(bytewise.xsvf, any.xsvf);
}

TEST(PlayerTest, OpenOcdRefusesPollingAndNamesTheTimedWaits) {
  Result r = RunWith({"-dZELdev20", "-e", "-jopenocd", "-wo", "-ovx.svf", "-oxx.xsvf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console,
            "\nVUDezo v1.3\n\n-wo : the player openocd does not wait between the attempts of a "
            "compare, so a poll fails while the target still writes. Use -ws or -wc<kHz>: timed "
            "waits, each followed by one compare of the ready flag.\n");
  EXPECT_FALSE(r.anyCommitted);
}

// For OpenOCD, every timed wait of a write is followed by one compare of the ready flag, the
// last command before the wait shifted again: in the SVF file and, under XREPEAT 0, in the XSVF
// file. Without -j the files hold no such compare.
TEST(PlayerTest, OpenOcdComparesTheReadyFlagAfterEveryTimedWait) {
  const std::vector<const char*> run = {"-dZELdev20", "-e",       "-iff.hex", "-pf",
                                        "-mp",        "-pe",      "-iee.hex", "-f0x19E1",
                                        "-l0x3C",     "-ovx.svf", "-oxx.xsvf"};
  for (const char* wait : {"-wc1000", "-ws"}) {
    std::vector<const char*> args = run;
    args.insert(args.end(), {wait, "-jopenocd"});
    Result r = RunWith(args);
    ASSERT_EQ(r.status, 0) << r.console;
    size_t waits = 0, checks = 0;
    for (size_t at = r.svf.find("RUNTEST "); at != std::string::npos;
         at = r.svf.find("RUNTEST ", at + 1)) {
      ++waits;
      // The command before the wait, the last of the write, and the line after it.
      const size_t before = r.svf.rfind("\nSDR ", at) + 1;
      const std::string command = r.svf.substr(before, r.svf.find(')', before) + 1 - before);
      const size_t next = r.svf.find('\n', at) + 1;
      const std::string line = r.svf.substr(next, r.svf.find('\n', next) - next);
      EXPECT_EQ(command.substr(0, 11), "SDR 15 TDI(") << wait << " before wait " << waits;
      if (line == command + " TDO(0200) MASK(0200);") ++checks;
    }
    // The erase, 8 flash pages, 100 / 4 EEPROM pages, 2 fuse bytes, the lock byte.
    EXPECT_EQ(waits, 1u + 8 + 25 + 2 + 1) << wait;
    EXPECT_EQ(checks, waits) << wait;

    const testing::XsvfListing x = testing::DecodeXsvf(r.xsvf);
    ASSERT_EQ(x.error, "");
    EXPECT_EQ(testing::CheckForPlayer(x, "openocd"), "");
    size_t xchecks = 0;
    for (size_t i = 0; i + 1 < x.commands.size(); ++i) {
      if (x.commands[i].name != "XWAIT") continue;
      size_t j = i + 1;
      while (j < x.commands.size() && x.commands[j].name == "XTDOMASK") ++j;
      ASSERT_LT(j, x.commands.size());
      EXPECT_EQ(x.commands[j].name, "XSDRTDO");
      if (x.commands[j].fields.substr(5) == "0200") ++xchecks;
    }
    EXPECT_EQ(xchecks, waits) << wait;
  }
  Result plain = RunWith({"-dZELdev20", "-e", "-wc1000", "-ovx.svf"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.svf.find("TDO(0200)"), std::string::npos);
}

// libxsvf polls as a file for no player does, and the reference player changes only the polls'
// repeat count and interval: the files are those of a run without -j but for the command line
// in their header.
TEST(PlayerTest, PlayersThatChangeNothingWriteTheFilesOfNoPlayer) {
  // The players poll in XSVF files only; their SVF files have timed waits.
  const std::vector<const char*> run = {"-dZELdev20", "-e",  "-s",       "-iff.hex",
                                        "-pf",        "-vf", "-mp",      "-pe",
                                        "-iee.hex",   "-wo", "-oxx.xsvf"};
  const std::vector<const char*> timed = {"-dZELdev20", "-e",  "-s",      "-iff.hex",
                                          "-pf",        "-vf", "-mp",     "-pe",
                                          "-iee.hex",   "-ws", "-ovx.svf"};
  const auto with = [](std::vector<const char*> args, std::vector<const char*> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  Result plain = RunWith(run);
  ASSERT_EQ(plain.status, 0);
  for (const char* level : {"-t1", "-t3"}) {
    std::vector<const char*> args = run;
    args.insert(args.end(), {level, "-jlibxsvf"});
    Result lib = RunWith(args);
    std::vector<const char*> plainArgs = run;
    plainArgs.push_back(level);
    Result none = RunWith(plainArgs);
    ASSERT_EQ(lib.status, 0) << lib.console;
    // After the header's three lines: its banner, date and command line.
    Result libTimed = RunWith(with(timed, {level, "-jlibxsvf"}));
    Result noneTimed = RunWith(with(timed, {level}));
    ASSERT_EQ(libTimed.status, 0) << libTimed.console;
    const size_t svfHeader = noneTimed.svf.find("with this cmd");
    EXPECT_EQ(Lines(libTimed.svf, libTimed.svf.find("with this cmd")),
              Lines(noneTimed.svf, svfHeader))
        << level;
    const testing::XsvfListing a = testing::DecodeXsvf(lib.xsvf);
    const testing::XsvfListing b = testing::DecodeXsvf(none.xsvf);
    ASSERT_EQ(a.commands.size(), b.commands.size()) << level;
    for (size_t i = 3; i < a.commands.size(); ++i) {
      ASSERT_EQ(a.commands[i].name + a.commands[i].fields,
                b.commands[i].name + b.commands[i].fields)
          << level << " command " << i;
    }
    EXPECT_EQ(testing::CheckForPlayer(a, "libxsvf"), "");
  }
  // Without comments the files carry no command line: they are the same, byte for byte.
  for (const char* player : {"-jlibxsvf", "-jmax,200"}) {
    std::vector<const char*> quiet = run;
    quiet.push_back("-t0");
    Result none = RunWith(quiet);
    quiet.push_back(player);
    Result named = RunWith(quiet);
    ASSERT_EQ(named.status, 0) << named.console;
    const Result namedTimed = RunWith(with(timed, {"-t0", player}));
    ASSERT_EQ(namedTimed.status, 0) << namedTimed.console;
    EXPECT_EQ(namedTimed.svf, RunWith(with(timed, {"-t0"})).svf) << player;
    // The reference player's polls are its own.
    if (player[2] == 'l') {
      EXPECT_EQ(named.xsvf, none.xsvf);
    }
  }
  // The reference player: the same commands, the polls' XREPEAT and XRUNTEST its own.
  std::vector<const char*> args = run;
  args.push_back("-jxapp058");
  Result ref = RunWith(args);
  ASSERT_EQ(ref.status, 0) << ref.console;
  const testing::XsvfListing x = testing::DecodeXsvf(ref.xsvf);
  EXPECT_EQ(testing::CheckForPlayer(x, "xapp058"), "");
  EXPECT_NE(testing::CheckForPlayer(testing::DecodeXsvf(plain.xsvf), "xapp058"), "");
  bool erasePoll = false;
  for (size_t i = 0; i + 1 < x.commands.size(); ++i) {
    erasePoll =
        erasePoll || (x.commands[i].name == "XREPEAT" && x.commands[i].fields == "11" &&
                      x.commands[i + 1].name == "XRUNTEST" && x.commands[i + 1].fields == "3000");
  }
  EXPECT_TRUE(erasePoll) << "the erase's poll: 11 retries from 3 ms";
}

}  // namespace
}  // namespace vudezo
