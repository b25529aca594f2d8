// The map of a file (-om): a line for every compare scan and none for anything else, the line of
// the SVF file where each such statement ends, what each covers, the digests of the inputs and
// images, and the refusals of a map that cannot be made.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "io/sha256.h"
#include "tests/support/hex_text.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "tests/support/xsvf_decode.h"

namespace vudezo {
namespace {

using testing::DataRecord;
using testing::EndRecord;
using testing::MemoryIo;

// Small pages, so that a few bytes make several: flash pages of 4 words, EEPROM pages of 4
// bytes (Tiny) or byte-wise (Bytewise), three fuse bytes (Tiny) or two (Bytewise).
const std::string kDevices =
    "H\n"
    "0x1,1,256,64,3,1,0x5E9001,4,8,5,20,9,Tiny\n"
    "0x1,1,256,64,2,1,0x5E9002,0,8,5,20,9,Bytewise\n" +
    std::string(testing::kZelDev20);

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The columns after the given number of position columns.
std::string WithoutPositions(const std::string& line, int positions) {
  size_t at = 0;
  for (int i = 0; i < positions; ++i) at = line.find('\t', at) + 1;
  return line.substr(at);
}

class MapTest : public ::testing::Test {
 protected:
  MapTest() { mem.files["devices.cfg"] = kDevices; }

  int RunWith(const std::vector<const char*>& args) {
    return testing::RunInMemory(mem, args).status;
  }
  // The data lines of the committed map, without their SVF line.
  std::vector<std::string> Entries() {
    std::vector<std::string> lines = Lines(mem.committed["out.map"]);
    EXPECT_GE(lines.size(), 2u);
    std::vector<std::string> entries;
    for (size_t i = 2; i < lines.size(); ++i) entries.push_back(WithoutPositions(lines[i], 1));
    return entries;
  }

  MemoryIo mem;
};

// Six words of flash, or six bytes of EEPROM: one page and a part.
const std::string kSix = DataRecord(0x0000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) + EndRecord();

TEST_F(MapTest, EachCompareScanCoversItsAddresses) {
  mem.files["six.hex"] = kSix;
  mem.files["six6.hex"] = DataRecord(0x0000, {1, 2, 3, 4, 5, 6}) + EndRecord();
  auto words = [](const char* op, std::vector<const char*> ranges) {
    std::vector<std::string> out;
    for (const char* r : ranges) out.push_back(std::string(op) + "\tflash\tword\t" + r);
    return out;
  };
  auto twice = [](std::vector<std::string> v) {
    std::vector<std::string> out;
    for (auto& s : v) out.insert(out.end(), {s, s});
    return out;
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> serialVerify = twice(words(
      "Verify_Flash", {"0x0\t0x0", "0x1\t0x1", "0x2\t0x2", "0x3\t0x3", "0x4\t0x4", "0x5\t0x5"}));
  struct Case {
    const char* why;
    std::vector<const char*> args;
    std::vector<std::string> entries;
  } const cases[] = {
      {"serial: a poll per page of the words loaded, a compare per byte of each word",
       {"-dTiny", "-ifsix.hex", "-pf", "-vf", "-wo"},
       join(words("Prog_Flash", {"0x0\t0x3", "0x4\t0x5"}), serialVerify)},
      {"page load: a poll and a compare per whole page, past the image too",
       {"-dTiny", "-mp", "-ifsix.hex", "-pf", "-vf", "-wo"},
       join(words("Prog_Flash_PAGELOAD", {"0x0\t0x3", "0x4\t0x7"}),
            words("Verify_Flash_PAGELOAD", {"0x0\t0x3", "0x4\t0x7"}))},
      {"byte-wise page load: a compare per byte of each page",
       {"-dTiny", "-mn", "-ifsix.hex", "-vf"},
       twice(words("Verify_Flash_PAGELOAD", {"0x0\t0x0", "0x1\t0x1", "0x2\t0x2", "0x3\t0x3",
                                             "0x4\t0x4", "0x5\t0x5", "0x6\t0x6", "0x7\t0x7"}))},
      {"waits in seconds or clock cycles compare nothing",
       {"-dTiny", "-e", "-ifsix.hex", "-pf", "-wc1000"},
       {}},
      {"EEPROM pages: a poll per page of the bytes loaded, a compare per byte",
       {"-dTiny", "-iesix6.hex", "-pe", "-ve", "-wo"},
       {"Prog_EEPROM\teeprom\tbyte\t0x0\t0x3", "Prog_EEPROM\teeprom\tbyte\t0x4\t0x5",
        "Verify_EEPROM\teeprom\tbyte\t0x0\t0x0", "Verify_EEPROM\teeprom\tbyte\t0x1\t0x1",
        "Verify_EEPROM\teeprom\tbyte\t0x2\t0x2", "Verify_EEPROM\teeprom\tbyte\t0x3\t0x3",
        "Verify_EEPROM\teeprom\tbyte\t0x4\t0x4", "Verify_EEPROM\teeprom\tbyte\t0x5\t0x5"}},
      {"EEPROM byte by byte: a poll per byte",
       {"-dBytewise", "-iesix6.hex", "-pe", "-wo"},
       {"Prog_EEPROM\teeprom\tbyte\t0x0\t0x0", "Prog_EEPROM\teeprom\tbyte\t0x1\t0x1",
        "Prog_EEPROM\teeprom\tbyte\t0x2\t0x2", "Prog_EEPROM\teeprom\tbyte\t0x3\t0x3",
        "Prog_EEPROM\teeprom\tbyte\t0x4\t0x4", "Prog_EEPROM\teeprom\tbyte\t0x5\t0x5"}},
      {"erase, signature, three fuse bytes (extended 2, high 1, low 0) and the lock byte",
       {"-dTiny", "-e", "-s", "-f0xFF9141", "-F", "-l3c", "-L", "-wo"},
       {"Chip_Erase\tchip\t-\t-\t-", "Verify_Signature\tsignature\tbyte\t0x0\t0x0",
        "Verify_Signature\tsignature\tbyte\t0x1\t0x1",
        "Verify_Signature\tsignature\tbyte\t0x2\t0x2", "Prog_Fuses\tfuses\tbyte\t0x2\t0x2",
        "Prog_Fuses\tfuses\tbyte\t0x1\t0x1", "Prog_Fuses\tfuses\tbyte\t0x0\t0x0",
        "Verify_Fuses\tfuses\tbyte\t0x2\t0x2", "Verify_Fuses\tfuses\tbyte\t0x1\t0x1",
        "Verify_Fuses\tfuses\tbyte\t0x0\t0x0", "Prog_LockBits\tlock\tbyte\t0x0\t0x0",
        "Verify_LockBits\tlock\tbyte\t0x0\t0x0"}},
      {"two fuse bytes",
       {"-dBytewise", "-f0x9141", "-F"},
       {"Verify_Fuses\tfuses\tbyte\t0x1\t0x1", "Verify_Fuses\tfuses\tbyte\t0x0\t0x0"}},
  };
  for (const auto& c : cases) {
    mem.committed.clear();
    std::vector<const char*> args = c.args;
    args.insert(args.end(), {"-ovout.svf", "-omout.map"});
    ASSERT_EQ(RunWith(args), 0) << c.why << mem.console.str();
    EXPECT_EQ(Entries(), c.entries) << c.why;
  }
}

// Where each statement that compares TDO ends, found from the SVF text alone: statements end in
// ';', long ones go over several lines.
std::vector<std::string> CompareEnds(const std::string& svf) {
  std::vector<std::string> ends;
  bool compares = false;
  size_t number = 0;
  for (const std::string& line : Lines(svf)) {
    ++number;
    if (line.rfind("//", 0) == 0) continue;
    if (line.find("TDO(") != std::string::npos) compares = true;
    if (!line.empty() && line.back() == ';') {
      if (compares) ends.push_back(std::to_string(number));
      compares = false;
    }
  }
  return ends;
}

// 16 KiB of data that differs from word to word: files of many 64 KiB blocks.
std::string FullFlash() {
  std::string hex;
  for (uint16_t a = 0; a < 0x4000; a += 16) {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<uint8_t>(a * 7 + i * 13));
    hex += DataRecord(a, bytes);
  }
  return hex + EndRecord();
}

// Files of many 64 KiB blocks, with statements wrapped over lines (pages of 256 bytes) and one
// per line (serial, comment level 3): the map's line numbers are those of the file.
TEST_F(MapTest, SvfLinesAreWhereTheComparesEnd) {
  mem.files["big.hex"] = FullFlash();
  mem.files["devices.cfg"] =
      std::string(kDevices) + "0x14,1,16384,512,2,1,0x5E9403,4,256,5,20,9,Big\n";
  for (const char* mode : {"-ms", "-mp", "-mn"}) {
    for (const char* level : {"-t0", "-t3"}) {
      ASSERT_EQ(RunWith({"-dBig", mode, "-e", "-s", "-ifbig.hex", "-pf", "-vf", "-wo", level,
                         "-ovout.svf", "-omout.map"}),
                0);
      const std::string svf = mem.committed["out.svf"];
      std::vector<std::string> lines = Lines(mem.committed["out.map"]);
      ASSERT_GE(lines.size(), 2u);
      std::vector<std::string> mapped;
      for (size_t i = 2; i < lines.size(); ++i)
        mapped.push_back(lines[i].substr(0, lines[i].find('\t')));
      EXPECT_EQ(mapped, CompareEnds(svf)) << mode << level;
      EXPECT_GT(svf.size(), size_t{2 * 65536}) << mode << level;
    }
  }
}

// The same run written as XSVF too: the second column is the offset of each XSDRTDO command,
// across blocks, with polls under XREPEAT among them; the XSVF file alone has that column only.
TEST_F(MapTest, XsvfOffsetsAreThoseOfTheCompareCommands) {
  mem.files["big.hex"] = FullFlash();
  auto compareOffsets = [this]() {
    const testing::XsvfListing listing = testing::DecodeXsvf(mem.committed["out.xsvf"]);
    EXPECT_EQ(listing.error, "");
    std::vector<std::string> offsets;
    for (const testing::XsvfCommand& c : listing.commands)
      if (c.name == "XSDRTDO") offsets.push_back(std::to_string(c.offset));
    return offsets;
  };
  for (const char* mode : {"-ms", "-mp", "-mn"}) {
    ASSERT_EQ(RunWith({"-dZELdev20", mode, "-e", "-s", "-ifbig.hex", "-pf", "-vf", "-wo", "-t3",
                       "-ovout.svf", "-oxout.xsvf", "-omout.map"}),
              0)
        << mem.console.str();
    const std::vector<std::string> compares = compareOffsets();
    EXPECT_GT(mem.committed["out.xsvf"].size(), size_t{65536}) << mode;  // more than one block

    std::vector<std::string> lines = Lines(mem.committed["out.map"]);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(
        lines[0],
        "svf_line\txsvf_offset\toperation\tmemory\taddress_unit\tfirst_address\tlast_address");
    std::vector<std::string> svfLines, offsets, rest;
    for (size_t i = 2; i < lines.size(); ++i) {
      const size_t tab = lines[i].find('\t');
      svfLines.push_back(lines[i].substr(0, tab));
      offsets.push_back(lines[i].substr(tab + 1, lines[i].find('\t', tab + 1) - tab - 1));
      rest.push_back(WithoutPositions(lines[i], 2));
    }
    EXPECT_EQ(svfLines, CompareEnds(mem.committed["out.svf"])) << mode;
    EXPECT_EQ(offsets, compares) << mode;

    // Without the SVF file: the XSVF column alone, the same lines after it. The offsets are
    // those of this file, whose header echoes a shorter command line.
    ASSERT_EQ(RunWith({"-dZELdev20", mode, "-e", "-s", "-ifbig.hex", "-pf", "-vf", "-wo", "-t3",
                       "-oxout.xsvf", "-omout.map"}),
              0);
    lines = Lines(mem.committed["out.map"]);
    ASSERT_EQ(lines.size(), rest.size() + 2) << mode;
    EXPECT_EQ(lines[0],
              "xsvf_offset\toperation\tmemory\taddress_unit\tfirst_address\tlast_address");
    const std::vector<std::string> alone = compareOffsets();
    ASSERT_EQ(alone.size(), rest.size()) << mode;
    for (size_t i = 2; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, lines[i].find('\t')), alone[i - 2]) << mode << i;
      EXPECT_EQ(WithoutPositions(lines[i], 1), rest[i - 2]) << mode << i;
    }
  }
}

TEST_F(MapTest, ColumnNamesAndDigests) {
  // Text after the end record is part of the file, so it is part of its digest.
  const std::string flash = kSix + "\n";
  const std::string eeprom = DataRecord(0x0002, {0xAB}) + EndRecord();
  mem.files["f.hex"] = flash;
  mem.files["e.hex"] = eeprom;
  ASSERT_EQ(RunWith({"-dTiny", "-iff.hex", "-pf", "-iee.hex", "-pe", "-ovout.svf", "-omout.map"}),
            0);
  auto digest = [](const std::string& bytes) {
    Sha256 sha;
    sha.Update(bytes);
    return Sha256::Hex(sha.Finish());
  };
  // The images as programmed: whole words, 0xFF where the file has no data.
  const std::string flashImage = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::string eepromImage = "\xFF\xFF\xAB\xFF";
  std::vector<std::string> lines = Lines(mem.committed["out.map"]);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "svf_line\toperation\tmemory\taddress_unit\tfirst_address\tlast_address");
  EXPECT_EQ(lines[1], "# sha256 flash_hex=" + digest(flash) + " flash_image=" + digest(flashImage) +
                          " eeprom_hex=" + digest(eeprom) + " eeprom_image=" + digest(eepromImage));

  ASSERT_EQ(RunWith({"-dTiny", "-e", "-ovout.svf", "-omout.map"}), 0);
  EXPECT_EQ(Lines(mem.committed["out.map"])[1], "# sha256 (no HEX input)");
}

// A stream that cannot seek, as a pipe: it is read once, and its digest is still the whole
// text's, what it held after the end record too.
class OncePipe : public std::istream {
 public:
  explicit OncePipe(const std::string& text) : std::istream(nullptr), buf_(text) { rdbuf(&buf_); }

 private:
  class Buf : public std::stringbuf {
   public:
    explicit Buf(const std::string& text) : std::stringbuf(text, std::ios::in) {}

   protected:
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override {
      return pos_type(off_type(-1));
    }
  };
  Buf buf_;
};

TEST_F(MapTest, DigestOfAnInputReadOnce) {
  std::string text;
  for (uint16_t a = 0; a < 0x100; a += 16) text += DataRecord(a, std::vector<uint8_t>(16, 0x5A));
  text += EndRecord() + std::string(100000, '\n');
  int opens = 0;
  mem.io.openInput = [&](const std::string& path) -> std::unique_ptr<std::istream> {
    if (path == "devices.cfg") return std::make_unique<std::istringstream>(kDevices);
    return std::make_unique<OncePipe>(opens++ == 0 ? text : std::string());
  };
  ASSERT_EQ(RunWith({"-dTiny", "-ifpipe.hex", "-vf", "-ovout.svf", "-omout.map"}), 0)
      << mem.console.str();
  EXPECT_EQ(opens, 1);
  Sha256 sha;
  sha.Update(text);
  EXPECT_EQ(Lines(mem.committed["out.map"])[1].substr(0, 83),
            "# sha256 flash_hex=" + Sha256::Hex(sha.Finish()));
}

// The map changes nothing in the SVF file but the echo of the command line.
TEST_F(MapTest, SvfFileIsTheSameWithAndWithoutTheMap) {
  mem.files["six.hex"] = kSix;
  auto afterHeader = [](const std::string& svf) { return svf.substr(svf.find("TRST")); };
  ASSERT_EQ(RunWith({"-dTiny", "-e", "-s", "-ifsix.hex", "-pf", "-vf", "-t3", "-wo", "-ovout.svf"}),
            0);
  const std::string alone = mem.committed["out.svf"];
  ASSERT_EQ(RunWith({"-dTiny", "-e", "-s", "-ifsix.hex", "-pf", "-vf", "-t3", "-wo", "-ovout.svf",
                     "-omout.map"}),
            0);
  EXPECT_EQ(afterHeader(mem.committed["out.svf"]), afterHeader(alone));
}

// Two outputs of one name would be committed one over the other: the run stops before any file.
TEST_F(MapTest, OutputsUnderOneNameAreRefused) {
  struct Case {
    std::vector<const char*> outputs;
    const char* message;
  };
  const Case cases[] = {
      {{"-ovout.svf", "-omout.svf"}, "The map output file cannot be the SVF output file.\n"},
      {{"-ovout.svf", "-om./out.svf"}, "The map output file cannot be the SVF output file.\n"},
      {{"-ovout.svf", "-omsub/../out.svf"}, "The map output file cannot be the SVF output file.\n"},
      {{"-oxout.xsvf", "-om./out.xsvf"}, "The map output file cannot be the XSVF output file.\n"},
      {{"-ovout.svf", "-oxout.xsvf", "-omout.xsvf"},
       "The map output file cannot be the XSVF output file.\n"},
      {{"-ovout", "-ox./out"}, "The XSVF output file cannot be the SVF output file.\n"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = {"-dTiny", "-e"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    EXPECT_EQ(RunWith(args), 1) << c.outputs.back();
    EXPECT_EQ(mem.console.str(), std::string("\nVUDezo v1.3\n\n") + c.message) << c.outputs.back();
    EXPECT_TRUE(mem.outputs.empty()) << c.outputs.back();
  }
}

TEST_F(MapTest, MapThatCannotBeMadeLeavesNoOutput) {
  mem.files["six.hex"] = kSix;
  mem.unwritable["no/such/folder/out.map"] = true;
  EXPECT_EQ(RunWith({"-dTiny", "-ifsix.hex", "-pf", "-ovout.svf", "-omno/such/folder/out.map"}), 1);
  EXPECT_EQ(mem.console.str(),
            "\nVUDezo v1.3\n\nUnable to create the map output file.\n"
            "no/such/folder/out.map: Permission denied\n");
  EXPECT_TRUE(mem.committed.empty());

  // A map whose writing fails, as on a full disk: neither file appears.
  mem.io.createOutput = [this](const std::string& path) -> std::unique_ptr<OutputFile> {
    if (path == "full.map")
      return std::make_unique<StreamOutput>(std::make_unique<std::ostream>(nullptr));
    return std::make_unique<StreamOutput>(
        std::make_unique<std::ostringstream>(),
        [this, path](std::ostream&) { mem.committed[path] = "committed"; });
  };
  EXPECT_EQ(RunWith({"-dTiny", "-ifsix.hex", "-pf", "-ovout.svf", "-omfull.map"}), 1);
  const std::string console = mem.console.str();
  const std::string message = "\nError writing the map output file.\n";
  ASSERT_GT(console.size(), message.size());
  EXPECT_EQ(testing::Tail(console, message.size()), message);
  EXPECT_TRUE(mem.committed.empty());
}

}  // namespace
}  // namespace vudezo
