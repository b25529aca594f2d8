// The Intel HEX reader and the image loader: what one record must look like, which records take
// a checksum, what each malformed file gets, how segment and linear addresses place the data,
// and how the programmer's image is sized, filled and kept when a load fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "hex/hex_file.h"
#include "hex/hex_record.h"
#include "io/scanner.h"
#include "programmer/programmer.h"
#include "tests/support/hex_text.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"

namespace vudezo {
namespace {

using testing::Counting;
using testing::DataRecord;
using testing::EndRecord;
using testing::HexRecordText;
using testing::LinearRecord;
using testing::MemoryIo;
using testing::SegmentRecord;

constexpr const char kNoErrors[] = "No errors";
constexpr const char kCannotOpen[] = "Unable to open the specified file";
constexpr const char kInvalid[] = "The specified file is not a valid Intel HEX file";
constexpr const char kChecksum[] = "Checksum error in the specified Intel HEX file";
constexpr const char kBuffer[] =
    "Contents of the specified Intel HEX file exceeds available buffer space";
constexpr const char kUnknown[] = "Unknown error";

// ---------------------------------------------------------------------------------------------
// One record. The rows follow the order in which the parser tests a record: the pattern, then
// the length of the remainder, then that every pair is two hexadecimal digits.

struct ParseCase {
  const char* name;
  std::string text;
  int code;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
  return os << c.name;
}

class RecordParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RecordParseTest, GivesItsCode) {
  std::istringstream in(GetParam().text);
  Scanner scan(in);
  HexRecord r;
  EXPECT_EQ(HexRecord::Parse(scan, r), GetParam().code) << GetParam().text;
}

// ":0300000011223397" is a valid data record; the bad rows are near misses of it.
INSTANTIATE_TEST_SUITE_P(
    Rows, RecordParseTest,
    ::testing::Values(
        // The pattern " :%2x%4x%2x%s".
        ParseCase{"EmptyInput", "", hex::kInvalid},
        ParseCase{"OnlyWhiteSpace", " \r\n\t ", hex::kInvalid},
        ParseCase{"NoColon", "0300000011223397", hex::kInvalid},
        ParseCase{"OtherMark", ";0300000011223397", hex::kInvalid},
        ParseCase{"ColonOnly", ":", hex::kInvalid},
        ParseCase{"CountNotHex", ":G300000011223397", hex::kInvalid},
        ParseCase{"AddressNotHex", ":0300G00011223397", hex::kInvalid},
        ParseCase{"TypeNotHex", ":030000X011223397", hex::kInvalid},
        ParseCase{"HeaderWithoutRemainder", ":03000000", hex::kInvalid},
        ParseCase{"HeaderThenLineEnd", ":03000000\n\n", hex::kInvalid},
        // The remainder: exactly 2 x count + 2 characters.
        ParseCase{"RemainderOneDigitShort", ":030000001122339", hex::kInvalid},
        ParseCase{"RemainderOneDigitLong", ":03000000112233970", hex::kInvalid},
        ParseCase{"RemainderOnePairLong", ":0300000011223397AA", hex::kInvalid},
        ParseCase{"BlankAmongDataDigits", ":03000000112 23397", hex::kInvalid},
        ParseCase{"RemainderLongerThanItsRoom", ":FF000000" + std::string(600, '0'), hex::kInvalid},
        ParseCase{"CountTooSmallForItsData", ":0000000011223397", hex::kInvalid},
        // Every pair two hexadecimal digits.
        ParseCase{"DataPairNotHex", ":03000000112G3397", hex::kInvalid},
        ParseCase{"DataPairSigned", ":03000000-1223397", hex::kInvalid},
        ParseCase{"DataPairPrefixed", ":030000000x223397", hex::kInvalid},
        ParseCase{"ChecksumPairNotHex", ":03000000112233Z7", hex::kInvalid},
        ParseCase{"ChecksumPairSigned", ":03000000112233+7", hex::kInvalid},
        // Accepted forms.
        ParseCase{"Valid", ":0300000011223397", hex::kOk},
        ParseCase{"LeadingWhiteSpaceAndCrLf", "\r\n  \t:0300000011223397\r\n", hex::kOk},
        ParseCase{"BlanksBeforeHeaderFields", ": 03 0000 00 11223397", hex::kOk},
        ParseCase{"LongestRecord", ":FF000000" + std::string(512, 'e'), hex::kOk}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(RecordParseTest, DecodesFieldsInEitherCase) {
  for (const char* text : {":0A1F2E00C0FFEEAB0102030405067F", ":0a1f2e00c0ffeeab0102030405067f"}) {
    SCOPED_TRACE(text);
    std::istringstream in(text);
    Scanner scan(in);
    HexRecord r;
    ASSERT_EQ(HexRecord::Parse(scan, r), hex::kOk);
    EXPECT_EQ(r.length, 0x0A);
    EXPECT_EQ(r.address, 0x1F2E);
    EXPECT_EQ(r.type, 0x00);
    const uint8_t bytes[] = {0xC0, 0xFF, 0xEE, 0xAB, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(std::vector<uint8_t>(r.bytes, r.bytes + 10), std::vector<uint8_t>(bytes, bytes + 10));
    EXPECT_EQ(r.checkSum, 0x7F);
  }
}

// The record formatter that zelsim's dumps and the HEX text of these tests come from, against
// lines spelled out by hand: a fault it shared with the reader would pass every round trip.
TEST(HexRecordLineTest, WritesTheLinesSpelledOutByHand) {
  const uint8_t data[] = {0x11, 0x22, 0x33};
  EXPECT_EQ(HexRecordLine(0x00, 0x0000, data, 3), ":0300000011223397\n");
  const uint8_t high[] = {0xFF};
  EXPECT_EQ(HexRecordLine(0x00, 0xFFF0, high, 1), ":01FFF000FF11\n");
  const uint8_t segment[] = {0x10, 0x00};
  EXPECT_EQ(HexRecordLine(0x02, 0, segment, 2), ":020000021000EC\n");
  const uint8_t upper[] = {0x00, 0x01};
  EXPECT_EQ(HexRecordLine(0x04, 0, upper, 2), ":020000040001F9\n");
  EXPECT_EQ(HexRecordLine(0x01, 0, nullptr, 0), ":00000001FF\n");
  EXPECT_EQ(HexRecordText(0x00, 0x0000, {0x11, 0x22, 0x33}, 1), ":0300000011223398\n");
}

// ---------------------------------------------------------------------------------------------
// Which records take a checksum: 00, 01, 02 and 04; 03 and 05 are skipped unchecked.

struct ReadOutcome {
  int code;
  std::string text;
  uint64_t lowest, highest;
};

ReadOutcome ReadText(const std::string& text, uint8_t* buffer = nullptr, uint64_t length = 0) {
  MemoryIo mem;
  mem.files["f.hex"] = text;
  HexFile hexFile(mem.io);
  bool ok = hexFile.Read("f.hex", buffer, length);
  EXPECT_EQ(ok, hexFile.ErrorCode() == hex::kOk);
  ReadOutcome out{hexFile.ErrorCode(), hexFile.Get_Error_Text(), 0, 0};
  hexFile.Get_Address_Range(out.lowest, out.highest);
  return out;
}

struct ChecksumCase {
  const char* name;
  uint8_t type;
  std::vector<uint8_t> bytes;
  int delta;  // added to the correct checksum
  int code;
};

std::ostream& operator<<(std::ostream& os, const ChecksumCase& c) {
  return os << c.name;
}

class RecordChecksumTest : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(RecordChecksumTest, IsTestedOnlyWhereTheTypeTakesOne) {
  const ChecksumCase& c = GetParam();
  std::string record = HexRecordText(c.type, 0x0010, c.bytes, c.delta);
  // An end-of-file record ends the reading itself; every other type is followed by one.
  std::string text = c.type == 0x01 ? record : record + EndRecord();
  EXPECT_EQ(ReadText(text).code, c.code) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordChecksumTest,
    ::testing::Values(
        ChecksumCase{"DataGood", 0x00, {1, 2, 3}, 0, hex::kOk},
        ChecksumCase{"DataBad", 0x00, {1, 2, 3}, 1, hex::kChecksum},
        ChecksumCase{"DataOffByHighBit", 0x00, {1, 2, 3}, 0x80, hex::kChecksum},
        ChecksumCase{"EmptyDataBad", 0x00, {}, 1, hex::kChecksum},
        ChecksumCase{"EndOfFileBad", 0x01, {}, 1, hex::kChecksum},
        ChecksumCase{"SegmentGood", 0x02, {0x10, 0x00}, 0, hex::kOk},
        ChecksumCase{"SegmentBad", 0x02, {0x10, 0x00}, 1, hex::kChecksum},
        ChecksumCase{"LinearGood", 0x04, {0x00, 0x01}, 0, hex::kOk},
        ChecksumCase{"LinearBad", 0x04, {0x00, 0x01}, 1, hex::kChecksum},
        ChecksumCase{"LinearZeroBad", 0x04, {0x00, 0x00}, 1, hex::kChecksum},
        ChecksumCase{"StartSegmentBadIsSkipped", 0x03, {0, 0, 0x12, 0x34}, 1, hex::kOk},
        ChecksumCase{"StartLinearBadIsSkipped", 0x05, {0, 0, 0x12, 0x34}, 1, hex::kOk}),
    [](const ::testing::TestParamInfo<ChecksumCase>& info) {
      return std::string(info.param.name);
    });

// ---------------------------------------------------------------------------------------------
// Whole malformed files, one or more per result code, each with the exact text of its code.

struct FileCase {
  const char* name;
  std::string text;
  uint64_t bufferLength;  // 0: measure only
  int code;
  const char* errorText;
};

std::ostream& operator<<(std::ostream& os, const FileCase& c) {
  return os << c.name;
}

class HexFileResultTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(HexFileResultTest, GivesItsCodeAndText) {
  const FileCase& c = GetParam();
  std::vector<uint8_t> buffer(c.bufferLength, 0xFF);
  ReadOutcome out = ReadText(c.text, c.bufferLength ? buffer.data() : nullptr, c.bufferLength);
  EXPECT_EQ(out.code, c.code);
  EXPECT_EQ(out.text, c.errorText);
}

const std::string kTwoData = DataRecord(0x0000, {1, 2, 3, 4}) + DataRecord(0x0040, {5, 6});

INSTANTIATE_TEST_SUITE_P(
    Rows, HexFileResultTest,
    ::testing::Values(
        FileCase{"Good", kTwoData + EndRecord(), 0, hex::kOk, kNoErrors},
        FileCase{"AnythingAfterTheEndIsNotRead", kTwoData + EndRecord() + "garbage\n:zz\n", 0,
                 hex::kOk, kNoErrors},
        FileCase{"Empty", "", 0, hex::kInvalid, kInvalid},
        FileCase{"PlainText", "hello, world\n", 0, hex::kInvalid, kInvalid},
        FileCase{"BadSecondRecord", DataRecord(0, {1}) + ":01000100GG00\n" + EndRecord(), 0,
                 hex::kInvalid, kInvalid},
        FileCase{"ChecksumInTheMiddle",
                 DataRecord(0, {1}) + HexRecordText(0, 0x10, {2}, 1) + DataRecord(0x20, {3}) +
                     EndRecord(),
                 0, hex::kChecksum, kChecksum},
        // Types 01, 02 and 04 have one byte count each; their sums cover every byte there is.
        FileCase{"LinearOfThreeBytesSummedOverAll", ":03000004000055A4\n" + EndRecord(), 0,
                 hex::kInvalid, kInvalid},
        FileCase{"LinearOfThreeBytesSummedOverTwo", ":03000004000055F9\n" + EndRecord(), 0,
                 hex::kInvalid, kInvalid},
        FileCase{"LinearOfOneByte", HexRecordText(0x04, 0, {0x00}) + EndRecord(), 0, hex::kInvalid,
                 kInvalid},
        FileCase{"SegmentOfThreeBytes", HexRecordText(0x02, 0, {0x10, 0x00, 0x00}) + EndRecord(), 0,
                 hex::kInvalid, kInvalid},
        FileCase{"SegmentOfNoBytes", HexRecordText(0x02, 0, {}) + EndRecord(), 0, hex::kInvalid,
                 kInvalid},
        FileCase{"EndRecordWithData", DataRecord(0, {1}) + HexRecordText(0x01, 0, {0x00}), 0,
                 hex::kInvalid, kInvalid},
        FileCase{"EndRecordWithDataWrongSum",
                 DataRecord(0, {1}) + HexRecordText(0x01, 0, {0x00, 0x01}, 1), 0, hex::kInvalid,
                 kInvalid},
        FileCase{"BufferTooSmall", kTwoData + EndRecord(), 0x41, hex::kBufferExceeded, kBuffer},
        FileCase{"BufferJustLargeEnough", kTwoData + EndRecord(), 0x42, hex::kOk, kNoErrors},
        FileCase{"NoEndRecord", kTwoData, 0, hex::kNoEndRecord, kUnknown},
        FileCase{"NoEndRecordTrailingBlankLines", kTwoData + "\n\n  \n", 0, hex::kNoEndRecord,
                 kUnknown},
        FileCase{"NoLineEndAfterTheLastRecord", DataRecord(0, {1}) + ":00000001FF", 0, hex::kOk,
                 kNoErrors}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(HexFileResultTest, MissingFileCannotBeOpened) {
  MemoryIo mem;
  HexFile hexFile(mem.io);
  EXPECT_FALSE(hexFile.Read("missing.hex", nullptr, 0));
  EXPECT_EQ(hexFile.ErrorCode(), hex::kCannotOpen);
  EXPECT_STREQ(hexFile.Get_Error_Text(), kCannotOpen);
}

// Real files: a directory opens on this platform, so the reader must refuse it, not read it.
TEST(HexFileResultTest, RealDirectoryAndMissingFileCannotBeOpened) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "vudezo-hex-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  std::ostringstream console;
  Io io = Io::Standard(console);
  for (const fs::path& p : {dir, dir / "missing.hex"}) {
    SCOPED_TRACE(p.string());
    HexFile hexFile(io);
    EXPECT_FALSE(hexFile.Read(p.string(), nullptr, 0));
    EXPECT_EQ(hexFile.ErrorCode(), hex::kCannotOpen);
    EXPECT_STREQ(hexFile.Get_Error_Text(), kCannotOpen);
  }
  EXPECT_EQ(console.str(), "");
  fs::remove_all(dir);
}

// A buffer that is too small keeps the bytes before the first one that does not fit, and
// nothing is written past its end.
TEST(HexFileResultTest, TooSmallBufferIsFilledUpToItsEndAndNoFurther) {
  std::vector<uint8_t> memory(16, 0xAA);  // 8 bytes of buffer, 8 of guard
  ReadOutcome out =
      ReadText(DataRecord(0x0004, {1, 2, 3, 4, 5, 6}) + EndRecord(), memory.data(), 8);
  EXPECT_EQ(out.code, hex::kBufferExceeded);
  std::vector<uint8_t> want = {0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3, 4};
  want.resize(16, 0xAA);
  EXPECT_EQ(memory, want);
}

// ---------------------------------------------------------------------------------------------
// Where the data land: segment (02) and linear (04) base addresses, the later one winning.

struct PlaceCase {
  const char* name;
  std::string text;
  uint64_t lowest, highest;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // address, value
};

std::ostream& operator<<(std::ostream& os, const PlaceCase& c) {
  return os << c.name;
}

std::string Lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

class HexAddressTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(HexAddressTest, PlacesTheDataBytes) {
  const PlaceCase& c = GetParam();
  ReadOutcome measured = ReadText(c.text);
  ASSERT_EQ(measured.code, hex::kOk) << measured.text;
  EXPECT_EQ(measured.lowest, c.lowest);
  EXPECT_EQ(measured.highest, c.highest);

  std::vector<uint8_t> buffer(c.highest + 1, 0x5A);
  ReadOutcome filled = ReadText(c.text, buffer.data(), buffer.size());
  ASSERT_EQ(filled.code, hex::kOk) << filled.text;
  std::vector<uint8_t> want(buffer.size(), 0x5A);
  for (auto [address, value] : c.bytes) want[address] = value;
  EXPECT_EQ(buffer, want);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HexAddressTest,
    ::testing::Values(
        PlaceCase{"Offsets",
                  DataRecord(0x0102, {7, 8}) + EndRecord(),
                  0x102,
                  0x103,
                  {{0x102, 7}, {0x103, 8}}},
        PlaceCase{"Segment",
                  SegmentRecord(0x1000) + DataRecord(0x0010, {1, 2}) + EndRecord(),
                  0x10010,
                  0x10011,
                  {{0x10010, 1}, {0x10011, 2}}},
        PlaceCase{"LaterSegmentReplacesEarlier",
                  SegmentRecord(0x1000) + DataRecord(0x0001, {1}) + SegmentRecord(0x0123) +
                      DataRecord(0x0004, {2}) + EndRecord(),
                  0x1234,
                  0x10001,
                  {{0x10001, 1}, {0x1234, 2}}},
        PlaceCase{"Linear",
                  LinearRecord(0x0001) + DataRecord(0xFFFE, {1, 2}) + EndRecord(),
                  0x1FFFE,
                  0x1FFFF,
                  {{0x1FFFE, 1}, {0x1FFFF, 2}}},
        PlaceCase{"LinearZeroChangesNothing",
                  LinearRecord(0x0000) + DataRecord(0x0020, {9}) + EndRecord(),
                  0x20,
                  0x20,
                  {{0x20, 9}}},
        PlaceCase{
            "LinearAfterSegmentWins",
            SegmentRecord(0x1000) + LinearRecord(0x0002) + DataRecord(0x0003, {4}) + EndRecord(),
            0x20003,
            0x20003,
            {{0x20003, 4}}},
        PlaceCase{
            "SegmentAfterLinearWins",
            LinearRecord(0x0002) + SegmentRecord(0x0100) + DataRecord(0x0003, {4}) + EndRecord(),
            0x1003,
            0x1003,
            {{0x1003, 4}}},
        PlaceCase{
            "LinearZeroAfterSegmentWins",
            SegmentRecord(0x1000) + LinearRecord(0x0000) + DataRecord(0x0003, {4}) + EndRecord(),
            0x3,
            0x3,
            {{0x3, 4}}},
        PlaceCase{"StartAddressRecordsHaveNoEffect",
                  HexRecordText(0x03, 0, {0x12, 0x34, 0x56, 0x78}) +
                      HexRecordText(0x05, 0, {0x00, 0x01, 0x00, 0x00}) + DataRecord(0x0005, {3}) +
                      EndRecord(),
                  0x5,
                  0x5,
                  {{0x5, 3}}},
        PlaceCase{
            "EmptyDataRecordChangesNothing",
            DataRecord(0x0008, {1}) + DataRecord(0x4000, {}) + DataRecord(0x0000, {}) + EndRecord(),
            0x8,
            0x8,
            {{0x8, 1}}},
        PlaceCase{"LowerCaseDigits",
                  Lower(LinearRecord(0x0002) + DataRecord(0xABCD, {0xFE, 0xED}) + EndRecord()),
                  0x2ABCD,
                  0x2ABCE,
                  {{0x2ABCD, 0xFE}, {0x2ABCE, 0xED}}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

TEST(HexAddressTest, FileWithoutDataHasAnEmptyRange) {
  ReadOutcome out = ReadText(SegmentRecord(0x1000) + EndRecord());
  EXPECT_EQ(out.code, hex::kOk);
  EXPECT_EQ(out.lowest, 0xFFFFFFFFu);
  EXPECT_EQ(out.highest, 0u);
}

// The base address belongs to one Read: a second file on the same reader starts from 0.
TEST(HexAddressTest, EveryReadStartsFromBaseZero) {
  MemoryIo mem;
  mem.files["a.hex"] = LinearRecord(0x0003) + DataRecord(0, {1}) + LinearRecord(0x0005);
  mem.files["b.hex"] = DataRecord(0x0010, {2}) + EndRecord();
  HexFile hexFile(mem.io);
  EXPECT_FALSE(hexFile.Read("a.hex", nullptr, 0));
  ASSERT_TRUE(hexFile.Read("b.hex", nullptr, 0));
  uint64_t lowest = 0, highest = 0;
  hexFile.Get_Address_Range(lowest, highest);
  EXPECT_EQ(lowest, 0x10u);
  EXPECT_EQ(highest, 0x10u);
}

// The reader takes the file in chunks and decodes a record straight from them when the whole
// record stands there: records of every length, ahead of them runs of white space that move
// them across every offset of a chunk, in both of the forms the reader decodes (without blanks
// inside, and with them), and a last record without a line end.
TEST(HexAddressTest, RecordsAcrossReadChunksAreWhole) {
  for (bool blanks : {false, true}) {
    SCOPED_TRACE(blanks ? "blanks inside records" : "records without blanks");
    std::string text;
    std::vector<uint8_t> want;
    uint16_t address = 0;
    for (unsigned i = 0; want.size() < 60000; ++i) {
      std::vector<uint8_t> bytes((i * 37) % 256);
      for (auto& b : bytes) b = static_cast<uint8_t>(address + (&b - bytes.data()) * 7 + i);
      text += std::string((i * 53) % 611, i % 2 == 0 ? ' ' : '\n');
      std::string record = DataRecord(address, bytes);
      if (blanks) record.insert(3, " ");
      text += record;
      want.insert(want.end(), bytes.begin(), bytes.end());
      address = static_cast<uint16_t>(address + bytes.size());
    }
    text += ":00000001FF";
    std::vector<uint8_t> buffer(want.size(), 0x5A);
    ReadOutcome filled = ReadText(text, buffer.data(), buffer.size());
    ASSERT_EQ(filled.code, hex::kOk) << filled.text;
    EXPECT_EQ(filled.highest + 1, want.size());
    EXPECT_EQ(buffer, want);
  }
}

// ---------------------------------------------------------------------------------------------
// The image: length (highest | 1) + 1, filled with 0xFF, replaced whole by each load and kept
// by a load that fails.

constexpr uint64_t kRoom = uint64_t{1} << 21;

struct LoadCase {
  const char* name;
  std::string text;
  uint32_t length;
  std::vector<std::pair<uint32_t, uint8_t>> bytes;
};

std::ostream& operator<<(std::ostream& os, const LoadCase& c) {
  return os << c.name;
}

class LoadImageTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadImageTest, SizesAndFillsTheImage) {
  const LoadCase& c = GetParam();
  MemoryIo mem;
  mem.files["f.hex"] = c.text;
  Programmer jtag(mem.io);
  ASSERT_EQ(jtag.Load_Hex_Image("f.hex", kRoom), LoadResult::kLoaded) << mem.console.str();
  EXPECT_EQ(mem.console.str(), "\nReading HEX input file.. OK");
  EXPECT_EQ(jtag.ImageLength(), c.length);
  std::vector<uint8_t> want(c.length, 0xFF);
  for (auto [address, value] : c.bytes) want[address] = value;
  EXPECT_EQ(jtag.Image(), want);
}

std::vector<std::pair<uint32_t, uint8_t>> Placed(uint32_t address, const std::vector<uint8_t>& v) {
  std::vector<std::pair<uint32_t, uint8_t>> out;
  for (size_t i = 0; i < v.size(); ++i) out.emplace_back(address + i, v[i]);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LoadImageTest,
    ::testing::Values(
        LoadCase{"OnlyEndRecord", EndRecord(), 2, {}},
        LoadCase{"Data10To1F", DataRecord(0x10, Counting(16, 0x00)) + EndRecord(), 32,
                 Placed(0x10, Counting(16, 0x00))},
        LoadCase{"HighestFE", DataRecord(0xFE, {0x00}) + EndRecord(), 256, {{0xFE, 0x00}}},
        LoadCase{"HighestFF", DataRecord(0xFF, {0x00}) + EndRecord(), 256, {{0xFF, 0x00}}},
        LoadCase{"Highest100", DataRecord(0x100, {0x00}) + EndRecord(), 258, {{0x100, 0x00}}},
        LoadCase{"ByteAtZero", DataRecord(0, {0x42}) + EndRecord(), 2, {{0, 0x42}}},
        LoadCase{
            "GapsKeepTheFill",
            DataRecord(0x40, {1, 2}) + DataRecord(0x04, {3}) + DataRecord(0x21, {4}) + EndRecord(),
            66,
            {{0x40, 1}, {0x41, 2}, {0x04, 3}, {0x21, 4}}},
        LoadCase{"LaterRecordOverwritesEarlier",
                 DataRecord(0x00, {1, 2, 3}) + DataRecord(0x01, {9}) + EndRecord(),
                 4,
                 {{0, 1}, {1, 9}, {2, 3}}},
        LoadCase{"AboveSixtyFourKiB",
                 DataRecord(0x0000, {0x11}) + LinearRecord(0x0001) + DataRecord(0x0002, {0x22}) +
                     EndRecord(),
                 0x10004,
                 {{0x0, 0x11}, {0x10002, 0x22}}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(LoadImageTest, LaterLoadReplacesTheWholeImage) {
  MemoryIo mem;
  mem.files["big.hex"] = DataRecord(0x00, Counting(64, 0x80)) + EndRecord();
  mem.files["small.hex"] = DataRecord(0x02, {0x01}) + EndRecord();
  Programmer jtag(mem.io);
  ASSERT_EQ(jtag.Load_Hex_Image("big.hex", kRoom), LoadResult::kLoaded);
  ASSERT_EQ(jtag.Load_Hex_Image("small.hex", kRoom), LoadResult::kLoaded);
  EXPECT_EQ(jtag.Image(), (std::vector<uint8_t>{0xFF, 0xFF, 0x01, 0xFF}));
  EXPECT_EQ(jtag.ImageLength(), 4u);
}

struct FailCase {
  const char* name;
  const char* file;  // absent from the files: cannot be opened
  std::string text;
  const char* errorText;
};

std::ostream& operator<<(std::ostream& os, const FailCase& c) {
  return os << c.name;
}

class FailedLoadTest : public ::testing::TestWithParam<FailCase> {};

// The data before the failing record must not reach the image either: the first pass decides.
TEST_P(FailedLoadTest, PrintsTheTextAndKeepsTheEarlierImage) {
  const FailCase& c = GetParam();
  MemoryIo mem;
  mem.files["good.hex"] = DataRecord(0x00, {0x10, 0x20, 0x30}) + EndRecord();
  if (c.file == std::string("bad.hex")) mem.files["bad.hex"] = c.text;
  Programmer jtag(mem.io);
  ASSERT_EQ(jtag.Load_Hex_Image("good.hex", kRoom), LoadResult::kLoaded);
  const std::vector<uint8_t> before = jtag.Image();
  mem.console.str("");

  EXPECT_EQ(jtag.Load_Hex_Image(c.file, kRoom), LoadResult::kFailed);
  EXPECT_EQ(mem.console.str(), std::string("\nReading HEX input file.. ") + c.errorText);
  EXPECT_EQ(jtag.Image(), before);
  EXPECT_EQ(jtag.ImageLength(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedLoadTest,
    ::testing::Values(FailCase{"CannotOpen", "missing.hex", "", kCannotOpen},
                      FailCase{"Invalid", "bad.hex",
                               DataRecord(0x00, {1, 2}) + ":0100000001\n" + EndRecord(), kInvalid},
                      FailCase{"Checksum", "bad.hex",
                               DataRecord(0x00, {1, 2}) + HexRecordText(0, 2, {3}, 1) + EndRecord(),
                               kChecksum},
                      FailCase{"NoEndRecord", "bad.hex", DataRecord(0x00, {1, 2}), kUnknown}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

TEST(FailedLoadTest, FirstLoadThatFailsLeavesNoImage) {
  MemoryIo mem;
  Programmer jtag(mem.io);
  EXPECT_EQ(jtag.Load_Hex_Image("missing.hex", kRoom), LoadResult::kFailed);
  EXPECT_EQ(mem.console.str(), std::string("\nReading HEX input file.. ") + kCannotOpen);
  EXPECT_EQ(jtag.ImageLength(), 0u);
  EXPECT_TRUE(jtag.Image().empty());
}

// A file that grows or breaks between the two passes (a build still writing it) fails the load
// with the second pass's text, instead of leaving an image that holds part of either file.
TEST(FailedLoadTest, FileThatChangesBetweenThePassesFailsTheLoad) {
  MemoryIo mem;
  mem.files["good.hex"] = DataRecord(0x00, {0x10}) + EndRecord();
  Programmer jtag(mem.io);
  ASSERT_EQ(jtag.Load_Hex_Image("good.hex", kRoom), LoadResult::kLoaded);
  const std::vector<uint8_t> before = jtag.Image();
  struct Row {
    const char* name;
    std::string later;
    const char* errorText;
  };
  for (const Row& row : {Row{"Grown", DataRecord(0x00, {1, 2, 3, 4, 5}) + EndRecord(), kBuffer},
                         Row{"CutShort", DataRecord(0x00, {1, 2}), kUnknown}}) {
    SCOPED_TRACE(row.name);
    mem.files["growing.hex"] = DataRecord(0x00, {1, 2}) + EndRecord();
    auto open = mem.io.openInput;
    mem.io.openInput = [&, open](const std::string& path) {
      auto in = open(path);
      mem.files["growing.hex"] = row.later;
      return in;
    };
    mem.console.str("");
    EXPECT_EQ(jtag.Load_Hex_Image("growing.hex", kRoom), LoadResult::kFailed);
    EXPECT_EQ(mem.console.str(), std::string("\nReading HEX input file.. OK") + row.errorText);
    EXPECT_EQ(jtag.Image(), before);
    mem.io.openInput = open;
  }
}

// A stream over a text that, like a pipe, hands its characters out once, a few at a time, and
// cannot seek.
class OnceOnlyBuffer : public std::streambuf {
 public:
  explicit OnceOnlyBuffer(std::string text) : text_(std::move(text)) {}

 protected:
  int_type underflow() override {
    if (at_ >= text_.size()) return traits_type::eof();
    const size_t n = std::min<size_t>(1000, text_.size() - at_);
    setg(&text_[at_], &text_[at_], &text_[at_] + n);
    at_ += n;
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

class OnceOnlyStream : public std::istream {
 public:
  explicit OnceOnlyStream(std::string text) : std::istream(nullptr), buf_(std::move(text)) {
    rdbuf(&buf_);
  }

 private:
  OnceOnlyBuffer buf_;
};

// An input that cannot be read twice (a pipe, a FIFO) is opened once, and the image is the one
// that the same text gives from a file. The text is longer than the chunks it is copied in.
TEST(LoadImageTest, InputReadableOnlyOnceIsOpenedOnceAndGivesTheFilesImage) {
  std::string text = LinearRecord(0x0000);
  for (uint32_t a = 0; a < 0x8000; a += 16) {
    text += DataRecord(static_cast<uint16_t>(a),
                       std::vector<uint8_t>(16, static_cast<uint8_t>(a >> 4)));
  }
  text += EndRecord();
  ASSERT_GT(text.size(), size_t{64 * 1024});
  MemoryIo mem;
  mem.files["file.hex"] = text;
  Programmer fromFile(mem.io);
  ASSERT_EQ(fromFile.Load_Hex_Image("file.hex", kRoom), LoadResult::kLoaded);

  int opens = 0;
  mem.io.openInput = [&](const std::string&) -> std::unique_ptr<std::istream> {
    // A second opening finds the writer gone: nothing more to read.
    return std::make_unique<OnceOnlyStream>(opens++ == 0 ? text : std::string());
  };
  mem.console.str("");
  Programmer fromPipe(mem.io);
  EXPECT_EQ(fromPipe.Load_Hex_Image("pipe.hex", kRoom), LoadResult::kLoaded);
  EXPECT_EQ(mem.console.str(), "\nReading HEX input file.. OK");
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(fromPipe.Image(), fromFile.Image());
}

// The room is the memory the image must fit: an image of exactly that length loads, one word
// more is refused after "OK" (the caller names the memory) and the earlier image stays.
TEST(FailedLoadTest, ImageLongerThanTheRoomIsRefusedAndTheEarlierImageStays) {
  MemoryIo mem;
  mem.files["good.hex"] = DataRecord(0x00, {0x10}) + EndRecord();
  mem.files["fits.hex"] = DataRecord(0xFF, {0x01}) + EndRecord();
  mem.files["over.hex"] = DataRecord(0x100, {0x01}) + EndRecord();
  Programmer jtag(mem.io);
  ASSERT_EQ(jtag.Load_Hex_Image("good.hex", 256), LoadResult::kLoaded);
  mem.console.str("");
  EXPECT_EQ(jtag.Load_Hex_Image("over.hex", 256), LoadResult::kTooLarge);
  EXPECT_EQ(mem.console.str(), "\nReading HEX input file.. OK");
  EXPECT_EQ(jtag.Image(), (std::vector<uint8_t>{0x10, 0xFF}));
  EXPECT_EQ(jtag.Load_Hex_Image("fits.hex", 256), LoadResult::kLoaded);
  EXPECT_EQ(jtag.ImageLength(), 256u);
}

}  // namespace
}  // namespace vudezo
