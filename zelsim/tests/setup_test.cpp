// zelsim's options, device lookup, preloads and the bad input that ends a run with status 2.
#include "zelsim/setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tests/support/memory_io.h"
#include "zelsim/options.h"
#include "zelsim/sim.h"

namespace zelsim {
namespace {

using vudezo::testing::MemoryIo;

// Follows bad and good input through the setup steps, from the argument list to a configured
// target, and compares error lines in full. The early tests call ParseOptions, MakeTargetConfig
// and Preload directly, in the order a run needs them: options choose the record, the record
// shapes the target, and preloads fill it. The later ones call RunZelsim and expect exit status 2
// with one line on the console. Most use files held in memory, all with this device table or a
// single record; the test of links needs a real directory.
constexpr const char kDevices[] =
    "VUDezo-devices-1.3\n"
    "0x14,0x01,16384,512,2,1,0x5E9403,4,128,5,20,9,ZELdev20\n"
    "0x90,0x02,131072,4096,3,1,0x5E9702,8,256,6,25,9,ZELdev900\n"
    "0x90,0x02,131072,4096,3,1,0x5E9702,8,1,6,25,9,BadPages\n";

bool Parse(std::vector<const char*> args, SimOptions& o, std::string& error) {
  // ParseOptions expects the program's name at index 0, as in main. The vector is taken by value,
  // so the caller's list stays as it was.
  args.insert(args.begin(), "zelsim");
  return ParseOptions(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(OptionsTest, ValuesFollowAsTheNextArgumentOrAfterAnEqualsSign) {
  SimOptions o;
  std::string error;
  ASSERT_TRUE(Parse({"--device",  "ZELdev900",    "--port=0",     "--port-file", "p",
                     "--ahead",   "3,8",          "--ahead=2",    "--after",     "5",
                     "--fuses",   "0xFF19E1",     "--lock=3c",    "--signature", "5e9999",
                     "--idcode",  "0x2A5A0001",   "--instant",    "--tck-khz",   "500",
                     "--timeout", "60",           "--dump-flash", "f.hex",       "--dump-eeprom",
                     "e.hex",     "--dump-fuses", "fuses.txt",    "--report",    "r.txt",
                     "--flash",   "pf.hex",       "--eeprom",     "pe.hex"},
                    o, error))
      << error;
  EXPECT_EQ(o.device, "ZELdev900");
  EXPECT_EQ(o.port, 0);
  // List options add up in the order given, whether the values come in one argument or several:
  // "3,8" and then "2" give three entries.
  EXPECT_EQ(o.ahead, (std::vector<int>{3, 8, 2}));
  EXPECT_EQ(o.after, (std::vector<int>{5}));
  // Hexadecimal options take the value with or without 0x, as --lock and --signature show below.
  EXPECT_EQ(o.fuses, 0xFF19E1u);
  EXPECT_EQ(o.lock, 0x3C);
  EXPECT_EQ(o.signature, 0x5E9999u);
  EXPECT_EQ(o.idcode, 0x2A5A0001u);
  EXPECT_TRUE(o.instant);
  EXPECT_EQ(o.tckKhz, 500u);
  EXPECT_EQ(o.timeoutSeconds, 60);
  EXPECT_EQ(o.dumpFuses, "fuses.txt");
  EXPECT_EQ(o.flashPreload, "pf.hex");
}

TEST(OptionsTest, MalformedOptionsAreRefusedWithOneLine) {
  // A value is checked for its form first and for its range second: "-1" fails as a number because
  // of its sign, while 70000 is a number and fails the range. The range is printed in the option's
  // own base. An empty item between commas is quoted alone, but a trailing comma is quoted with
  // the whole value.
  const struct {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"--port", "70000"}, "option --port: 70000 is out of range (0 to 65535)"},
      {{"--port", "12x"}, "option --port: '12x' is not a decimal number"},
      {{"--port", "-1"}, "option --port: '-1' is not a decimal number"},
      {{"--port"}, "option --port needs a value"},
      {{"--port="}, "option --port: '' is not a decimal number"},
      {{"--after", "1"}, "option --after: 1 is out of range (2 to 32)"},
      {{"--after", "5,"}, "option --after: '5,' is not a decimal number"},
      {{"--ahead", "4,,4"}, "option --ahead: '' is not a decimal number"},
      {{"--fuses", "0x1000000"}, "option --fuses: 0x1000000 is out of range (0 to 0xffffff)"},
      {{"--lock", "zz"}, "option --lock: 'zz' is not a hexadecimal number"},
      {{"--tck-khz", "0"}, "option --tck-khz: 0 is out of range (1 to 1000000)"},
      {{"--instant=1"}, "option --instant takes no value"},
      {{"--speed", "3"}, "unknown option --speed"},
      {{"ZELdev20"}, "'ZELdev20' is not an option"},
  };
  for (const auto& c : cases) {
    // New options for each case, because list options append to what is already there.
    SimOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, o, error)) << c.error;
    // The hint about --help is missing here because RunZelsim adds it, not ParseOptions.
    EXPECT_EQ(error, c.error);
  }
}

TEST(SetupTest, TheDeviceRecordGivesTheTargetsSettings) {
  MemoryIo mem;
  mem.files["devices.cfg"] = kDevices;
  SimOptions o;
  // Lower case on purpose: the lookup ignores case, and the name in the result is spelled as in
  // the record.
  o.device = "zeldev900";
  o.tckKhz = 250;
  TargetConfig c;
  std::string error;
  // The record's fields are read by position: 131072 is the flash size, 4096 the EEPROM size and 3
  // the fuse bytes, then after the signature 8 is the EEPROM page, 256 the flash page, and 6, 25
  // and 9 the flash, erase and write waits in milliseconds. Only the clock rate comes from the
  // options.
  ASSERT_TRUE(MakeTargetConfig(o, mem.io, c, error)) << error;
  EXPECT_EQ(c.name, "ZELdev900");
  EXPECT_EQ(c.flashSize, 131072u);
  EXPECT_EQ(c.eepromSize, 4096u);
  EXPECT_EQ(c.flashPageSize, 256u);
  EXPECT_EQ(c.eepromPageSize, 8u);
  EXPECT_EQ(c.fuseBytes, 3);
  EXPECT_EQ(c.signature, 0x5E9702u);
  EXPECT_EQ(c.flashWaitMs, 6u);
  EXPECT_EQ(c.eraseWaitMs, 25u);
  EXPECT_EQ(c.writeWaitMs, 9u);
  EXPECT_EQ(c.tckKhz, 250u);
  o.signature = 0x123456;
  // The same config is filled again, and the signature from the options now wins over the one in
  // the record.
  ASSERT_TRUE(MakeTargetConfig(o, mem.io, c, error));
  EXPECT_EQ(c.signature, 0x123456u);
}

TEST(SetupTest, PreloadsAndOverridesSetTheMemories) {
  MemoryIo mem;
  mem.files["devices.cfg"] = kDevices;
  // Four bytes at address 0x0010. The bytes before the checksum add up to 0x1E, and 0xE2 brings
  // the sum to 0 modulo 256.
  mem.files["f.hex"] = ":0400100001020304E2\n:00000001FF\n";
  // Two bytes at 0x1FE and 0x1FF, the last two of a 512-byte EEPROM, so this is the highest
  // preload that still fits.
  mem.files["e.hex"] = ":0201FE00AABB9A\n:00000001FF\n";
  SimOptions o;
  o.device = "ZELdev20";
  o.flashPreload = "f.hex";
  o.eepromPreload = "e.hex";
  // The lowest byte is the low fuse, the next the high fuse and the top one the extended fuse. The
  // target keeps all three even though this device's record gives two fuse bytes.
  o.fuses = 0x0519E1;
  o.lock = 0x3C;
  TargetConfig c;
  std::string error;
  ASSERT_TRUE(MakeTargetConfig(o, mem.io, c, error)) << error;
  ZelTarget t(c);
  ASSERT_TRUE(Preload(o, mem.io, t, error)) << error;
  // The byte just below the preload still has the erased value, so the data was neither shifted
  // nor padded with zeros.
  EXPECT_EQ(t.Flash()[0x0F], 0xFF);
  EXPECT_EQ(t.Flash()[0x10], 0x01);
  EXPECT_EQ(t.Flash()[0x13], 0x04);
  EXPECT_EQ(t.Eeprom()[0x1FF], 0xBB);
  EXPECT_EQ(t.Fuses(), (std::array<uint8_t, 3>{0xE1, 0x19, 0x05}));
  EXPECT_EQ(t.Lock(), 0x3C);
}

// Each of these stops before a socket opens, with one line and status 2.
TEST(SetupTest, BadInputEndsTheRunWithOneLineAndStatusTwo) {
  // The cases also fix the order of the checks in RunZelsim. Those without --device expect a
  // complaint about the option, the address or a file's place, which come before the device
  // lookup. A step moved after the lookup could change the line they get.
  const struct {
    std::vector<const char*> args;
    const char* line;
  } cases[] = {
      {{"--device", "ZELdev99"}, "zelsim: device ZELdev99 is not in the device file devices.cfg\n"},
      {{"--device", "ZELdev20", "--device-file", "none.cfg"},
       "zelsim: device file none.cfg: Error reading Device configuration file\n"},
      {{"--device", "BadPages"},
       "zelsim: device BadPages in devices.cfg: the flash page size 1 is not an even number "
       "from 2 to the flash size\n"},
      {{"--device", "ZELdev20", "--flash", "missing.hex"},
       "zelsim: flash preload missing.hex: Unable to open the specified file\n"},
      {{"--device", "ZELdev20", "--eeprom", "big.hex"},
       "zelsim: EEPROM preload big.hex reaches address 0x200, beyond the EEPROM of 512 bytes\n"},
      {{"--device", "ZELdev20", "--flash", "bad.hex"},
       "zelsim: flash preload bad.hex: Checksum error in the specified Intel HEX file\n"},
      {{"--device", "ZELdev20", "--dump-flash", "locked.hex"},
       "zelsim: cannot create the flash dump file locked.hex\n"},
      {{"--dump-flash", "same.hex", "--report", "./same.hex"},
       "zelsim: the report file ./same.hex cannot be the flash dump file same.hex\n"},
      {{"--flash", "big.hex", "--dump-flash", "big.hex"},
       "zelsim: the flash dump file big.hex cannot be the flash preload file big.hex\n"},
      {{"--eeprom", "bad.hex", "--port-file", "./bad.hex"},
       "zelsim: the port file ./bad.hex cannot be the EEPROM preload file bad.hex\n"},
      {{"--dump-fuses", "devices.cfg"},
       "zelsim: the fuse dump file devices.cfg cannot be the device file devices.cfg\n"},
      {{"--device-file", "my.cfg", "--dump-eeprom", "sub/../my.cfg"},
       "zelsim: the EEPROM dump file sub/../my.cfg cannot be the device file my.cfg\n"},
      {{"--address", "0.0.0.0"},
       "zelsim: refusing to listen on 0.0.0.0: zelsim serves the loopback interface 127.0.0.1 "
       "only\n"},
      {{"--port", "http"},
       "zelsim: option --port: 'http' is not a decimal number (zelsim --help lists the "
       "options)\n"},
  };
  for (const auto& c : cases) {
    MemoryIo mem;
    mem.files["devices.cfg"] = kDevices;
    // The checksum is right, so only the address can be refused: the second byte falls on 0x200,
    // one past the end of 512 bytes.
    mem.files["big.hex"] = ":0201FF00AABB99\n:00000001FF\n";
    // The checksum is one too high; 0xE2 would be correct.
    mem.files["bad.hex"] = ":0400100001020304E3\n:00000001FF\n";
    mem.unwritable["locked.hex"] = true;
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "zelsim");
    // Input that is wrongly accepted would not fail at once: the run would open its port and wait
    // for a client until the timeout.
    EXPECT_EQ(RunZelsim(static_cast<int>(args.size()), args.data(), mem.io), kBadInput) << c.line;
    // The whole console is compared, so a second message or a "listening" line fails the case too.
    EXPECT_EQ(mem.console.str(), c.line);
  }
}

// On disk, names that lead to one file however they are spelled: a link to a preload, and a
// path through /proc/self/root to the device file, refused before the session, the file as it
// was.
TEST(SetupTest, AnOutputThatIsAnInputOnDiskIsRefused) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "zelsim-places-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so `pattern` holds the directory's real name
  // only after this call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const std::string hex = ":0400100001020304E2\n:00000001FF\n";
  std::ofstream(dir / "devices.cfg") << kDevices;
  std::ofstream(dir / "f.hex") << hex;
  // The link's target is relative to the directory that holds the link, not to the working
  // directory.
  fs::create_symlink("f.hex", dir / "link.hex");
  // /proc/self/root is a link to the process's root directory, so putting it before an absolute
  // path gives a second spelling of the same file. Comparing the text of the paths would miss it.
  const std::string cfg = (dir / "devices.cfg").string(), flash = (dir / "f.hex").string(),
                    link = (dir / "link.hex").string(), root = "/proc/self/root" + cfg;
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--flash", flash, "--dump-flash", link},
       "zelsim: the flash dump file " + link + " cannot be the flash preload file " + flash + "\n"},
      {{"--report", root},
       "zelsim: the report file " + root + " cannot be the device file " + cfg + "\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream console;
    vudezo::Io io = vudezo::Io::Standard(console);
    std::vector<const char*> args = {"zelsim", "--device-file", cfg.c_str(), "--device",
                                     "ZELdev20"};
    // The reference matters: `args` keeps pointers into these strings, and a copy made for each
    // pass would be gone before RunZelsim reads them.
    for (const std::string& a : c.args) args.push_back(a.c_str());
    EXPECT_EQ(RunZelsim(static_cast<int>(args.size()), args.data(), io), kBadInput) << c.line;
    EXPECT_EQ(console.str(), c.line);
  }
  // The preload must still hold its text, which shows that the refusal came before an output could
  // replace it through the link.
  std::ifstream in(dir / "f.hex");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), hex);
  fs::remove_all(dir);
}

// zelsim refuses a device that breaks any rule of device data, whatever a replay would use,
// with the rule's own line.
TEST(SetupTest, EveryRuleOfDeviceDataHasItsLine) {
  // Each record is built around one bad field, mostly just past its limit: 131074, 65537 and 513
  // are slightly too large, and 129 is odd. With a flash size of 0 the page size of 128 would
  // break its rule as well, so that case also requires the flash size to be checked first. The
  // negative value in the last record is the erase wait, and its message covers the write times as
  // a group.
  const struct {
    const char* record;
    const char* line;
  } cases[] = {
      {"0x14,0x01,0,512,2,1,0x5E9403,4,128,5,20,9,Dev",
       "the flash size 0 is not 1 to 131072 bytes"},
      {"0x14,0x01,131074,512,2,1,0x5E9403,4,128,5,20,9,Dev",
       "the flash size 131074 is not 1 to 131072 bytes"},
      {"0x14,0x01,16384,512,2,1,0x5E9403,4,129,5,20,9,Dev",
       "the flash page size 129 is not an even number from 2 to the flash size"},
      {"0x14,0x01,16384,512,2,1,0x5E9403,4,32768,5,20,9,Dev",
       "the flash page size 32768 is not an even number from 2 to the flash size"},
      {"0x14,0x01,16384,65537,2,1,0x5E9403,4,128,5,20,9,Dev",
       "the EEPROM size 65537 is not 0 to 65536 bytes"},
      {"0x14,0x01,16384,512,2,1,0x5E9403,-1,128,5,20,9,Dev",
       "the EEPROM page size -1 is not 0 to the EEPROM size"},
      {"0x14,0x01,16384,512,2,1,0x5E9403,513,128,5,20,9,Dev",
       "the EEPROM page size 513 is not 0 to the EEPROM size"},
      {"0x14,0x01,16384,512,2,1,0x5E9403,4,128,5,-20,9,Dev", "a write time is negative"},
  };
  for (const auto& c : cases) {
    MemoryIo mem;
    // The heading line has to come before the record, as in the full table.
    mem.files["devices.cfg"] = std::string("VUDezo-devices-1.3\n") + c.record + "\n";
    const char* args[] = {"zelsim", "--device", "Dev"};
    EXPECT_EQ(RunZelsim(3, args, mem.io), kBadInput) << c.record;
    EXPECT_EQ(mem.console.str(),
              std::string("zelsim: device Dev in devices.cfg: ") + c.line + "\n");
  }
}

}  // namespace
}  // namespace zelsim
