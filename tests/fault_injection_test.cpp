// Inputs and outputs that go wrong the way real ones do, on real files in a scratch folder: a
// full disk, outputs that cannot be created, HEX and device files that are directories, empty,
// cut short or oversized, and very long command lines. Each row states the whole console
// output and the exit status. Rows about the process itself (a full disk, the real argument
// vector) run the built executable; the others run the library over the real file system.
//
// Also the limits of HEX input: the largest images that segment and linear addressing reach
// are measured without being allocated, and refused before allocation when they exceed what
// the device and 16-bit addresses can take.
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
#include "hex/hex_file.h"
#include "io/io.h"
#include "programmer/programmer.h"
#include "tests/support/hex_text.h"
#include "tests/support/test_data.h"

namespace vudezo {
namespace {

namespace fs = std::filesystem;
using testing::DataRecord;
using testing::EndRecord;
using testing::LinearRecord;
using testing::ReadFile;
using testing::SegmentRecord;
using testing::SourcePath;

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const std::string& ShippedDevices() {
  static const std::string text = ReadFile(SourcePath("devices.cfg"));
  return text;
}

// The sanitizers need room of their own, which the tests of process limits do not leave: address
// space for their shadow memory, a descriptor to read the process's memory map.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A scratch folder, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vudezo-fault-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The date and time of the SVF header differ from run to run.
std::string WithoutDate(const std::string& text) {
  static const std::regex made("This file was made: [0-9/]+ [0-9:]+");
  return std::regex_replace(text, made, "This file was made: DATE");
}

constexpr char kBanner[] = "\nVUDezo v1.3\n";
constexpr char kReading[] = "\nReading HEX input file.. ";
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

struct Outcome {
  int status = -1;
  std::string console;
  std::string errors;  // standard error of the executable
};

// Starts the executable inside `dir`, its console and standard error in files there;
// `inChild` runs in the child just before the program does (limits, umask).
pid_t Spawn(const fs::path& dir, const std::vector<std::string>& args,
            const std::function<void()>& inChild = {}) {
  const fs::path out = dir / "console.out", err = dir / "stderr.out";
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<const char*> argv{VUDEZO_BINARY};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    if (chdir(dir.c_str()) != 0 || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr)) {
      _exit(127);
    }
    if (inChild) inChild();
    execv(VUDEZO_BINARY, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  return pid;
}

Outcome Finish(pid_t pid, const fs::path& dir) {
  Outcome o;
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  o.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  o.console = ReadFile(dir / "console.out");
  o.errors = ReadFile(dir / "stderr.out");
  return o;
}

Outcome RunExecutable(const fs::path& dir, const std::vector<std::string>& args,
                      const std::function<void()>& inChild = {}) {
  return Finish(Spawn(dir, args, inChild), dir);
}

Outcome RunLibrary(const fs::path& dir, const std::vector<std::string>& args) {
  std::ostringstream console;
  Io io = Io::Standard(console);
  io.deviceFile = (dir / "devices.cfg").string();
  std::vector<const char*> argv{"vudezo"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  Outcome o;
  o.status = Run(static_cast<int>(argv.size()), argv.data(), io);
  o.console = console.str();
  return o;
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

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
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
  const std::string record255 = DataRecord(0x0100, Bytes(255, 0x10));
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
       {File("big.hex", DataRecord(0x3F00, Bytes(255, 0)) + EndRecord())},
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
       {File("in.hex", DataRecord(0, Bytes(16, 0)).substr(0, 30))},
       std::string(kBanner) + kReading + kNotHex,
       1},
      {"HexFileEndsAfterADataRecord",
       Runner::kLibrary,
       flash,
       {File("in.hex", DataRecord(0, Bytes(16, 0)))},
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
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  for (const Fixture& f : c.files) {
    const fs::path path = dir / f.path;
    if (f.directory) {
      fs::remove(path);
      fs::create_directories(path);
    } else {
      WriteFile(path, f.text);
    }
  }
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(Expand(a, dir));

  const Outcome o =
      c.runner == Runner::kExecutable ? RunExecutable(dir, args) : RunLibrary(dir, args);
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
  Scratch scratch;
  const fs::path dir = scratch.path();
  WriteFile(dir / "devices.cfg", Zeldev400With(9, "131072"));
  WriteFile(dir / "in.hex", DataRecord(0, Bytes(16, 0)) + EndRecord());
  const std::string out = "-ov" + (dir / "out.svf").string();
  {
    testing::AllocationWatch watch;
    Outcome o = RunLibrary(dir, {"-dZELdev400", "-e", "-t0", out});
    EXPECT_EQ(o.status, 0);
    EXPECT_LT(watch.Largest(), size_t{128 * 1024});
  }
  Outcome o;
  {
    testing::AllocationLimit limit(64 * 1024);
    o = RunLibrary(dir, {"-dZELdev400", "-t0", "-if" + (dir / "in.hex").string(), "-pf", out});
  }
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.console, std::string(kBanner) + "\nNot enough memory for this run.\n");
}

// Runs that fail after the output is opened leave nothing to replay: no file at the output
// name, or the file that was there byte for byte, and nothing else new in the folder. The
// console and the status are those of the failure.

// A file of an earlier run at the output name, with a mode of its own.
constexpr char kEarlier[] = "// an earlier run's file\nSTATE RESET;\n";
constexpr mode_t kEarlierMode = 0640;

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "console.out" && name != "stderr.out") names.insert(name);
  }
  return names;
}

// The temporary files that the process `pid` holds open in `dir`, named (`.NAME.XXXXXX`) or
// unnamed (which /proc shows as `#INODE (deleted)`): what a run has opened that a listing of
// the folder may not show.
size_t TemporariesOpen(pid_t pid, const fs::path& dir) {
  const std::string folder = fs::canonical(dir).string() + "/";
  size_t count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (ec || target.compare(0, folder.size(), folder) != 0) continue;
    const char first = target[folder.size()];
    if (first == '.' || first == '#') ++count;
  }
  return count;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void WriteEarlier(const fs::path& path) {
  WriteFile(path, kEarlier);
  ASSERT_EQ(chmod(path.c_str(), kEarlierMode), 0);
}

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
  const std::string image = DataRecord(0, Bytes(16, 0x40)) + EndRecord();
  std::string bad = image;
  bad[bad.find('\n') - 1] ^= 1;  // the first record's checksum
  std::string big;
  for (uint32_t at = 0; at < 0x4000; at += 0x80) big += DataRecord(at, Bytes(0x80, 0));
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
       {File("in.hex", DataRecord(0x4000, Bytes(2, 0)) + EndRecord())},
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
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  for (const Fixture& f : r.files) WriteFile(dir / f.path, f.text);
  if (earlier) WriteEarlier(dir / "out.svf");
  const std::set<std::string> before = Listing(dir);

  const Outcome o = RunExecutable(dir, r.args, [&r] {
    if (!r.fileSizeLimit) return;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.console, r.console);
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(Listing(dir), before);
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

// The same run without its fault: the whole file, in place of the earlier one.
TEST(OutputInPlace, ACompleteRunReplacesTheEarlierFileAndKeepsItsMode) {
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  WriteFile(dir / "in.hex", DataRecord(0, Bytes(16, 0x40)) + EndRecord());
  WriteEarlier(dir / "out.svf");
  const std::set<std::string> before = Listing(dir);
  const Outcome o = RunExecutable(
      dir, {"-dZELdev400", "-t0", "-e", "-s", "-ifin.hex", "-pf", "-vf", "-ovout.svf"});
  EXPECT_EQ(o.status, 0) << o.console;
  const std::string svf = ReadFile(dir / "out.svf");
  EXPECT_EQ(svf.rfind("STATE RESET;\n"), svf.size() - 13);
  EXPECT_NE(svf.find("SDR 15 TDI(1340);"), std::string::npos);
  EXPECT_EQ(ModeOf(dir / "out.svf"), kEarlierMode);
  EXPECT_EQ(Listing(dir), before);
}

// A name through /proc/self/cwd or /proc/self/root is a file of a folder like any other: put
// in place by a rename (a new file under the name, the earlier one's mode), not truncated and
// written over where a failed run would leave half a file.
TEST(OutputInPlace, ANameThroughProcSelfIsPutInPlaceAsAnyOther) {
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  for (const std::string& name :
       {std::string("/proc/self/cwd/out.svf"), "/proc/self/root" + (dir / "out.svf").string()}) {
    WriteEarlier(dir / "out.svf");
    struct stat before {};
    ASSERT_EQ(stat((dir / "out.svf").c_str(), &before), 0);
    const Outcome o = RunExecutable(dir, {"-dZELdev400", "-e", "-ov" + name});
    EXPECT_EQ(o.status, 0) << o.console;
    struct stat after {};
    ASSERT_EQ(stat((dir / "out.svf").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << name;
    EXPECT_EQ(after.st_mode & 07777, kEarlierMode) << name;
    EXPECT_EQ(ReadFile(dir / "out.svf").substr(0, 15), "// VUDezo v1.3\n") << name;
  }
}

// A new file gets what a plain create under the run's umask gives it, in a single run and in
// each file of a batch.
TEST(OutputInPlace, ANewFileGetsTheModeOfThePlainCreate) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}, mode_t{027}}) {
    for (bool batch : {false, true}) {
      Scratch scratch;
      const fs::path& dir = scratch.path();
      WriteFile(dir / "devices.cfg", ShippedDevices());
      const std::vector<std::string> args =
          batch ? std::vector<std::string>{"-dZELdev20", "-ue0x10", "-un3", "-ovu{n}.svf"}
                : std::vector<std::string>{"-dZELdev400", "-e", "-ovu1.svf"};
      const Outcome o = RunExecutable(dir, args, [mask] { umask(mask); });
      EXPECT_EQ(o.status, 0) << o.console;
      for (const char* name : {"u1.svf", "u2.svf", "u3.svf"}) {
        if (!batch && name != std::string("u1.svf")) continue;
        EXPECT_EQ(ModeOf(dir / name), 0666 & ~mask) << std::oct << mask << " " << name;
      }
    }
  }
}

// A batch holds each finished file open until its commit. Under a limit of descriptors that
// the batch outgrows, one it cannot raise (soft and hard alike: too low for any file to wait
// open, and low enough for some only) and one it can, every file is still put in place, the
// same as without a limit, and no temporary file stays.
TEST(OutputInPlace, ABatchLargerThanTheDescriptorLimitIsWrittenWhole) {
  const std::vector<std::string> args = {"-dZELdev20", "-ue0x10", "-un300", "-ovu{n}.svf"};
  Scratch unlimited;
  WriteFile(unlimited.path() / "devices.cfg", ShippedDevices());
  // One date in every file, so that runs in different seconds write the same bytes.
  const auto fixedDate = [] { setenv("SOURCE_DATE_EPOCH", "1796083200", 1); };
  ASSERT_EQ(RunExecutable(unlimited.path(), args, fixedDate).status, 0);
  const std::set<std::string> expected = Listing(unlimited.path());
  ASSERT_EQ(expected.size(), 301u);
  for (rlim_t hard : {rlim_t{64}, rlim_t{256}, rlim_t{4096}}) {
    Scratch scratch;
    const fs::path& dir = scratch.path();
    WriteFile(dir / "devices.cfg", ShippedDevices());
    const Outcome o = RunExecutable(dir, args, [hard, fixedDate] {
      fixedDate();
      const struct rlimit limit = {hard == 4096 ? 64 : hard, hard};
      setrlimit(RLIMIT_NOFILE, &limit);
    });
    EXPECT_EQ(o.status, 0) << hard << o.console;
    EXPECT_EQ(Listing(dir), expected) << hard;
    for (const char* name : {"u001.svf", "u150.svf", "u300.svf"}) {
      EXPECT_EQ(ReadFile(dir / name), ReadFile(unlimited.path() / name)) << hard << name;
    }
  }
}

// A thread the system cannot start (here an address-space limit that leaves no room for the
// stacks of all the helpers) leaves its units to the threads that started: the batch is whole.
TEST(Threads, ABatchRunsOnTheThreadsThatCouldStart) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit the limit";
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  const Outcome o = RunExecutable(dir, {"-dZELdev20", "-ue0x10", "-un100", "-ove{n}.svf"}, [] {
    const struct rlimit limit = {400000 * 1024, 400000 * 1024};
    setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(o.status, 0) << o.console;
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(o.console.substr(o.console.size() - 22), "\nUnits written: 100.\n\n");
  EXPECT_EQ(Listing(dir).size(), 101u);
}

// A batch under a limit of descriptors too low for the outputs of its threads says so, naming
// the file it could not create, and leaves nothing: not a bare "Unable to create".
TEST(OutputInPlace, TooFewDescriptorsForABatchAreNamed) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer reads the memory map through a descriptor of its own";
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  const std::set<std::string> before = Listing(dir);
  const Outcome o =
      RunExecutable(dir, {"-dZELdev20", "-ue0x10", "-un100", "-ove{n}.svf", "-oxe{n}.xsvf"}, [] {
        const struct rlimit limit = {5, 5};
        setrlimit(RLIMIT_NOFILE, &limit);
      });
  EXPECT_EQ(o.status, 1);
  const std::regex message(
      "\nThe (SVF|XSVF) output file e[0-9]{3}\\.x?svf cannot be created: the process has as "
      "many files open as the system lets it \\(the limit of open files, ulimit -n\\); raise "
      "the limit\\.\n\n(Unit [0-9]+ \\([0-9]+\\) failed|The batch failed before its first "
      "unit); no file of the batch was written\\.\n$");
  EXPECT_TRUE(std::regex_search(o.console, message)) << o.console;
  EXPECT_EQ(o.console.find("Unable to create"), std::string::npos) << o.console;
  EXPECT_EQ(Listing(dir), before);
}

// A link at the name stays a link; the file it names is what is replaced, or created when it
// is not there yet, as a plain create through the link would.
TEST(OutputInPlace, ASymbolicLinkAtTheNameReplacesItsTarget) {
  for (bool targetThere : {true, false}) {
    Scratch scratch;
    const fs::path& dir = scratch.path();
    WriteFile(dir / "devices.cfg", ShippedDevices());
    fs::create_directory(dir / "kept");
    if (targetThere) WriteEarlier(dir / "kept" / "real.svf");
    fs::create_symlink("kept/real.svf", dir / "out.svf");
    const Outcome o = RunExecutable(dir, {"-dZELdev400", "-e", "-ovout.svf"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "out.svf"));
    EXPECT_EQ(fs::read_symlink(dir / "out.svf"), "kept/real.svf");
    EXPECT_EQ(ReadFile(dir / "kept" / "real.svf").substr(0, 15), "// VUDezo v1.3\n");
    if (targetThere) {
      EXPECT_EQ(ModeOf(dir / "kept" / "real.svf"), kEarlierMode);
    }
    EXPECT_EQ(Listing(dir / "kept"), std::set<std::string>{"real.svf"}) << targetThere;
  }
}

// Outputs that are not regular files are written straight: nothing is made beside them.
TEST(OutputInPlace, OutputsThatAreNoRegularFilesAreWrittenStraight) {
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  const std::set<std::string> before = Listing(dir);

  Outcome o = RunExecutable(dir, {"-dZELdev400", "-e", "-ov/dev/null"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(Listing(dir), before);

  ASSERT_EQ(mkfifo((dir / "pipe.svf").c_str(), 0600), 0);
  const pid_t pid = Spawn(dir, {"-dZELdev400", "-e", "-ovpipe.svf"});
  const std::string piped = ReadFile(dir / "pipe.svf");
  o = Finish(pid, dir);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(piped.substr(0, 15), "// VUDezo v1.3\n");
  EXPECT_EQ(piped.rfind("STATE RESET;\n"), piped.size() - 13);
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.svf"));
}

// Two names that lead to one file would put one output in place over the other, and the run
// would end with status 0 though the first is lost: such runs stop before any file is made,
// and the file that is there stays as it was. Names of one device are written straight, both.
TEST(OutputInPlace, TwoNamesOfOneFileAreRefused) {
  const std::string kMapIsSvf = "The map output file cannot be the SVF output file.\n";
  const std::string kXsvfIsSvf = "The XSVF output file cannot be the SVF output file.\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> make;
    std::vector<std::string> outputs;  // "@" stands for the scratch folder's absolute path
    std::string refusal;               // empty: the run writes both
  };
  const Case cases[] = {
      {"absolute path", [](const fs::path&) {}, {"-ovout.svf", "-om@/out.svf"}, kMapIsSvf},
      {"link to the other name",
       [](const fs::path& dir) { fs::create_symlink("out.svf", dir / "link.svf"); },
       {"-ovout.svf", "-oxlink.svf"},
       kXsvfIsSvf},
      {"link to a file yet to be made",
       [](const fs::path& dir) { fs::create_symlink("new.svf", dir / "link.svf"); },
       {"-ovnew.svf", "-omlink.svf"},
       kMapIsSvf},
      {"linked folder",
       [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         fs::create_directory_symlink("real", dir / "alias");
       },
       {"-ovreal/out.svf", "-omalias/out.svf"},
       kMapIsSvf},
      {"hard link",
       [](const fs::path& dir) { fs::create_hard_link(dir / "out.svf", dir / "hard.svf"); },
       {"-ovout.svf", "-omhard.svf"},
       kMapIsSvf},
      {"two files", [](const fs::path&) {}, {"-ovout.svf", "-om@/out.map"}, ""},
      {"one device under two names",
       [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "null.svf"); },
       {"-ov/dev/null", "-omnull.svf"},
       ""},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const fs::path& dir = scratch.path();
    WriteFile(dir / "devices.cfg", ShippedDevices());
    WriteEarlier(dir / "out.svf");
    c.make(dir);
    const std::set<std::string> before = Listing(dir);
    std::vector<std::string> args = {"-dZELdev400", "-e"};
    for (std::string o : c.outputs) {
      if (o.find('@') != std::string::npos) o.replace(o.find('@'), 1, dir.string());
      args.push_back(o);
    }
    const Outcome o = RunExecutable(dir, args);
    if (c.refusal.empty()) {
      EXPECT_EQ(o.status, 0) << c.name << "\n" << o.console;
      continue;
    }
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.console, std::string(kBanner) + "\n" + c.refusal) << c.name;
    EXPECT_EQ(Listing(dir), before) << c.name;
    EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier) << c.name;
  }
}

// Every output against every other output and every input the run reads, each named the
// ways that lead to one file: the run is refused before anything is written, one message
// naming both, and the file that is there stays as it was. The run works in `w`, beside `sub`
// and a link `alias` to `w`.
struct Role {
  const char* name;  // as the message names it
  const char* file;  // the one file both names lead to, in `w`
  std::function<std::vector<std::string>(const std::string& path)> args;
  bool output;
};

const std::vector<Role>& Roles() {
  static const std::vector<Role> roles = {
      {"SVF output file", "f.out",
       [](const std::string& p) { return std::vector<std::string>{"-ov" + p}; }, true},
      {"XSVF output file", "f.out",
       [](const std::string& p) {
         return std::vector<std::string>{"-ovout.svf", "-ox" + p};
       },
       true},
      {"map output file", "f.out",
       [](const std::string& p) {
         return std::vector<std::string>{"-ovout.svf", "-om" + p};
       },
       true},
      {"FLASH input file", "f.hex",
       [](const std::string& p) {
         return std::vector<std::string>{"-if" + p, "-pf"};
       },
       false},
      {"EEPROM input file", "f.hex",
       [](const std::string& p) {
         return std::vector<std::string>{"-ie" + p, "-pe"};
       },
       false},
      {"device file", "devices.cfg", [](const std::string&) { return std::vector<std::string>{}; },
       false},
  };
  return roles;
}

struct Spelling {
  const char* name;
  std::function<std::string(const fs::path& w, const std::string& file)> spell;
  bool needsTheFile;  // a hard link is made of a file that is there
};

const std::vector<Spelling>& Spellings() {
  static const std::vector<Spelling> spellings = {
      {"as given", [](const fs::path&, const std::string& f) { return f; }, false},
      {"dot slash", [](const fs::path&, const std::string& f) { return "./" + f; }, false},
      {"absolute", [](const fs::path& w, const std::string& f) { return (w / f).string(); }, false},
      {"sub dot dot", [](const fs::path&, const std::string& f) { return "sub/../" + f; }, false},
      {"link to the file",
       [](const fs::path& w, const std::string& f) {
         fs::create_symlink(f, w / "link");
         return std::string("link");
       },
       false},
      {"link to its folder", [](const fs::path&, const std::string& f) { return "../alias/" + f; },
       false},
      {"hard link",
       [](const fs::path& w, const std::string& f) {
         fs::create_hard_link(w / f, w / "hard");
         return std::string("hard");
       },
       true},
      {"proc self cwd", [](const fs::path&, const std::string& f) { return "/proc/self/cwd/" + f; },
       false},
      {"proc self root",
       [](const fs::path& w, const std::string& f) { return "/proc/self/root" + (w / f).string(); },
       false},
  };
  return spellings;
}

TEST(OutputPlaces, AnOutputThatIsAnotherOutputOrAnInputIsRefusedHoweverItIsNamed) {
  const std::string image = DataRecord(0, Bytes(16, 0x40)) + EndRecord();
  const std::vector<Role>& roles = Roles();
  int runs = 0;
  for (size_t a = 0; a < roles.size(); ++a) {
    if (!roles[a].output) continue;
    for (size_t b = 0; b < roles.size(); ++b) {
      if (a == b || (roles[b].output && b > a)) continue;
      // An output is named by the spelling, the other role plainly; `b`, when an output, comes
      // first on the line, so the message names `a` first.
      const Role& out = roles[a];
      const Role& other = roles[b];
      const std::string file = other.output ? out.file : other.file;
      for (bool there : {true, false}) {
        if (!there && !other.output) continue;  // an input is there
        for (const Spelling& sp : Spellings()) {
          if (sp.needsTheFile && !there) continue;
          Scratch scratch;
          const fs::path w = scratch.path() / "w";
          fs::create_directories(w / "sub");
          fs::create_directory_symlink("w", scratch.path() / "alias");
          WriteFile(w / "devices.cfg", ShippedDevices());
          if (file != "devices.cfg" && there)
            WriteFile(w / file, file == "f.hex" ? image : kEarlier);
          const std::string spelled = sp.spell(w, file);
          std::vector<std::string> args = {"-dZELdev400", "-e"};
          for (const std::string& x : other.args(file)) args.push_back(x);
          for (const std::string& x : out.args(spelled)) {
            // The second output's own SVF file is there already when the other is the SVF.
            if (x == "-ovout.svf" && std::string(other.name) == "SVF output file") continue;
            args.push_back(x);
          }
          const std::set<std::string> before = Listing(w);
          const std::string earlier = there ? ReadFile(w / file) : "";
          const Outcome o = RunExecutable(w, args);
          const std::string what = std::string(out.name) + " / " + other.name + " / " + sp.name +
                                   (there ? "" : " / new");
          EXPECT_EQ(o.status, 1) << what;
          EXPECT_EQ(o.console, std::string(kBanner) + "\nThe " + out.name + " cannot be the " +
                                   other.name + ".\n")
              << what;
          EXPECT_EQ(Listing(w), before) << what;
          if (there) {
            EXPECT_EQ(ReadFile(w / file), earlier) << what;
          }
          ++runs;
        }
      }
    }
  }
  EXPECT_GT(runs, 100);
}

// What a pipe holds once its writer ended.
std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(fd);
  return text;
}

// An output in the stream the console goes to, a file or a pipe, would mix the console text
// into it (a file opened anew even overwrites its start): refused, whichever name leads
// there. A descriptor of its own, as the README shows, pipes the file alone.
TEST(OutputPlaces, AnOutputInTheConsolesStreamIsRefused) {
  const std::string refused =
      " cannot be where standard output goes: the console text would "
      "mix with it. To pipe the file, give it a descriptor of its own "
      "(-ov/dev/fd/3 3>&1 >/dev/null) or a FIFO.\n";
  struct Case {
    const char* name;
    std::vector<std::string> outputs;
    const char* role;
    bool pipe;  // the console is a pipe, else the file console.out
  };
  const Case cases[] = {
      {"console file as /dev/stdout", {"-ov/dev/stdout"}, "SVF output file", false},
      {"console file as /proc/self/fd/1",
       {"-ovout.svf", "-ox/proc/self/fd/1"},
       "XSVF output file",
       false},
      {"console file by its name", {"-ovout.svf", "-omconsole.out"}, "map output file", false},
      {"console pipe as /dev/stdout", {"-ov/dev/stdout"}, "SVF output file", true},
      {"console pipe as /dev/fd/1", {"-ovout.svf", "-om/dev/fd/1"}, "map output file", true},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const fs::path& dir = scratch.path();
    WriteFile(dir / "devices.cfg", ShippedDevices());
    std::vector<std::string> args = {"-dZELdev400", "-e"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    int ends[2] = {-1, -1};
    if (c.pipe) {
      ASSERT_EQ(pipe(ends), 0);
    }
    const pid_t pid = Spawn(dir, args, [&] {
      if (c.pipe) dup2(ends[1], 1);
    });
    std::string piped;
    if (c.pipe) {
      close(ends[1]);
      piped = Drain(ends[0]);
    }
    const Outcome o = Finish(pid, dir);
    EXPECT_EQ(o.status, 1) << c.name;
    const std::string expected = std::string(kBanner) + "\nThe " + c.role + refused;
    EXPECT_EQ(c.pipe ? piped : o.console, expected) << c.name;
    EXPECT_FALSE(fs::exists(dir / "out.svf")) << c.name;
  }

  // The README's way: the file on descriptor 3, a pipe; the console to a file.
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t pid =
      Spawn(dir, {"-dZELdev400", "-e", "-t0", "-ov/dev/fd/3"}, [&] { dup2(ends[1], 3); });
  close(ends[1]);
  const std::string svf = Drain(ends[0]);
  const Outcome o = Finish(pid, dir);
  EXPECT_EQ(o.status, 0) << o.console;
  EXPECT_EQ(svf.substr(0, 13), "TRST ABSENT;\n");
  EXPECT_EQ(svf.rfind("STATE RESET;\n"), svf.size() - 13);
  EXPECT_EQ(o.console.find("STATE"), std::string::npos) << o.console;
}

// Room is set aside on the disk ahead of a large file as it is written; once in place, the
// file holds no more of the disk than its bytes need, over an earlier file or without one.
TEST(OutputInPlace, ALargeFileHoldsNoRoomPastItsEnd) {
  for (bool earlier : {false, true}) {
    Scratch scratch;
    const fs::path& dir = scratch.path();
    WriteFile(dir / "devices.cfg", ShippedDevices());
    std::string hex;
    for (uint16_t at = 0; at < 0x4000; at += 16) hex += DataRecord(at, Bytes(16, at >> 4 & 0xFF));
    WriteFile(dir / "in.hex", hex + EndRecord());
    if (earlier) WriteEarlier(dir / "out.svf");
    const std::set<std::string> before = Listing(dir);
    // Comment level 3 makes a file of megabytes from 16 KiB, past several steps of room.
    const Outcome o =
        RunExecutable(dir, {"-dZELdev900", "-t3", "-e", "-ifin.hex", "-pf", "-vf", "-ovout.svf"});
    ASSERT_EQ(o.status, 0) << o.console;
    struct stat st {};
    ASSERT_EQ(stat((dir / "out.svf").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 4 << 20);
    // Whole blocks of the file system, and none past the last one the bytes reach.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(st.st_size) + 65536) << earlier;
    const std::string svf = ReadFile(dir / "out.svf");
    EXPECT_EQ(svf.size(), size_t(st.st_size));
    const std::string end = "STATE RESET;\n// =============== EOF\n";
    EXPECT_EQ(svf.rfind(end), svf.size() - end.size());
    std::set<std::string> after = before;
    after.insert("out.svf");
    EXPECT_EQ(Listing(dir), after);
  }
}

// A run stopped by a signal while the output is open: the map is a FIFO that nobody reads, so
// the run waits in its opening, with the SVF file's temporary open, until the signal comes.
TEST(OutputInPlace, ASignalDuringTheRunLeavesNoTemporaryFile) {
  for (int signal : {SIGINT, SIGTERM}) {
    for (bool earlier : {false, true}) {
      Scratch scratch;
      const fs::path& dir = scratch.path();
      WriteFile(dir / "devices.cfg", ShippedDevices());
      ASSERT_EQ(mkfifo((dir / "out.map").c_str(), 0600), 0);
      if (earlier) WriteEarlier(dir / "out.svf");
      const std::set<std::string> before = Listing(dir);
      const pid_t pid = Spawn(dir, {"-dZELdev400", "-e", "-ovout.svf", "-omout.map"});
      // The run has opened its output when it holds a temporary file in the folder.
      bool opened = false;
      for (int i = 0; i < 2000 && !opened; ++i) {
        opened = TemporariesOpen(pid, dir) > 0;
        if (!opened) usleep(5000);
      }
      EXPECT_TRUE(opened);
      kill(pid, signal);
      const Outcome o = Finish(pid, dir);
      EXPECT_EQ(o.status, 128 + signal);
      EXPECT_EQ(Listing(dir), before) << signal;
      if (earlier) {
        EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier);
      }
    }
  }
}

// An output that is a FIFO nobody reads: the run waits in its opening, where a signal must
// still end it.
TEST(OutputInPlace, ASignalEndsARunWaitingForTheReaderOfItsOutput) {
  for (int signal : {SIGINT, SIGTERM}) {
    Scratch scratch;
    const fs::path& dir = scratch.path();
    WriteFile(dir / "devices.cfg", ShippedDevices());
    ASSERT_EQ(mkfifo((dir / "out.svf").c_str(), 0600), 0);
    const std::set<std::string> before = Listing(dir);
    const pid_t pid = Spawn(dir, {"-dZELdev400", "-e", "-ovout.svf"});
    usleep(200000);
    kill(pid, signal);
    int wstatus = 0;
    pid_t ended = 0;
    for (int i = 0; i < 500 && ended == 0; ++i) {
      ended = waitpid(pid, &wstatus, WNOHANG);
      if (ended == 0) usleep(10000);
    }
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "the run did not end on signal " << signal;
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal) << signal;
    EXPECT_TRUE(fs::is_fifo(dir / "out.svf"));
    EXPECT_EQ(Listing(dir), before);
  }
}

// Every signal whose default ends the process, at each stage of a run, each stage held at a
// FIFO so that the signal comes exactly there: reading a HEX file that nobody writes yet (the
// plan, before any output), waiting for the reader of an output (the other outputs' temporary
// files are open), writing the SVF file to a reader that waits (the run half way, the other
// outputs' temporary files open), and in the commit, writing the map to a reader that waits.
// Before the commit the run ends as the signal asks, with no file changed and none left
// behind, its console text written out with a last line that says so; in the commit the
// signal is held, and the run ends with every output in place and status 0, never a mixed set.
const std::vector<int>& EndingSignals() {
  static const std::vector<int> signals = {
      SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1,  SIGUSR2, SIGXCPU,
      SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
  return signals;
}

// In the child: the signals as a shell would give them (the test runner may have blocked or
// ignored some), and no core files of the signals that dump one.
void DefaultSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal : EndingSignals()) std::signal(signal, SIG_DFL);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

// Polls `ready` for up to ten seconds; the state it waits for is reached, never a time.
bool WaitFor(const std::function<bool()>& ready) {
  for (int i = 0; i < 4000; ++i) {
    if (ready()) return true;
    usleep(2500);
  }
  return false;
}

constexpr char kEarlierXsvf[] = "an earlier XSVF file";
constexpr char kStopped[] = "\nStopped by a signal: no output file was changed.\n";

enum class Stage { kReadingTheHexFile, kOpeningAnOutput, kWritingAnOutput, kEndingAStream };

// The run of each stage: a FIFO at the SVF name while it is written, at the map's name while
// it is opened and while its last bytes go to its reader as the run ends.
std::vector<std::string> StageArgs(Stage stage) {
  const bool svfPiped = stage == Stage::kWritingAnOutput;
  const bool mapPiped = stage == Stage::kOpeningAnOutput || stage == Stage::kEndingAStream;
  return {"-dZELdev400", "-e",
          "-ifin.hex",   "-pf",
          "-vf",         svfPiped ? "-ovpipe.svf" : "-ovout.svf",
          "-oxout.xsvf", mapPiped ? "-ompipe.map" : "-omout.map"};
}

void FixedDate() {
  DefaultSignals();
  setenv("SOURCE_DATE_EPOCH", "1796083200", 1);
}

struct StageCase {
  const char* name;
  Stage stage;
};

class StopSignalTest : public ::testing::TestWithParam<std::tuple<int, StageCase>> {};

TEST_P(StopSignalTest, LeavesEveryOutputOrNone) {
  const int signal = std::get<0>(GetParam());
  const Stage stage = std::get<1>(GetParam()).stage;
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  std::string image;
  for (uint16_t at = 0; at < 0x400; at += 16) image += DataRecord(at, Bytes(16, at >> 4 & 0xFF));
  image += EndRecord();
  WriteEarlier(dir / "out.svf");
  WriteFile(dir / "out.xsvf", kEarlierXsvf);
  if (stage == Stage::kReadingTheHexFile) {
    ASSERT_EQ(mkfifo((dir / "in.hex").c_str(), 0600), 0);
  } else {
    WriteFile(dir / "in.hex", image);
  }
  // The FIFO whose reader is there from the start and reads nothing yet.
  std::string fifo;
  if (stage == Stage::kOpeningAnOutput || stage == Stage::kEndingAStream) fifo = "pipe.map";
  if (stage == Stage::kWritingAnOutput) fifo = "pipe.svf";
  if (!fifo.empty()) {
    ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0);
  }
  int reader = -1;
  if (stage == Stage::kWritingAnOutput || stage == Stage::kEndingAStream) {
    reader = open((dir / fifo).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
  }
  const std::set<std::string> before = Listing(dir);
  const pid_t pid = Spawn(dir, StageArgs(stage), FixedDate);
  bool there = false;
  int writer = -1;
  const auto piped = [&] {
    int waiting = 0;
    return ioctl(reader, FIONREAD, &waiting) == 0 && waiting > 0;
  };
  switch (stage) {
    case Stage::kReadingTheHexFile:
      // The plan reads the image before anything else opens a file of the run: a writer can
      // open the FIFO once the run opened it to read, and writes nothing.
      there = WaitFor([&] {
        writer = open((dir / "in.hex").c_str(), O_WRONLY | O_NONBLOCK);
        return writer >= 0;
      });
      break;
    case Stage::kOpeningAnOutput:
      // The SVF and XSVF files' temporary files, then the map's opening waits.
      there = WaitFor([&] { return TemporariesOpen(pid, dir) == 2; });
      break;
    case Stage::kWritingAnOutput:
      // The first of many blocks of the SVF file, which fills the pipe half way through the
      // run; the XSVF file's and the map's temporary files are open.
      there = WaitFor(piped) && TemporariesOpen(pid, dir) == 2;
      break;
    case Stage::kEndingAStream:
      // The map is written only as the run ends, so its first bytes in the pipe mean the end:
      // a reader that does not read must not keep a stop from ending the run.
      there = WaitFor(piped);
      break;
  }
  EXPECT_TRUE(there);
  kill(pid, signal);
  std::string pipedText;
  if (reader >= 0) {
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    pipedText = Drain(reader);
  }
  const Outcome o = Finish(pid, dir);
  if (writer >= 0) close(writer);
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(Listing(dir), before);
  EXPECT_EQ(o.status, 128 + signal) << o.console;
  EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier);
  EXPECT_EQ(ReadFile(dir / "out.xsvf"), kEarlierXsvf);
  // The console as far as the run got, then the last line.
  if (stage == Stage::kReadingTheHexFile || stage == Stage::kOpeningAnOutput) {
    EXPECT_EQ(o.console, std::string(kBanner) + kStopped);
  } else {
    const std::string header = "// with this cmd: vudezo -dZELdev400 -e -ifin.hex -pf -vf";
    EXPECT_EQ(o.console.substr(0, std::strlen(kBanner)), kBanner);
    EXPECT_NE(o.console.find(header), std::string::npos) << o.console;
    EXPECT_NE(o.console.find("Reading HEX input file.. OK"), std::string::npos) << o.console;
    const size_t end = o.console.size() - std::strlen(kStopped);
    EXPECT_EQ(o.console.rfind(kStopped), end) << o.console;
  }
}

const StageCase kStages[] = {{"ReadingTheHexFile", Stage::kReadingTheHexFile},
                             {"OpeningAnOutput", Stage::kOpeningAnOutput},
                             {"WritingAnOutput", Stage::kWritingAnOutput},
                             {"EndingAStream", Stage::kEndingAStream}};

INSTANTIATE_TEST_SUITE_P(EachSignalAtEachStage, StopSignalTest,
                         ::testing::Combine(::testing::ValuesIn(EndingSignals()),
                                            ::testing::ValuesIn(kStages)),
                         [](const ::testing::TestParamInfo<std::tuple<int, StageCase>>& info) {
                           const int signal = std::get<0>(info.param);
                           std::string name = signal == SIGRTMIN   ? "RTMIN"
                                              : signal == SIGRTMAX ? "RTMAX"
                                                                   : sigabbrev_np(signal);
                           return name + "_" + std::get<1>(info.param).name;
                         });

// Starts the executable in `dir` with its console on a new terminal, whose other end, `master`,
// the test reads; -1 when the system has no terminals to give.
pid_t SpawnOnTerminal(const fs::path& dir, const std::vector<std::string>& args, int& master) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const std::string terminal = ptsname(master);
  return Spawn(dir, args, [&] {
    const int slave = open(terminal.c_str(), O_RDWR);
    dup2(slave, 1);
  });
}

// What the terminal shows until the run closes it, or until it shows nothing for `seconds`.
std::string ReadTerminal(int master, int seconds) {
  std::string shown;
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, seconds * 1000) != 1) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the run ended and closed the terminal
    shown.append(buffer, size_t(n));
  }
  return shown;
}

// On a terminal the console shows each line as it comes: the banner is there while the run
// waits for its HEX input, as a user at the terminal sees the run's progress.
TEST(Console, OnATerminalEachLineShowsAsItComes) {
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  ASSERT_EQ(mkfifo((dir / "in.hex").c_str(), 0600), 0);
  int master = -1;
  const pid_t pid =
      SpawnOnTerminal(dir, {"-dZELdev400", "-e", "-ifin.hex", "-pf", "-ovout.svf"}, master);
  ASSERT_GE(pid, 0);
  std::string shown;
  char buffer[256];
  while (shown.find("VUDezo v1.3\n") == std::string::npos &&
         shown.find("VUDezo v1.3\r\n") == std::string::npos) {
    // A console that holds its text back never gets here: the wait ends the test, not it.
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 10000) != 1) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, size_t(n));
  }
  EXPECT_NE(shown.find("VUDezo v1.3"), std::string::npos) << shown;
  // The run still waits for its input: what showed came before the end.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
  kill(pid, SIGTERM);
  Finish(pid, dir);
  close(master);
}

// On a terminal a batch that runs past a second shows how far it has come on one line, redrawn
// in place, and erases it at the end; the rest of the console is as elsewhere.
TEST(Console, OnATerminalALongBatchShowsItsProgress) {
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  const pid_t pid =
      SpawnOnTerminal(dir, {"-dZELdev20", "-ue0x10", "-un60000", "-ovu{n}.svf"}, master);
  ASSERT_GE(pid, 0);
  const std::string shown = ReadTerminal(master, 30);
  const Outcome o = Finish(pid, dir);
  close(master);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.status, 0) << shown;
  const size_t erased = shown.rfind("\r\033[K");
  if (seconds > 1.5) {
    EXPECT_NE(shown.find(" of 60000 units written, "), std::string::npos) << shown;
    ASSERT_NE(erased, std::string::npos) << shown;
    EXPECT_LT(shown.rfind(" left "), erased);
  } else if (seconds < 0.9) {
    EXPECT_EQ(shown.find(" units written, "), std::string::npos) << shown;
  }
  EXPECT_NE(shown.find("Units written: 60000."), std::string::npos) << shown;
}

// On a terminal the console is the terminal itself: an output that leads there is refused, as
// a file or a pipe behind standard output is, while another device (/dev/null) takes any
// number of writers.
TEST(Console, AnOutputOnTheConsolesTerminalIsRefused) {
  struct Case {
    std::vector<std::string> outputs;
    int status;
  };
  const Case cases[] = {
      {{"-ov/dev/stdout"}, 1}, {{"-ovout.svf", "-om/proc/self/fd/1"}, 1}, {{"-ov/dev/null"}, 0}};
  for (const Case& c : cases) {
    Scratch scratch;
    const fs::path& dir = scratch.path();
    WriteFile(dir / "devices.cfg", ShippedDevices());
    std::vector<std::string> args = {"-dZELdev400", "-e"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    int master = -1;
    const pid_t pid = SpawnOnTerminal(dir, args, master);
    ASSERT_GE(pid, 0);
    const std::string shown = ReadTerminal(master, 10);
    const Outcome o = Finish(pid, dir);
    close(master);
    EXPECT_EQ(o.status, c.status) << c.outputs[0] << "\n" << shown;
    if (c.status == 1) {
      EXPECT_NE(shown.find("cannot be where standard output goes"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("STATE RESET"), std::string::npos) << shown;
    }
  }
}

// A rename that fails midway, the XSVF name turned into a folder while the run waits for the
// map's reader: the SVF file already put in place goes back to what it was, the earlier file
// or none, and nothing kept aside or temporary stays.
TEST(OutputCommit, ARenameThatFailsMidwayPutsBackTheOutputsAlreadyReplaced) {
  for (bool earlier : {true, false}) {
    Scratch scratch;
    const fs::path& dir = scratch.path();
    WriteFile(dir / "devices.cfg", ShippedDevices());
    if (earlier) WriteEarlier(dir / "out.svf");
    ASSERT_EQ(mkfifo((dir / "pipe.map").c_str(), 0600), 0);
    std::set<std::string> before = Listing(dir);
    const pid_t pid = Spawn(dir, {"-dZELdev400", "-e", "-ovout.svf", "-oxout.xsvf", "-ompipe.map"});
    EXPECT_TRUE(WaitFor([&] { return TemporariesOpen(pid, dir) == 2; }));
    fs::create_directory(dir / "out.xsvf");
    before.insert("out.xsvf");
    const std::string map = Drain(open((dir / "pipe.map").c_str(), O_RDONLY));
    const Outcome o = Finish(pid, dir);
    EXPECT_EQ(o.status, 1) << earlier;
    const std::string message = "\nError writing the XSVF output file.\nout.xsvf: Is a directory\n";
    EXPECT_EQ(o.console.substr(o.console.size() - std::min(message.size(), o.console.size())),
              message)
        << o.console;
    EXPECT_EQ(Listing(dir), before) << earlier;
    if (earlier) {
      EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier);
      EXPECT_EQ(ModeOf(dir / "out.svf"), kEarlierMode);
    }
    EXPECT_TRUE(fs::is_empty(dir / "out.xsvf"));
  }
}

// A file that comes at a new name while the run writes it is replaced at the commit, as a
// rename over it would: the run's text, the mode of a new file, nothing left beside it.
TEST(OutputInPlace, AFileThatComesAtANewNameMeanwhileIsReplaced) {
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  ASSERT_EQ(mkfifo((dir / "pipe.map").c_str(), 0600), 0);
  const std::set<std::string> before = Listing(dir);
  const pid_t pid =
      Spawn(dir, {"-dZELdev400", "-e", "-ovout.svf", "-ompipe.map"}, [] { umask(022); });
  EXPECT_TRUE(WaitFor([&] { return TemporariesOpen(pid, dir) == 1; }));
  WriteEarlier(dir / "out.svf");
  const std::string map = Drain(open((dir / "pipe.map").c_str(), O_RDONLY));
  const Outcome o = Finish(pid, dir);
  EXPECT_EQ(o.status, 0) << o.console;
  std::set<std::string> after = before;
  after.insert("out.svf");
  EXPECT_EQ(Listing(dir), after);
  const std::string svf = ReadFile(dir / "out.svf");
  EXPECT_EQ(svf.substr(0, 15), "// VUDezo v1.3\n");
  EXPECT_EQ(svf.rfind("STATE RESET;\n"), svf.size() - 13);
  EXPECT_EQ(ModeOf(dir / "out.svf"), 0644u);
}

// A replaced file keeps its owner and group as it keeps its mode, where the process may give
// them (here as the superuser).
TEST(OutputInPlace, AReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser gives a file to another owner";
  Scratch scratch;
  const fs::path& dir = scratch.path();
  WriteFile(dir / "devices.cfg", ShippedDevices());
  WriteEarlier(dir / "out.svf");
  ASSERT_EQ(chown((dir / "out.svf").c_str(), 4321, 8765), 0);
  ASSERT_EQ(chmod((dir / "out.svf").c_str(), 02750), 0);
  const Outcome o = RunExecutable(dir, {"-dZELdev400", "-e", "-ovout.svf"});
  EXPECT_EQ(o.status, 0);
  struct stat st {};
  ASSERT_EQ(stat((dir / "out.svf").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 02750u);
  EXPECT_NE(ReadFile(dir / "out.svf"), kEarlier);
}

// The limits of HEX input.

// 0xFFFF0 + 0xFFFF + 254: the highest address that segment addressing reaches.
constexpr uint64_t kSegmentTop = 0x1100ED;
// 0xFFFF0000 + 0xFFFF + 254: linear addressing goes past 32 bits, and the reader does not wrap.
constexpr uint64_t kLinearTop = 0x1000000FD;

std::string TopRecord() {
  return DataRecord(0xFFFF, Bytes(255, 1));
}

using Watch = testing::AllocationWatch;

TEST(HexLimits, TheHighestAddressesAreMeasuredWithoutWrapping) {
  Scratch scratch;
  WriteFile(scratch.path() / "segment.hex", SegmentRecord(0xFFFF) + TopRecord() + EndRecord());
  WriteFile(scratch.path() / "linear.hex", LinearRecord(0xFFFF) + TopRecord() + EndRecord());
  std::ostringstream console;
  Io io = Io::Standard(console);
  struct Row {
    const char* file;
    uint64_t top;
  };
  for (Row row : {Row{"segment.hex", kSegmentTop}, Row{"linear.hex", kLinearTop}}) {
    HexFile hex(io);
    Watch watch;
    ASSERT_TRUE(hex.Read((scratch.path() / row.file).string(), nullptr, 0)) << row.file;
    uint64_t lowest = 0, highest = 0;
    hex.Get_Address_Range(lowest, highest);
    EXPECT_EQ(lowest, row.top - 254) << row.file;
    EXPECT_EQ(highest, row.top) << row.file;
    // Measuring takes no memory that grows with the addresses.
    EXPECT_LT(watch.Largest(), size_t{64 * 1024}) << row.file;
  }
}

// A file that fills the first MiB and the very top of what segment addressing reaches, about
// 2.5 MB of text: it loads into an image of exactly the measured length, and nothing larger
// than that image is allocated (the file is streamed, never held).
TEST(HexLimits, TheLargestSegmentImageLoadsInBoundedMemory) {
  Scratch scratch;
  const fs::path path = scratch.path() / "full.hex";
  {
    std::ofstream out(path);
    for (uint32_t segment = 0; segment < 0x10000; segment += 0x1000) {
      out << SegmentRecord(static_cast<uint16_t>(segment));
      for (uint32_t offset = 0; offset < 0x10000; offset += 32) {
        out << DataRecord(static_cast<uint16_t>(offset),
                          Bytes(32, static_cast<uint8_t>(segment >> 12 ^ offset >> 5)));
      }
    }
    // Segment 0xFFFF reaches 0xFFFF0 to 0x10FFEF; one more record runs to the very top.
    out << SegmentRecord(0xFFFF) << TopRecord() << EndRecord();
  }
  ASSERT_GT(fs::file_size(path), size_t{2'400'000});

  std::ostringstream console;
  Io io = Io::Standard(console);
  Programmer jtag(io);
  Watch watch;
  ASSERT_EQ(jtag.Load_Hex_Image(path.string(), uint64_t{1} << 21), LoadResult::kLoaded)
      << console.str();
  EXPECT_EQ(jtag.ImageLength(), kSegmentTop + 1);
  EXPECT_EQ(watch.Largest(), kSegmentTop + 1);
  // 0x1234 is byte 0x14 of the record at 0x1220, whose bytes count up from 0x1220 >> 5.
  EXPECT_EQ(jtag.Image()[0x1234], 0x91 + 0x14);
  EXPECT_EQ(jtag.Image()[0x100000], 0xFF);
  EXPECT_EQ(jtag.Image()[kSegmentTop], 255);
}

// Through the tool, both maxima are refused with the memory's message before the image exists.
TEST(HexLimits, ImagesBeyondTheMemoryAreRefusedBeforeAllocation) {
  struct Row {
    const char* name;
    std::string hex;
    const char* operation;
    const char* message;
  };
  const Row rows[] = {
      {"SegmentFlash", SegmentRecord(0xFFFF) + TopRecord() + EndRecord(), "-pf",
       "\nSpecified HEX file is to large to fit into the FLASH memory.\n"},
      {"LinearFlash", LinearRecord(0xFFFF) + TopRecord() + EndRecord(), "-vf",
       "\nSpecified HEX file is to large to fit into the FLASH memory.\n"},
      {"SegmentEeprom", SegmentRecord(0xFFFF) + TopRecord() + EndRecord(), "-pe",
       "\nSpecified HEX file is to large to fit into the EEPROM memory.\n"},
      {"LinearEeprom", LinearRecord(0xFFFF) + TopRecord() + EndRecord(), "-ve",
       "\nSpecified HEX file is to large to fit into the EEPROM memory.\n"},
  };
  for (const Row& row : rows) {
    Scratch scratch;
    const fs::path dir = scratch.path();
    WriteFile(dir / "devices.cfg", ShippedDevices());
    WriteFile(dir / "in.hex", row.hex);
    const std::string file = (dir / "in.hex").string();
    const bool flash = row.operation[2] == 'f';
    Outcome o;
    size_t largest = 0;
    {
      Watch watch;
      o = RunLibrary(dir, {"-dZELdev900", "-t0", (flash ? "-if" : "-ie") + file, row.operation,
                           "-ov" + (dir / "out.svf").string()});
      largest = watch.Largest();
    }
    EXPECT_EQ(o.status, 1) << row.name;
    EXPECT_EQ(o.console, std::string(kBanner) + kReading + "OK" + row.message) << row.name;
    // ZELdev900 has 128 KiB of flash: nothing near even that was allocated.
    EXPECT_LT(largest, size_t{128 * 1024}) << row.name;
  }
}

}  // namespace
}  // namespace vudezo
