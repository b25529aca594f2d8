// Inputs and outputs that go wrong the way real ones do, on real files in a scratch folder: a
// full disk, outputs that cannot be created, HEX and device files that are directories, empty,
// cut short or oversized, and very long command lines. Each row states the whole console
// output and the exit status. Rows about the process itself (a full disk, the real argument
// vector) run the built executable; the others run the library over the real file system.
// Runs that fail after their output is opened leave nothing new, and the earlier file as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "fault/allocation_watch.h"
#include "io/io.h"
#include "tests/fault/fault_support.h"
#include "tests/support/hex_text.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace vudezo {
namespace {

namespace fs = std::filesystem;
using testing::Counting;
using testing::DataRecord;
using testing::EndRecord;
using testing::kBanner;
using testing::kEarlier;
using testing::kEarlierMode;
using testing::kReading;
using testing::ModeOf;
using testing::NamesIn;
using testing::PutFile;
using testing::ReadFile;
using testing::ShippedDevices;
using testing::ToolFolder;
using testing::ToolRun;
using testing::WriteEarlier;

// The date and time of the SVF header differ from run to run.
std::string WithoutDate(const std::string& text) {
  static const std::regex made("This file was made: [0-9/]+ [0-9:]+");
  return std::regex_replace(text, made, "This file was made: DATE");
}

constexpr char kNotHex[] = "The specified file is not a valid Intel HEX file";
constexpr char kCannotCreate[] = "\nUnable to create the SVF output file.\n";
constexpr char kWriteError[] = "\nError writing the SVF output file.\n";
constexpr char kFlashTooLargeText[] =
    "\nSpecified HEX file is to large to fit into the FLASH memory.\n";
constexpr char kRecordSyntax[] =
    "\nError reading Device data. Check syntax in configuration file.\nDevice not known.\n";

enum class Runner { kExecutable, kLibrary };

// A file or a directory of the scratch folder.
struct Fixture {
  std::string path;
  bool directory;
  std::string text;
};

Fixture File(std::string path, std::string text) {
  return {std::move(path), false, std::move(text)};
}
Fixture Directory(std::string path) {
  return {std::move(path), true, {}};
}

struct FaultCase {
  std::string name;
  Runner runner;
  // "{dir}" stands for the scratch folder. The executable runs inside it; the library is given
  // the device file "{dir}/devices.cfg".
  std::vector<std::string> args;
  std::vector<Fixture> files;  // after the shipped devices.cfg, which a fixture may replace
  std::string console;         // the whole console output, the date line normalised
  int status;
  std::string svfHas = {};  // text that out.svf must hold, when not empty
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) {
  return os << c.name;
}

std::string Expand(const std::string& arg, const fs::path& dir) {
  std::string out = arg;
  for (size_t at; (at = out.find("{dir}")) != std::string::npos;) {
    out.replace(at, 5, dir.string());
  }
  return out;
}

std::string DeviceFile(const std::string& records) {
  return "VUDezo-devices-1.3\n" + records;
}

// ZELdev400's record with one field replaced (fields counted from 1).
std::string Zeldev400With(int field, const std::string& value) {
  std::vector<std::string> f = {"0x40", "0x02", "32768", "1024", "3", "1",        "0x5E9504",
                                "4",    "128",  "5",     "20",   "9", "ZELdev400"};
  f[static_cast<size_t>(field - 1)] = value;
  std::string line;
  for (size_t i = 0; i < f.size(); ++i) line += (i ? "," : "") + f[i];
  return DeviceFile(line + "\n");
}

// A device name of 300 characters, as the device file writes it and as a user may type it.
std::string Name300() {
  return "ZELdevLong" + std::string(290, 'N');
}
std::string Name300Typed() {
  return "zeldevlong" + std::string(290, 'n');
}

std::vector<FaultCase> Cases() {
  const std::string ok = std::string(kBanner) + kReading + "OK\n";
  const std::vector<std::string> flash = {"-dZELdev400", "-t0", "-if{dir}/in.hex", "-pf",
                                          "-ov{dir}/out.svf"};
  const std::vector<std::string> erase = {"-e", "-t0", "-ov{dir}/out.svf"};
  auto with = [](std::vector<std::string> args, const std::string& first) {
    args.insert(args.begin(), first);
    return args;
  };
  const std::string record255 = DataRecord(0x0100, Counting(255, 0x10));
  // A command line of 10,000 characters: the executable's path, then arguments to fill it.
  const std::string head = std::string(VUDEZO_BINARY) + " -dZELdev400 -e -ovout.svf";
  const size_t fill = (10000 - head.size() - 1) / 3;
  std::vector<std::string> longLine = {"-dZELdev400", "-e", "-ovout.svf"};
  for (size_t i = 0; i < fill - 1; ++i) longLine.push_back("-e");
  std::string line = head;
  for (size_t i = 3; i < longLine.size(); ++i) line += " " + longLine[i];
  longLine.push_back("-s" + std::string(10000 - line.size() - 3, 'x'));
  line += " " + longLine.back();
  const std::string echo = line.substr(0, 184);

  return {
      // The SVF output.
      {"OutputToFullDisk",
       Runner::kExecutable,
       {"-dZELdev400", "-e", "-t0", "-ov/dev/full"},
       {},
       std::string(kBanner) + kWriteError + "/dev/full: No space left on device\n",
       1},
      {"OutputToFullDiskPastTheFirstBlock",
       Runner::kExecutable,
       {"-dZELdev20", "-t0", "-ifbig.hex", "-pf", "-vf", "-ov/dev/full"},
       {File("big.hex", DataRecord(0x3F00, Counting(255, 0)) + EndRecord())},
       ok.substr(0, ok.size() - 1) + kWriteError + "/dev/full: No space left on device\n",
       1},
      {"OutputPathIsADirectory",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {Directory("out.svf")},
       std::string(kBanner) + kCannotCreate + "{dir}/out.svf: Is a directory\n",
       1},
      {"OutputFolderDoesNotExist",
       Runner::kLibrary,
       {"-dZELdev400", "-e", "-ov{dir}/missing/out.svf"},
       {},
       std::string(kBanner) + kCannotCreate + "{dir}/missing/out.svf: No such file or directory\n",
       1},

      // HEX files.
      {"HexFileIsADirectory",
       Runner::kLibrary,
       flash,
       {Directory("in.hex")},
       std::string(kBanner) + kReading +
           "Unable to open the specified file\n{dir}/in.hex: Is a directory\n",
       1},
      {"HexFileIsEmpty",
       Runner::kLibrary,
       flash,
       {File("in.hex", "")},
       std::string(kBanner) + kReading + kNotHex,
       1},
      {"HexFileEndsInTheRecordHeader",
       Runner::kLibrary,
       flash,
       {File("in.hex", ":1001")},
       std::string(kBanner) + kReading + kNotHex,
       1},
      {"HexFileEndsInTheRecordData",
       Runner::kLibrary,
       flash,
       {File("in.hex", DataRecord(0, Counting(16, 0)).substr(0, 30))},
       std::string(kBanner) + kReading + kNotHex,
       1},
      {"HexFileEndsAfterADataRecord",
       Runner::kLibrary,
       flash,
       {File("in.hex", DataRecord(0, Counting(16, 0)))},
       std::string(kBanner) + kReading + "Unknown error",
       1},
      {"HexRecordOf255DataBytes",
       Runner::kLibrary,
       flash,
       {File("in.hex", record255 + EndRecord())},
       ok,
       0,
       // The last byte, 0x0E at 0x01FE, is the low byte of word 0x00FF.
       "SDR 15 TDI(03ff);\nSDR 15 TDI(130e);\nSDR 15 TDI(17ff);"},
      {"HexCrLfLineEnds",
       Runner::kLibrary,
       flash,
       {File("in.hex", ":020000000102FB\r\n:00000001FF\r\n")},
       ok,
       0,
       "SDR 15 TDI(1301);\nSDR 15 TDI(1702);"},
      {"HexNoLineEndAfterTheLastRecord",
       Runner::kLibrary,
       flash,
       {File("in.hex", ":020000000102FB\n:00000001FF")},
       ok,
       0,
       "SDR 15 TDI(1301);\nSDR 15 TDI(1702);"},

      // Device files.
      {"DeviceFileIsADirectory",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {Directory("devices.cfg")},
       std::string(kBanner) + "\nError reading Device configuration file.\nDevice not known.\n",
       1},
      {"DeviceFileIsEmpty",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", "")},
       std::string(kBanner) + "\nError reading Header data.\nDevice not known.\n",
       1},
      {"DeviceRecordCutInANumber",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", DeviceFile("0x40,0x02,32768,10"))},
       std::string(kBanner) + kRecordSyntax,
       1},
      {"DeviceRecordCutAfterAComma",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", DeviceFile("0x40,0x02,32768,"))},
       std::string(kBanner) + kRecordSyntax,
       1},
      {"DeviceRecordCutBeforeTheName",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", DeviceFile("0x40,0x02,32768,1024,3,1,0x5E9504,4,128,5,20,9,"))},
       std::string(kBanner) + kRecordSyntax,
       1},
      // A 300-character name is read and compared whole, and the records after it still count.
      {"DeviceNameOf300CharactersFound",
       Runner::kLibrary,
       with(erase, "-d" + Name300Typed()),
       {File("devices.cfg",
             DeviceFile("1,2,8192,512,2,1,0x5E9301,0,64,5,10,9," + Name300() + "\n") +
                 ShippedDevices().substr(ShippedDevices().find('\n') + 1))},
       std::string(kBanner) + "\n",
       0},
      {"DeviceNameOf300CharactersNotCutTo19",
       Runner::kLibrary,
       with(erase, "-d" + Name300().substr(0, 19)),
       {File("devices.cfg",
             DeviceFile("1,2,8192,512,2,1,0x5E9301,0,64,5,10,9," + Name300() + "\n"))},
       std::string(kBanner) + "Device not known.\n",
       1},
      {"DeviceAfterANameOf300Characters",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg",
             DeviceFile("1,2,8192,512,2,1,0x5E9301,0,64,5,10,9," + Name300() + "\n") +
                 ShippedDevices().substr(ShippedDevices().find('\n') + 1))},
       std::string(kBanner) + "\n",
       0},
      {"DeviceHeaderOf300Characters",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", std::string(300, 'H') + "\n" +
                                ShippedDevices().substr(ShippedDevices().find('\n') + 1))},
       std::string(kBanner) + "\n",
       0},
      {"DeviceDecimalAbove32Bits",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", Zeldev400With(3, "4294967296"))},
       std::string(kBanner) + kRecordSyntax,
       1},
      {"DeviceDecimalBelow32Bits",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", Zeldev400With(11, "-2147483649"))},
       std::string(kBanner) + kRecordSyntax,
       1},
      {"DeviceHexAbove32Bits",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", Zeldev400With(7, "0x100000000"))},
       std::string(kBanner) + kRecordSyntax,
       1},
      // An 8-bit field keeps the low 8 bits of a larger value.
      {"DeviceEightBitFieldAbove255",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", Zeldev400With(1, "0x1FF"))},
       std::string(kBanner) + "\n",
       0},
      {"DeviceNegativeWait",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", Zeldev400With(11, "-20"))},
       std::string(kBanner) + "-w : Error in parameter\n",
       1},
      {"DeviceWaitThatOverflowsWhenScaled",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", Zeldev400With(11, "2147483647"))},
       std::string(kBanner) + "-w : Error in parameter\n",
       1},
      {"DeviceNegativeFlashPageSize",
       Runner::kLibrary,
       flash,
       {File("devices.cfg", Zeldev400With(9, "-128")), File("in.hex", EndRecord())},
       std::string(kBanner) +
           "\nDevice data error: the flash page size of ZELdev400 (field 9 of the device file) "
           "is -128; it must be at least 2.\n",
       1},
      {"DeviceOddFlashPageSize",
       Runner::kLibrary,
       flash,
       {File("devices.cfg", Zeldev400With(9, "65")), File("in.hex", EndRecord())},
       std::string(kBanner) +
           "\nDevice data error: the flash page size of ZELdev400 (field 9 of the device file) "
           "is 65; it must be even, a whole number of 16-bit words.\n",
       1},
      // Without a flash operation no page is scanned, so an odd page does no harm.
      {"DeviceOddFlashPageSizeErasingOnly",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", Zeldev400With(9, "65"))},
       std::string(kBanner) + "\n",
       0},
      // The range is checked whatever the operations: the buffers are never sized from it.
      {"DeviceFlashPageOf2000000000ErasingOnly",
       Runner::kLibrary,
       with(erase, "-dZELdev400"),
       {File("devices.cfg", Zeldev400With(9, "2000000000"))},
       std::string(kBanner) +
           "\nDevice data error: the flash page size of ZELdev400 (field 9 of the device file) "
           "is 2000000000; it must be at most 131072.\n",
       1},
      // Page size 1 would make flash programming loop for ever; 2 is the smallest page.
      {"DeviceFlashPageSizeOne",
       Runner::kLibrary,
       flash,
       {File("devices.cfg", Zeldev400With(9, "1")), File("in.hex", EndRecord())},
       std::string(kBanner) +
           "\nDevice data error: the flash page size of ZELdev400 (field 9 of the device file) "
           "is 1; it must be at least 2.\n",
       1},
      {"DeviceFlashPageSizeAboveTheLimit",
       Runner::kLibrary,
       flash,
       {File("devices.cfg", Zeldev400With(9, "131074")), File("in.hex", EndRecord())},
       std::string(kBanner) +
           "\nDevice data error: the flash page size of ZELdev400 (field 9 of the device file) "
           "is 131074; it must be at most 131072.\n",
       1},
      {"DeviceNegativeEepromPageSize",
       Runner::kLibrary,
       {"-dZELdev400", "-t0", "-ie{dir}/in.hex", "-pe", "-ov{dir}/out.svf"},
       {File("devices.cfg", Zeldev400With(8, "-4")), File("in.hex", EndRecord())},
       std::string(kBanner) +
           "\nDevice data error: the EEPROM page size of ZELdev400 (field 8 of the device file) "
           "is -4; it must not be negative.\n",
       1},
      {"DeviceNegativeFlashSize",
       Runner::kLibrary,
       flash,
       {File("devices.cfg", Zeldev400With(3, "-1")), File("in.hex", EndRecord())},
       std::string(kBanner) + kReading +
           "OK\nSpecified HEX file is to large to fit into the FLASH memory.\n",
       1},

      // Command lines.
      {"CommandLineOf10000Characters",
       Runner::kExecutable,
       longLine,
       {},
       std::string(kBanner) +
           "\n// VUDezo v1.3\n// This file was made: DATE\n// with this cmd: " + echo + "\n",
       0,
       "// with this cmd: " + echo + "\nTRST ABSENT;\n"},
      // A line feed in an argument of the real argument vector cannot end the header comment.
      {"CommandLineWithALineFeed",
       Runner::kExecutable,
       {"-dZELdev400", "-e", "-ovout.svf", "-ifa\nRUNTEST 1 SEC;.hex"},
       {},
       std::string(kBanner) + "\n// VUDezo v1.3\n// This file was made: DATE\n// with this cmd: " +
           VUDEZO_BINARY + " -dZELdev400 -e -ovout.svf -ifa\\x0ARUNTEST 1 SEC;.hex\n",
       0,
       std::string("-ifa\\x0ARUNTEST 1 SEC;.hex\nTRST ABSENT;\n")},
      {"DeviceNameOf10000Characters",
       Runner::kExecutable,
       {"-d" + std::string(9998, 'Z'), "-e", "-ovout.svf"},
       {},
       std::string(kBanner) + "Device not known.\n",
       1},
      {"OutputNameOf10000Characters",
       Runner::kExecutable,
       {"-dZELdev400", "-e", "-ov" + std::string(9997, 'o')},
       {},
       std::string(kBanner) + kCannotCreate + std::string(9997, 'o') + ": File name too long\n",
       1},
  };
}

class FaultInjectionTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultInjectionTest, GivesItsMessageAndStatus) {
  const FaultCase& c = GetParam();
  ToolFolder tool;
  const fs::path& dir = tool.path();
  for (const Fixture& f : c.files) {
    const fs::path path = dir / f.path;
    if (f.directory) {
      fs::remove(path);
      fs::create_directories(path);
    } else {
      PutFile(path, f.text);
    }
  }
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(Expand(a, dir));

  const ToolRun o = c.runner == Runner::kExecutable ? tool.Run(args) : tool.RunInProcess(args);
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(WithoutDate(o.console), Expand(c.console, dir));
  EXPECT_EQ(o.errors, "");
  if (!c.svfHas.empty()) {
    const std::string svf = WithoutDate(ReadFile(dir / "out.svf"));
    EXPECT_NE(svf.find(c.svfHas), std::string::npos) << svf.substr(0, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultInjectionTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return info.param.name;
                         });

// The scan buffers follow the run: an erase needs none of a page's size, so a device with the
// largest page allocates nothing near it; under a memory limit that refuses the page buffers,
// a flash run ends with a message and status 1 rather than an exception.
TEST(MemoryLimit, ScanBuffersFollowTheRunAndARefusedAllocationEndsTheRun) {
  ToolFolder tool(Zeldev400With(9, "131072"));
  const fs::path dir = tool.path();
  PutFile(dir / "in.hex", DataRecord(0, Counting(16, 0)) + EndRecord());
  const std::string out = "-ov" + (dir / "out.svf").string();
  {
    testing::AllocationWatch watch;
    ToolRun o = tool.RunInProcess({"-dZELdev400", "-e", "-t0", out});
    EXPECT_EQ(o.status, 0);
    EXPECT_LT(watch.Largest(), size_t{128 * 1024});
  }
  ToolRun o;
  {
    testing::AllocationLimit limit(64 * 1024);
    o = tool.RunInProcess({"-dZELdev400", "-t0", "-if" + (dir / "in.hex").string(), "-pf", out});
  }
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.console, std::string(kBanner) + "\nNot enough memory for this run.\n");
}

// Runs that fail after the output is opened leave nothing to replay: no file at the output
// name, or the file that was there byte for byte, and nothing else new in the folder. The
// console and the status are those of the failure.
// Writes past this size fail as they do on a full disk.
constexpr rlim_t kFileSizeLimit = 16384;

struct FailingRun {
  std::string name;
  std::vector<std::string> args;  // run in the scratch folder, the output is out.svf
  std::vector<Fixture> files;
  std::string console;
  bool fileSizeLimit = false;
};

std::ostream& operator<<(std::ostream& os, const FailingRun& r) {
  return os << r.name;
}

std::vector<FailingRun> FailingRuns() {
  const std::string erase = std::string(kBanner) + kReading;
  const std::string image = DataRecord(0, Counting(16, 0x40)) + EndRecord();
  std::string bad = image;
  bad[bad.find('\n') - 1] ^= 1;  // the first record's checksum
  std::string big;
  for (uint32_t at = 0; at < 0x4000; at += 0x80) big += DataRecord(at, Counting(0x80, 0));
  big += EndRecord();
  return {
      {"BadHexChecksum",
       {"-dZELdev400", "-t0", "-e", "-s", "-ifin.hex", "-pf", "-vf", "-ovout.svf"},
       {File("in.hex", bad)},
       erase + "Checksum error in the specified Intel HEX file"},
      {"MissingHex",
       {"-dZELdev400", "-t0", "-e", "-s", "-ifnothere.hex", "-pf", "-vf", "-ovout.svf"},
       {},
       erase + "Unable to open the specified file\nnothere.hex: No such file or directory\n"},
      {"ImageTooLarge",
       {"-dZELdev20", "-t0", "-e", "-ifin.hex", "-pf", "-ovout.svf"},
       {File("in.hex", DataRecord(0x4000, Counting(2, 0)) + EndRecord())},
       erase + "OK" + kFlashTooLargeText},
      {"WriteFailsAsOnAFullDisk",
       {"-dZELdev20", "-t0", "-ifin.hex", "-pf", "-vf", "-ovout.svf"},
       {File("in.hex", big)},
       erase + "OK" + kWriteError + "out.svf: File too large\n",
       true},
      {"DeviceDataRefused",
       {"-dZELdev400", "-t0", "-e", "-ifin.hex", "-pf", "-ovout.svf"},
       {File("devices.cfg", Zeldev400With(9, "1")), File("in.hex", image)},
       std::string(kBanner) +
           "\nDevice data error: the flash page size of ZELdev400 (field 9 of the device file) "
           "is 1; it must be at least 2.\n"},
  };
}

class FailedRunTest : public ::testing::TestWithParam<std::tuple<FailingRun, bool>> {};

TEST_P(FailedRunTest, LeavesNothingNewAndTheEarlierFileAsItWas) {
  const FailingRun& r = std::get<0>(GetParam());
  const bool earlier = std::get<1>(GetParam());
  ToolFolder tool;
  const fs::path& dir = tool.path();
  for (const Fixture& f : r.files) PutFile(dir / f.path, f.text);
  if (earlier) WriteEarlier(dir / "out.svf");
  const std::set<std::string> before = NamesIn(dir);

  const ToolRun o = tool.Run(r.args, [&r] {
    if (!r.fileSizeLimit) return;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.console, r.console);
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(NamesIn(dir), before);
  if (earlier) {
    EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier);
    EXPECT_EQ(ModeOf(dir / "out.svf"), kEarlierMode);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FailedRunTest,
                         ::testing::Combine(::testing::ValuesIn(FailingRuns()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FailingRun, bool>>& info) {
                           return std::get<0>(info.param).name + (std::get<1>(info.param)
                                                                      ? "OverAnEarlierFile"
                                                                      : "WithoutAnEarlierFile");
                         });

}  // namespace
}  // namespace vudezo
