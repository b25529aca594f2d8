// Image sizes against memory sizes, through whole runs: an image whose highest byte is the last
// byte of its memory fits, one byte more is refused with the memory's size message, status 1
// and no statement of that memory written; and 16-bit addresses cap the flash at 65536 words
// and the EEPROM at 65536 bytes whatever the device file claims.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "io/messages.h"
#include "tests/support/hex_text.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace vudezo {
namespace {

using testing::HexFileWith;
using testing::MemoryIo;
using testing::ReadFile;
using testing::ShippedDevices;
using testing::SourcePath;

constexpr const char kFlashTooLarge[] =
    "\nSpecified HEX file is to large to fit into the FLASH memory.\n";
constexpr const char kEepromTooLarge[] =
    "\nSpecified HEX file is to large to fit into the EEPROM memory.\n";

// LIMdev256: 256 bytes of flash, 64 of EEPROM. LIMdevHuge claims more than 16-bit addresses reach.
constexpr const char kLimitDevices[] =
    "VUDezo-devices-1.3\n"
    "0x40,0x02,256,64,3,1,0x5E9001,4,4,5,20,9,LIMdev256\n"
    "0x40,0x02,262144,131072,3,1,0x5E9F01,8,256,5,20,9,LIMdevHuge\n";

enum class Memory { kFlash, kEeprom };

struct LimitCase {
  const char* name;
  bool shipped;        // the shipped device file instead of kLimitDevices
  const char* device;  // null: the default device
  Memory memory;
  uint32_t highest;  // address of the image's highest data byte
  bool fits;
};

std::ostream& operator<<(std::ostream& os, const LimitCase& c) {
  return os << c.name;
}

struct RunResult {
  int status;
  std::string console;
  std::string svf;
};

RunResult RunTool(const std::string& devices, std::vector<std::string> args,
                  const std::string& hex) {
  MemoryIo mem;
  mem.files["devices.cfg"] = devices;
  mem.files["img.hex"] = hex;
  args.push_back("-t2");
  args.push_back("-ovout.svf");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const int status = testing::RunInMemory(mem, argv).status;
  return {status, mem.console.str(), mem.Output("out.svf")};
}

// The SVF text without the line that echoes the command line, which differs between runs.
std::string WithoutCommandLine(const std::string& svf) {
  const std::string mark = "// with this cmd:";
  size_t at = svf.find(mark);
  if (at == std::string::npos) return svf;
  return svf.substr(0, at) + svf.substr(svf.find('\n', at) + 1);
}

class ImageLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ImageLimitTest, FitsUpToTheLastByteOfTheMemory) {
  const LimitCase& c = GetParam();
  const std::string devices = c.shipped ? ShippedDevices() : kLimitDevices;
  ASSERT_FALSE(devices.empty());
  std::vector<std::string> args;
  if (c.device != nullptr) args.push_back(std::string("-d") + c.device);
  if (c.memory == Memory::kFlash) {
    args.insert(args.end(), {"-ifimg.hex", "-pf"});
  } else {
    args.insert(args.end(), {"-ieimg.hex", "-pe"});
  }
  // One distinctive byte at the highest address, the rest of the image fill.
  RunResult run = RunTool(devices, args, HexFileWith(c.highest, {0xA5}));
  const char* tooLarge = c.memory == Memory::kFlash ? kFlashTooLarge : kEepromTooLarge;

  if (c.fits) {
    EXPECT_EQ(run.status, 0) << run.console;
    EXPECT_NE(run.console.find("\nReading HEX input file.. OK"), std::string::npos);
    EXPECT_EQ(run.console.find("to large"), std::string::npos) << run.console;
    // The highest byte is written at its own address: the flash takes it as the low (0x13) or
    // high (0x17) byte of its word, the EEPROM as its data byte (0x13).
    const bool flash = c.memory == Memory::kFlash;
    const uint32_t address = flash ? c.highest >> 1 : c.highest;
    std::string load = Format("TDI(03%02x);\n", address & 0xFF);
    load += flash && (c.highest & 1) ? "SDR 15 TDI(13ff);\nSDR 15 TDI(17a5);" : "SDR 15 TDI(13a5);";
    EXPECT_NE(run.svf.find(load), std::string::npos) << load;
    EXPECT_NE(run.svf.find(Format("TDI(07%02x);", address >> 8)), std::string::npos);
    EXPECT_NE(run.svf.find("Leave_Prog_Mode"), std::string::npos);
    return;
  }

  EXPECT_EQ(run.status, 1);
  const std::string tail = std::string("\nReading HEX input file.. OK") + tooLarge;
  ASSERT_GE(run.console.size(), tail.size());
  EXPECT_EQ(testing::Tail(run.console, tail.size()), tail) << run.console;
  // The file stops where the run stopped: it holds exactly what a run without operations
  // writes before it leaves programming mode, so not one statement of the refused memory.
  args.erase(args.end() - 2, args.end());
  RunResult bare = RunTool(devices, args, "");
  ASSERT_EQ(bare.status, 0) << bare.console;
  const std::string whole = WithoutCommandLine(bare.svf);
  const size_t leave = whole.find("// =============== Leave_Prog_Mode");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_EQ(WithoutCommandLine(run.svf), whole.substr(0, leave));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ImageLimitTest,
    ::testing::Values(
        LimitCase{"FlashLastByte", false, "LIMdev256", Memory::kFlash, 0xFF, true},
        LimitCase{"FlashLastWordLowByte", false, "LIMdev256", Memory::kFlash, 0xFE, true},
        LimitCase{"FlashOneByteMore", false, "LIMdev256", Memory::kFlash, 0x100, false},
        LimitCase{"FlashFarBeyond", false, "LIMdev256", Memory::kFlash, 0x12345, false},
        LimitCase{"EepromLastByte", false, "LIMdev256", Memory::kEeprom, 0x3F, true},
        LimitCase{"EepromOneByteMore", false, "LIMdev256", Memory::kEeprom, 0x40, false},
        LimitCase{"DefaultDeviceFlashLastByte", true, nullptr, Memory::kFlash, 0x7FFF, true},
        LimitCase{"DefaultDeviceFlashOneByteMore", true, nullptr, Memory::kFlash, 0x8000, false},
        LimitCase{"DefaultDeviceEepromLastByte", true, nullptr, Memory::kEeprom, 0x3FF, true},
        LimitCase{"DefaultDeviceEepromOneByteMore", true, nullptr, Memory::kEeprom, 0x400, false},
        // 16-bit addresses: 65536 flash words, 65536 EEPROM bytes, although the device file
        // claims twice as much of each.
        LimitCase{"WordAddressLastWord", false, "LIMdevHuge", Memory::kFlash, 0x1FFFF, true},
        LimitCase{"WordAddressOneWordMore", false, "LIMdevHuge", Memory::kFlash, 0x20000, false},
        LimitCase{"ByteAddressLastByte", false, "LIMdevHuge", Memory::kEeprom, 0xFFFF, true},
        LimitCase{"ByteAddressOneByteMore", false, "LIMdevHuge", Memory::kEeprom, 0x10000, false}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The EEPROM check comes after the flash steps, which stay written; the EEPROM gets nothing.
TEST(ImageLimitTest, EepromRefusedAfterFlashKeepsTheFlashStatementsOnly) {
  MemoryIo mem;
  mem.files["devices.cfg"] = kLimitDevices;
  mem.files["flash.hex"] = HexFileWith(0x10, {0x12, 0x34});
  mem.files["eeprom.hex"] = HexFileWith(0x40, {0xA5});
  const char* argv[] = {"vudezo", "-dLIMdev256", "-ifflash.hex", "-ieeeprom.hex",
                        "-pf",    "-pe",         "-t2",          "-ovout.svf"};
  EXPECT_EQ(vudezo::Run(8, argv, mem.io), 1);
  const std::string console = mem.console.str();
  const std::string tail = std::string("\nReading HEX input file.. OK") + kEepromTooLarge;
  EXPECT_EQ(testing::Tail(console, tail.size()), tail) << console;
  EXPECT_EQ(console.find(kFlashTooLarge), std::string::npos);
  const std::string svf = mem.Output("out.svf");
  EXPECT_NE(svf.find("Prog_Flash"), std::string::npos);
  EXPECT_NE(svf.find("TDI(1734);"), std::string::npos);
  EXPECT_EQ(svf.find("Prog_EEPROM"), std::string::npos);
  EXPECT_EQ(svf.find("TDI(13a5);"), std::string::npos);
  EXPECT_EQ(svf.find("Leave_Prog_Mode"), std::string::npos);
  // What was written stays unseen: the run committed nothing.
  EXPECT_TRUE(mem.committed.empty());
}

// The README's first command, on the shipped files: the example image fits the default device
// and every one of its bytes is programmed and verified.
TEST(ImageLimitTest, ShippedExampleProgramsIntoTheDefaultDevice) {
  MemoryIo mem;
  mem.files["devices.cfg"] = ShippedDevices();
  mem.files["examples/blink.hex"] = ReadFile(SourcePath("examples/blink.hex"));
  ASSERT_FALSE(mem.files["examples/blink.hex"].empty());
  const char* argv[] = {"vudezo", "-e",  "-s",          "-ifexamples/blink.hex",
                        "-pf",    "-vf", "-ovblink.svf"};
  ASSERT_EQ(vudezo::Run(7, argv, mem.io), 0) << mem.console.str();
  const std::string console = mem.console.str();
  const std::string svf = mem.Output("blink.svf");
  EXPECT_NE(console.find("No device selected. Using Default: ZELdev400\n"), std::string::npos);
  EXPECT_NE(console.find("\nReading HEX input file.. OK"), std::string::npos);
  // The image ends with its text and a 0 at 0x0F1A, in the word at 0x078D, then the fill.
  EXPECT_NE(svf.find("SDR 15 TDI(038d);\nSDR 15 TDI(1300);\nSDR 15 TDI(17ff);"), std::string::npos);
  EXPECT_NE(svf.find("SDR 15 TDI(3700) TDO(00ff) MASK(00ff);"), std::string::npos);
  EXPECT_EQ(svf.rfind("STATE RESET;\n"), svf.size() - 13);
  EXPECT_EQ(mem.committed["blink.svf"], svf);
}

}  // namespace
}  // namespace vudezo
