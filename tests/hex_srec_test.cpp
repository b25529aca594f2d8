// The HEX reader against an independent producer: srec_cat (Debian package srecord) writes HEX
// files of random images, in its default form (32-bit linear addressing, opening with an
// extended linear address record) and with -address-length=3 (segment addressing), and converts
// each file back to binary. The image that Load_Hex_Image builds must equal that binary, padded
// with 0xFF to the image length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/io.h"
#include "programmer/programmer.h"
#include "tests/support/test_data.h"

namespace vudezo {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

struct Block {
  uint32_t address;
  uint32_t length;
};

struct ImageCase {
  const char* name;
  uint32_t seed;
  std::vector<Block> blocks;  // ascending, not overlapping
  bool startAddress;          // also write an execution start address record (03 or 05)
};

enum class Form { kLinear, kSegment };

std::ostream& operator<<(std::ostream& os, const ImageCase& c) {
  return os << c.name;
}

bool HaveSrecCat() {
  static const bool have = std::system("command -v srec_cat >/dev/null 2>&1") == 0;
  return have;
}

std::string Hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// The type field of every record line, in order; a base address record that is not 0 counts
// as its type followed by "+".
std::vector<std::string> RecordTypes(const std::string& text) {
  std::vector<std::string> types;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 9 || line[0] != ':') continue;
    std::string type = line.substr(7, 2);
    if ((type == "02" || type == "04") && line.compare(9, 4, "0000") != 0) type += "+";
    types.push_back(type);
  }
  return types;
}

class SrecCatTest : public ::testing::TestWithParam<std::tuple<ImageCase, Form>> {
 protected:
  void SetUp() override {
    if (!HaveSrecCat()) {
      GTEST_SKIP() << "srec_cat not found: install the Debian package srecord to compare the "
                      "HEX reader with an independent producer";
    }
    std::string pattern = (fs::temp_directory_path() / "vudezo-srec-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs a command in the temporary directory; its output goes to a log shown on failure.
  void Run(const std::string& command) {
    std::string full = "cd '" + dir_.string() + "' && " + command + " >log.txt 2>&1";
    int status = std::system(full.c_str());
    ASSERT_EQ(status, 0) << command << "\n" << ReadFile(dir_ / "log.txt");
  }

  fs::path dir_;
};

TEST_P(SrecCatTest, ImageEqualsSrecCatBinary) {
  const auto& [c, form] = GetParam();

  // The random bytes come from the standard engine, whose sequence is fixed for a seed.
  std::mt19937 random(c.seed);
  std::string inputs;
  uint64_t highest = 0;
  for (size_t i = 0; i < c.blocks.size(); ++i) {
    const Block& b = c.blocks[i];
    std::string bytes(b.length, '\0');
    for (char& ch : bytes) ch = static_cast<char>(random() & 0xFF);
    std::string name = "block" + std::to_string(i) + ".bin";
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    inputs += " " + name + " -binary -offset " + Hex(b.address);
    highest = b.address + b.length - 1;
  }
  const uint64_t length = (highest | 1) + 1;

  std::string write = "srec_cat" + inputs;
  if (c.startAddress) write += " -execution-start-address=" + Hex(c.blocks[0].address);
  write += " -o image.hex -intel";
  if (form == Form::kSegment) write += " -address-length=3";
  ASSERT_NO_FATAL_FAILURE(Run(write));
  ASSERT_NO_FATAL_FAILURE(
      Run("srec_cat image.hex -intel -fill 0xFF 0 " + Hex(length) + " -o image.bin -binary"));

  // Make sure the file is of the form this case is about, or the comparison proves little.
  const std::vector<std::string> types = RecordTypes(ReadFile(dir_ / "image.hex"));
  auto count = [&](const char* type) { return std::count(types.begin(), types.end(), type); };
  ASSERT_FALSE(types.empty());
  const bool above = highest > 0xFFFF;
  if (form == Form::kLinear) {
    EXPECT_EQ(types.front().substr(0, 2), "04") << "the default form opens with a type 04";
    EXPECT_EQ(count("02") + count("02+"), 0);
    EXPECT_EQ(count("04+") > 0, above);
    EXPECT_EQ(count("05"), c.startAddress ? 1 : 0);
  } else {
    EXPECT_EQ(count("04") + count("04+"), 0);
    EXPECT_EQ(count("02+") > 0, above);
    EXPECT_EQ(count("03"), c.startAddress ? 1 : 0);
  }

  std::ostringstream console;
  Io io = Io::Standard(console);
  Programmer jtag(io);
  ASSERT_EQ(jtag.Load_Hex_Image((dir_ / "image.hex").string(), uint64_t{1} << 21),
            LoadResult::kLoaded)
      << console.str();
  EXPECT_EQ(console.str(), "\nReading HEX input file.. OK");
  ASSERT_EQ(jtag.ImageLength(), length);

  const std::string binary = ReadFile(dir_ / "image.bin");
  ASSERT_EQ(binary.size(), length);
  const std::vector<uint8_t> want(binary.begin(), binary.end());
  const std::vector<uint8_t>& image = jtag.Image();
  // Report the first differing address rather than two megabytes of bytes.
  size_t i = 0;
  while (i < length && image[i] == want[i]) ++i;
  EXPECT_EQ(i, length) << "first difference at " << Hex(i) << ": image " << Hex(image[i])
                       << ", srec_cat " << Hex(want[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Images, SrecCatTest,
    ::testing::Combine(
        ::testing::Values(
            ImageCase{"SmallOddLengthAtZero", 1, {{0x0000, 1001}}, false},
            ImageCase{"OneByteAtOddAddress", 2, {{0x0123, 1}}, false},
            ImageCase{"CrossingSixtyFourKiB", 3, {{0xF000, 0x3000}}, false},
            ImageCase{"GapsAcrossBoundaries",
                      4,
                      {{0x0100, 300}, {0x2000, 77}, {0xFFFB, 10}, {0x1FFF0, 64}, {0x30001, 5}},
                      false},
            ImageCase{"OnlyAboveSixtyFourKiB", 5, {{0x24680, 0x1234}}, false},
            ImageCase{"ContiguousTwoHundredKiB", 6, {{0x0000, 200 * 1024}}, false},
            ImageCase{"WithStartAddressRecord", 7, {{0x0040, 0x800}, {0x10000, 0x100}}, true},
            ImageCase{"NearTheTopOfSegmentSpace", 8, {{0x00000, 16}, {0xF7FF0, 0x8010}}, false}),
        ::testing::Values(Form::kLinear, Form::kSegment)),
    [](const ::testing::TestParamInfo<std::tuple<ImageCase, Form>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Form::kLinear ? "_Linear" : "_Segment");
    });

}  // namespace
}  // namespace vudezo
