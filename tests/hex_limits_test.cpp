// The limits of HEX input: the largest images that segment and linear addressing reach are
// measured without being allocated, and refused before allocation when they exceed what the
// device and 16-bit addresses can take.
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

#include "fault/allocation_watch.h"
#include "hex/hex_file.h"
#include "io/io.h"
#include "programmer/programmer.h"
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
using testing::kReading;
using testing::LinearRecord;
using testing::NamesIn;
using testing::PutFile;
using testing::ReadFile;
using testing::ScratchFolder;
using testing::SegmentRecord;
using testing::ShippedDevices;
using testing::ToolFolder;
using testing::ToolRun;

// 0xFFFF0 + 0xFFFF + 254: the highest address that segment addressing reaches.
constexpr uint64_t kSegmentTop = 0x1100ED;
// 0xFFFF0000 + 0xFFFF + 254: linear addressing goes past 32 bits, and the reader does not wrap.
constexpr uint64_t kLinearTop = 0x1000000FD;

std::string TopRecord() {
  return DataRecord(0xFFFF, Counting(255, 1));
}

using Watch = testing::AllocationWatch;

TEST(HexLimits, TheHighestAddressesAreMeasuredWithoutWrapping) {
  ScratchFolder scratch;
  PutFile(scratch.path() / "segment.hex", SegmentRecord(0xFFFF) + TopRecord() + EndRecord());
  PutFile(scratch.path() / "linear.hex", LinearRecord(0xFFFF) + TopRecord() + EndRecord());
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
  ScratchFolder scratch;
  const fs::path path = scratch.path() / "full.hex";
  {
    std::ofstream out(path);
    for (uint32_t segment = 0; segment < 0x10000; segment += 0x1000) {
      out << SegmentRecord(static_cast<uint16_t>(segment));
      for (uint32_t offset = 0; offset < 0x10000; offset += 32) {
        out << DataRecord(static_cast<uint16_t>(offset),
                          Counting(32, static_cast<uint8_t>(segment >> 12 ^ offset >> 5)));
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
    ToolFolder tool;
    const fs::path dir = tool.path();
    PutFile(dir / "in.hex", row.hex);
    const std::string file = (dir / "in.hex").string();
    const bool flash = row.operation[2] == 'f';
    ToolRun o;
    size_t largest = 0;
    {
      Watch watch;
      o = tool.RunInProcess({"-dZELdev900", "-t0", (flash ? "-if" : "-ie") + file, row.operation,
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
