// Unit fields: the codings against known values and at the limits of their widths, the list
// file, every refusal of a batch, the units' names, the ledger, and a batch that is written all
// or not at all.
#include "unit/unit_field.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <vector>

#include "driver/run.h"
#include "io/messages.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace vudezo {
namespace {

using testing::MemoryIo;
using Bytes = std::vector<uint8_t>;

// The bytes are the characters alone, with no terminating NUL, so their count equals the width of
// a dec or hex field: "001000" gives the 6 bytes of a field of width 6.
Bytes Ascii(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The width counts bytes, so what fits depends on the coding: bcd packs two decimal digits into a
// byte, dec and hex spend a byte on one character. 1000 is 0x3E8, hence E8 03 00 00 in bin with
// the low byte first. In bcd its eight digits 00001000 pair up as 00 00 10 00 with the high byte
// first, and turn round by whole bytes, not by digits, to 00 10 00 00.
TEST(UnitCodingTest, KnownValuesOfEachCoding) {
  struct Case {
    UnitValue value;
    int width;
    UnitCoding coding;
    // True puts the most significant byte first, as -ub does. The dec and hex cases leave it
    // false, as their characters stand in reading order and a run refuses -ub with them.
    bool msbFirst;
    Bytes bytes;
  };
  const Case cases[] = {
      {1000, 4, UnitCoding::kBin, false, {0xE8, 0x03, 0x00, 0x00}},
      {1000, 4, UnitCoding::kBin, true, {0x00, 0x00, 0x03, 0xE8}},
      {1000, 4, UnitCoding::kBcd, false, {0x00, 0x10, 0x00, 0x00}},
      {1000, 4, UnitCoding::kBcd, true, {0x00, 0x00, 0x10, 0x00}},
      {1000, 6, UnitCoding::kDec, false, Ascii("001000")},
      {1000, 4, UnitCoding::kHex, false, Ascii("03E8")},
      {123456, 3, UnitCoding::kBcd, false, {0x56, 0x34, 0x12}},
      {0, 2, UnitCoding::kDec, false, Ascii("00")},
      {0xABCDEF, 6, UnitCoding::kHex, false, Ascii("ABCDEF")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeUnitValue(c.value, c.width, c.coding, c.msbFirst), c.bytes)
        << UnitValueText(c.value) << " in " << CodingName(c.coding) << " width " << c.width
        << (c.msbFirst ? " -ub" : "");
  }
}

// Each limit is checked from both sides: the largest value must be held and encode to a field full
// of the coding's highest digit, and the value after it must be refused. A field of 16 bytes in
// bin takes the whole 128-bit range, while the same width in hex stops at 16 digits, which is 2^64
// - 1.
TEST(UnitCodingTest, TheLargestValueOfEachWidthFitsAndOneMoreDoesNot) {
  struct Case {
    int width;
    UnitCoding coding;
    // The limit is kept as decimal text because C++ has no integer literal wide enough for 2^128 -
    // 1. Comparing texts also tests UnitValueText on values beyond 64 bits.
    const char* max;
    Bytes maxBytes;
  };
  const Case cases[] = {
      {1, UnitCoding::kBin, "255", {0xFF}},
      {2, UnitCoding::kBin, "65535", {0xFF, 0xFF}},
      {16, UnitCoding::kBin, "340282366920938463463374607431768211455", Bytes(16, 0xFF)},
      {1, UnitCoding::kBcd, "99", {0x99}},
      {16, UnitCoding::kBcd, "99999999999999999999999999999999", Bytes(16, 0x99)},
      {1, UnitCoding::kDec, "9", Ascii("9")},
      {16, UnitCoding::kDec, "9999999999999999", Ascii("9999999999999999")},
      {1, UnitCoding::kHex, "15", Ascii("F")},
      {16, UnitCoding::kHex, "18446744073709551615", Ascii("FFFFFFFFFFFFFFFF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CodingName(c.coding)) + " width " + std::to_string(c.width));
    const UnitValue max = CodingMax(c.width, c.coding);
    EXPECT_EQ(UnitValueText(max), c.max);
    EXPECT_TRUE(CodingHolds(max, c.width, c.coding));
    EXPECT_EQ(EncodeUnitValue(max, c.width, c.coding, false), c.maxBytes);
    // For bin at width 16 the limit is the largest UnitValue itself. Adding 1 would wrap to 0,
    // which the field does hold, so the check for one more must be left out there.
    if (max != ~UnitValue{0}) {
      EXPECT_FALSE(CodingHolds(max + 1, c.width, c.coding));
    }
  }
}

// Separators may be colons, dashes, a mixture or none, digits may be of either case, and blanks
// around an entry or a carriage return before the newline are dropped. The four entries differ in
// their last byte alone, 5E to 61, so an entry lost, doubled or out of order shows up.
TEST(UnitListTest, TakesEveryFormOfALineAndSkipsBlankAndCommentLines) {
  std::istringstream in(
      "# MAC addresses\n"
      "00:1A:2b:3C:4d:5E\n"
      "\n"
      "   \t\n"
      "00-1a-2b-3c-4d-5f\r\n"
      "  001A2B3C4D60  \n"
      "00:1A-2B:3C-4D:61\n"
      "# end\n");
  std::vector<UnitListEntry> entries;
  std::string message;
  ASSERT_TRUE(ReadUnitList(in, "macs.txt", 6, entries, message)) << message;
  ASSERT_EQ(entries.size(), 4u);
  const uint32_t lines[] = {2, 5, 6, 7};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i].line, lines[i]);
    EXPECT_EQ(entries[i].bytes,
              (Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, static_cast<uint8_t>(0x5E + i)}));
  }
}

// A separator must stand between two bytes: one at the start, one at the end, two in a row, or a
// space within the digits makes the line bad. Duplicates are found by value and not by spelling,
// so aa00 and AA:00 are the same entry, and the message shows it in capitals without separators.
TEST(UnitListTest, RefusesABadLineByNumberAndADuplicateByBothLines) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"0011\n001122\n",
       "\nLine 2 of the unit list file l.txt does not hold 2 bytes as hex digits: "
       "\"001122\".\n"},
      {"# x\n\n001\n",
       "\nLine 3 of the unit list file l.txt does not hold 2 bytes as hex digits: "
       "\"001\".\n"},
      {"00g1\n",
       "\nLine 1 of the unit list file l.txt does not hold 2 bytes as hex digits: "
       "\"00g1\".\n"},
      {"00:11:\n",
       "\nLine 1 of the unit list file l.txt does not hold 2 bytes as hex digits: "
       "\"00:11:\".\n"},
      {":0011\n",
       "\nLine 1 of the unit list file l.txt does not hold 2 bytes as hex digits: "
       "\":0011\".\n"},
      {"00::11\n",
       "\nLine 1 of the unit list file l.txt does not hold 2 bytes as hex digits: "
       "\"00::11\".\n"},
      {"0 011\n",
       "\nLine 1 of the unit list file l.txt does not hold 2 bytes as hex digits: "
       "\"0 011\".\n"},
      {"aa00\n0011\nAA:00\n",
       "\nLines 1 and 3 of the unit list file l.txt hold the same value "
       "AA00.\n"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::vector<UnitListEntry> entries;
    std::string message;
    // The width of 2 bytes given here is what makes "001122" too long and "001" too short; the
    // list itself does not state a width.
    EXPECT_FALSE(ReadUnitList(in, "l.txt", 2, entries, message)) << c.text;
    EXPECT_EQ(message, c.message);
  }
}

// The digits argument is a least width filled with zeros: 7 becomes 007 at 3 digits and stays 7 at
// 1. A placeholder may occur more than once, and text that is not exactly {n} or {serial}, such as
// {x} or an unclosed {n, passes through unchanged.
TEST(UnitNameTest, NumberIsPaddedToTheDigitsOfTheCountAndSerialIsTheUnitsText) {
  Unit unit;
  unit.number = 7;
  unit.serial = "001A2B";
  EXPECT_EQ(UnitOutputName("u{n}.svf", unit, 3), "u007.svf");
  EXPECT_EQ(UnitOutputName("{serial}/{n}-{serial}.svf", unit, 1), "001A2B/7-001A2B.svf");
  EXPECT_EQ(UnitOutputName("{x}{n", unit, 2), "{x}{n");
  // Placeholders are told apart by case, so {N} and {Serial} are plain text. A batch of several
  // units named that way is refused, since its units would share one name.
  EXPECT_TRUE(HoldsUnitPlaceholder("a{serial}"));
  EXPECT_FALSE(HoldsUnitPlaceholder("a{N}{Serial}"));
}

// The result is an offset into the image, not into the field: for the 4 bytes from 1 the first
// byte other than 0xFF is 0x12 at offset 2. A result of -1 means that the field covers erased
// bytes alone.
TEST(UnitFieldTest, FieldOverDataNamesTheFirstByteThatIsNotErased) {
  const Bytes image = {0xFF, 0xFF, 0x12, 0xFF, 0x34, 0xFF};
  EXPECT_EQ(FieldOverData(image, 0, 2), -1);
  EXPECT_EQ(FieldOverData(image, 1, 4), 2);
  EXPECT_EQ(FieldOverData(image, 5, 8), -1) << "past the image's end is erased";
  Bytes grown = image;
  // The image has 6 bytes and the field covers offsets 7 and 8, so the image must grow. The gap at
  // offset 6 is filled with 0xFF, the erased value, and so is offset 9, which leaves an even
  // length of 10 bytes.
  PatchField(grown, 7, {0xA1, 0xA2});
  EXPECT_EQ(grown, (Bytes{0xFF, 0xFF, 0x12, 0xFF, 0x34, 0xFF, 0xFF, 0xA1, 0xA2, 0xFF}));
}

// A device with an EEPROM of pages, one without any, both with a flash of 64 bytes.
constexpr const char kDevices[] =
    "H\n0x04,0x00,64,32,2,0,0xA1B2C3,4,8,5,20,9,Dev\n"
    "0x04,0x00,64,0,2,0,0xA1B2C3,0,8,5,20,9,NoEeprom\n";

// The device list is put in place here for each run, replacing any devices.cfg the test has set.
// The test keeps `mem`, so it can add input files before the call and look at the committed
// outputs after it.
testing::ToolRun RunUnits(MemoryIo& mem, std::vector<const char*> args) {
  mem.files["devices.cfg"] = kDevices;
  return testing::RunInMemory(mem, args);
}

// Repeats a text of several characters, which the count constructor of std::string cannot do; the
// quoted NUL bytes need it, as each shows as the four characters \x00. A count of zero or less
// gives an empty text.
std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A flash image with data at 0x00 to 0x0F.
constexpr const char kImage[] = ":1000000000112233445566778899AABBCCDDEEFFF8\n:00000001FF\n";

// Name clashes are judged on the finished names of the whole batch, not on the patterns. With a
// start of 2, unit 11 has the value 12 and writes s12.x, which unit 1 also reaches through
// s1{serial}.x. With ten units {n} has two digits, so A{n} and A{serial} part for units 1 to 9
// (A01, A1) and meet at unit 10. Paths that differ in spelling, such as d1/../u.svf and
// d2/../u.svf, are compared by the place they lead to.
TEST(UnitRunTest, EveryRefusalIsAMessageWithStatusOneAndNoFile) {
  struct Case {
    std::vector<const char*> args;
    // The end of the expected console text, not all of it. It is a std::string because some cases
    // build theirs from repeated characters.
    std::string message;
  };
  // A counter is judged by its last value, start + (units - 1) * step: 250 + 6 is 256 and exceeds
  // 255, 90 + 2 * 5 is 100 and exceeds 99. The 16-byte case steps past 128 bits, where a wrapped
  // sum would be 1 and seem to fit. The field's end needs the same care: 4 bytes at 0x1D end at 33
  // of 32, and 4 bytes at 0xFFFFFFFF would end at 3 in 32-bit arithmetic.
  const Case cases[] = {
      // Each option names its value and what it takes; the value is quoted as a list line is.
      {{"-ux"},
       "-ux: there is no such unit option; they are -uf, -ue, -uw, -ub, -uc, -us, -ui, -un, "
       "-ul and -uk\n"},
      {{"-u"},
       "-u: there is no such unit option; they are -uf, -ue, -uw, -ub, -uc, -us, -ui, -un, "
       "-ul and -uk\n"},
      {{"-ue"},
       "-ue with no value: the field's byte address is a hex number of at most 32 bits, 0x "
       "optional\n"},
      {{"-uf0x"},
       "-uf 0x: the field's byte address is a hex number of at most 32 bits, 0x optional\n"},
      {{"-uf12g"},
       "-uf 12g: the field's byte address is a hex number of at most 32 bits, 0x optional\n"},
      {{"-uf0x100000000"},
       "-uf 0x100000000: the field's byte address is a hex number of at most 32 bits, 0x "
       "optional\n"},
      {{"-uw0"}, "-uw 0: the field's width is 1 to 16 bytes\n"},
      {{"-uw17"}, "-uw 17: the field's width is 1 to 16 bytes\n"},
      {{"-uw20"}, "-uw 20: the field's width is 1 to 16 bytes\n"},
      {{"-uw4x"}, "-uw 4x: the field's width is 1 to 16 bytes\n"},
      {{"-uw"}, "-uw with no value: the field's width is 1 to 16 bytes\n"},
      {{"-ucbinary"}, "-uc binary: the coding is bin, bcd, dec, hex or rand\n"},
      {{"-ucBIN"}, "-uc BIN: the coding is bin, bcd, dec, hex or rand\n"},
      {{"-us"},
       "-us with no value: the first unit's value is a whole number of at most 128 bits, "
       "decimal or hex after 0x\n"},
      {{"-us12a"},
       "-us 12a: the first unit's value is a whole number of at most 128 bits, decimal or hex "
       "after 0x\n"},
      {{"-us-1"},
       "-us -1: the first unit's value is a whole number of at most 128 bits, decimal or hex "
       "after 0x\n"},
      {{"-us340282366920938463463374607431768211456"},
       "-us 340282366920938463463374607431768211456: the first unit's value is a whole number "
       "of at most 128 bits, decimal or hex after 0x\n"},
      {{"-ui0"},
       "-ui 0: the step is a whole number from 1 to 2^128 - 1, decimal or hex after 0x\n"},
      {{"-un0"}, "-un 0: the number of units is 1 to 4294967295, decimal or hex after 0x\n"},
      {{"-un4294967296"},
       "-un 4294967296: the number of units is 1 to 4294967295, decimal or hex after 0x\n"},
      {{"-ul"}, "-ul with no value: the unit list needs the name of its file\n"},
      // A value of invisible bytes shows them, and a long one its start alone.
      {{"-uw\x01\x7F"}, "-uw \\x01\\x7F: the field's width is 1 to 16 bytes\n"},
      {{"-uw\xEF\xBB\xBF"
        "4"},
       "-uw \\xEF\\xBB\\xBF4: the field's width is 1 to 16 bytes\n"},
      {{"-uw4", "-ovu.svf"},
       "\nThe unit options need the field's place: add -uf<address> or -ue<address>.\n"},
      {{"-ouled.tsv", "-ovu.svf"},
       "\nThe unit options need the field's place: add -uf<address> or -ue<address>.\n"},
      {{"-ue0", "-uw1", "-us250", "-un7", "-ovu{n}.svf"},
       "\nThe counter from 250 in steps of 1 for 7 units outgrows a field of 1 byte in bin "
       "coding, which holds at most 255.\n"},
      {{"-ue0", "-uw1", "-ucbcd", "-us90", "-ui5", "-un3", "-ovu{n}.svf"},
       "\nThe counter from 90 in steps of 5 for 3 units outgrows a field of 1 byte in bcd "
       "coding, which holds at most 99.\n"},
      {{"-ue0", "-uw2", "-ucdec", "-us100", "-ovu{n}.svf"},
       "\nThe counter from 100 in steps of 1 for 1 unit outgrows a field of 2 bytes in dec "
       "coding, which holds at most 99.\n"},
      {{"-ue0", "-uw1", "-uchex", "-us0xF", "-un2", "-ovu{n}.svf"},
       "\nThe counter from 15 in steps of 1 for 2 units outgrows a field of 1 byte in hex "
       "coding, which holds at most 15.\n"},
      {{"-ue0", "-uw16", "-us0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "-ui2", "-un2", "-ovu{n}.svf"},
       "\nThe counter from 340282366920938463463374607431768211455 in steps of 2 for 2 units "
       "outgrows a field of 16 bytes in bin coding, which holds at most "
       "340282366920938463463374607431768211455.\n"},
      {{"-ue0", "-ucdec", "-ub", "-ovu.svf"},
       "\nThe byte order (-ub) is for the bin and bcd codings only; dec and hex are written in "
       "reading order.\n"},
      {{"-ue0", "-uw2", "-ullist.txt", "-us5", "-ovu{n}.svf"},
       "\nA unit list (-ul) cannot be given with a counter's start or step (-us, -ui).\n"},
      {{"-ue0", "-uw2", "-ullist.txt", "-ui2", "-ovu{n}.svf"},
       "\nA unit list (-ul) cannot be given with a counter's start or step (-us, -ui).\n"},
      {{"-ue0", "-uw2", "-ulmissing.txt", "-ovu{n}.svf"},
       "\nUnable to read the unit list file missing.txt.\n"},
      {{"-ue0", "-uw2", "-ullist.txt", "-un4", "-ovu{n}.svf"},
       "\nThe unit list file list.txt holds 3 units; -un asks for 4.\n"},
      {{"-ue0", "-uw2", "-ulempty.txt", "-ovu{n}.svf"},
       "\nThe unit list file empty.txt holds 0 units; -un asks for 1.\n"},
      {{"-ue0", "-uw2", "-ulone.txt", "-un2", "-ovu{n}.svf"},
       "\nThe unit list file one.txt holds 1 unit; -un asks for 2.\n"},
      // What a line holds that does not show: a byte-order mark, a NUL, a lone CR.
      {{"-ue0", "-uw2", "-ulbom.txt", "-ovu{n}.svf"},
       "\nLine 1 of the unit list file bom.txt does not hold 2 bytes as hex digits: "
       "\"\\xEF\\xBB\\xBF0102\".\n"},
      {{"-ue0", "-uw2", "-ulnul.txt", "-ovu{n}.svf"},
       "\nLine 2 of the unit list file nul.txt does not hold 2 bytes as hex digits: "
       "\"01\\x0002\".\n"},
      {{"-ue0", "-uw2", "-ulcr.txt", "-ovu{n}.svf"},
       "\nLine 1 of the unit list file cr.txt does not hold 2 bytes as hex digits: "
       "\"0102\\x0D0304\".\n"},
      {{"-ue0", "-uw1", "-ullist.txt", "-ovu{n}.svf"},
       "\nLine 1 of the unit list file list.txt does not hold 1 byte as hex digits: "
       "\"AB:CD\".\n"},
      // A long line is quoted to its 80th character; one past the bound ends the reading.
      {{"-ue0", "-uw2", "-ullong.txt", "-ovu{n}.svf"},
       "\nLine 1 of the unit list file long.txt does not hold 2 bytes as hex digits: \"" +
           std::string(80, 'A') + "...\".\n"},
      {{"-ue0", "-uw2", "-ulendless.txt", "-ovu{n}.svf"},
       "\nLine 3 of the unit list file endless.txt is longer than 4096 bytes, which no entry "
       "takes: \"" +
           Repeated("\\x00", 80) + "...\".\n"},
      {{"-ue0", "-uw3", "-ullist.txt", "-ovu{n}.svf"},
       "\nLine 1 of the unit list file list.txt does not hold 3 bytes as hex digits: "
       "\"AB:CD\".\n"},
      {{"-ue0", "-uw2", "-uldup.txt", "-ovu{n}.svf"},
       "\nLines 2 and 4 of the unit list file dup.txt hold the same value 0102.\n"},
      {{"-dNoEeprom", "-ue0", "-ovu.svf"},
       "\nThe unit field is in the EEPROM, but the device has no EEPROM.\n"},
      {{"-ue0x1D", "-ovu.svf"},
       "\nThe unit field of 4 bytes at 0x1D lies past the end of the EEPROM memory (32 bytes).\n"},
      {{"-uf0x3F", "-uw2", "-ovu.svf"},
       "\nThe unit field of 2 bytes at 0x3F lies past the end of the FLASH memory (64 bytes).\n"},
      {{"-uf0xFFFFFFFF", "-ovu.svf"},
       "\nThe unit field of 4 bytes at 0xFFFFFFFF lies past the end of the FLASH memory (64 "
       "bytes).\n"},
      {{"-ue0x20", "-uw1", "-ovu.svf"},
       "\nThe unit field of 1 byte at 0x20 lies past the end of the EEPROM memory (32 bytes).\n"},
      {{"-e", "-ue0", "-ovu.svf"},
       "\nThe run would erase the chip and then program nothing but the unit field: the erase "
       "would remove what the common file programmed. Leave out -e.\n"},
      {{"-e", "-uf0", "-ieimage.hex", "-ve", "-ovu.svf"},
       "\nThe run would erase the chip and then program nothing but the unit field: the erase "
       "would remove what the common file programmed. Leave out -e.\n"},
      {{"-ue0", "-un2", "-ovu{n}.svf", "-oxu.xsvf"},
       "\nWith 2 units every output name must hold {n} or {serial}; the name of the XSVF output "
       "file, \"u.xsvf\", holds neither.\n"},
      {{"-ue0", "-un2", "-ovu{N}.svf"},
       "\nWith 2 units every output name must hold {n} or {serial}; the name of the SVF output "
       "file, \"u{N}.svf\", holds neither.\n"},
      {{"-ue0", "-un2", "-ovu{n}.svf", "-omu.map"},
       "\nWith 2 units every output name must hold {n} or {serial}; the name of the map output "
       "file, \"u.map\", holds neither.\n"},
      {{"-uf0xC", "-ifimage.hex", "-pf", "-ovu.svf"},
       "\nThe unit field lies over data of the FLASH image: the byte at 0xC is 0xCC, not 0xFF.\n"},
      {{"-ue0", "-uw1", "-us2", "-un11", "-ovs{serial}.x", "-oxs1{serial}.x"},
       "\nUnits 1 and 11 would both write the file s12.x.\n"},
      {{"-ue0", "-un3", "-ovd{n}/../u.svf"},
       "\nUnits 1 and 2 would both write one file: d1/../u.svf and d2/../u.svf lead to the same "
       "place.\n"},
      {{"-ue0", "-us1", "-un10", "-ovA{n}.svf", "-oxA{serial}.svf"},
       "\nUnit 10: the XSVF output file A10.svf cannot be the SVF output file A10.svf.\n"},
      // A unit's file that is a file the run reads, the first unit's and a later one's.
      {{"-ue0", "-uw1", "-us2", "-un3", "-ifimage2.hex", "-vf", "-ovimage{serial}.hex"},
       "\nUnit 1: the SVF output file image2.hex cannot be the FLASH input file image2.hex.\n"},
      {{"-ue0", "-uw1", "-us1", "-un3", "-if./image2.hex", "-vf", "-ovimage{serial}.hex"},
       "\nUnit 2: the SVF output file image2.hex cannot be the FLASH input file ./image2.hex.\n"},
      {{"-ue0", "-ovu{n}.svf", "-ouu1.svf"},
       "\nUnit 1: the SVF output file u1.svf cannot be the ledger file u1.svf.\n"},
      {{"-ue0", "-un3", "-ovu{n}.svf", "-ou./u3.svf"},
       "\nUnit 3: the SVF output file u3.svf cannot be the ledger file ./u3.svf.\n"},
      {{"-ue0", "-uw2", "-ullist.txt", "-ovu{n}.svf", "-oulist.txt"},
       "\nThe ledger file cannot be the unit list file.\n"},
      {{"-ue0", "-uw2", "-ullist.txt", "-un1", "-ovlist.txt"},
       "\nUnit 1: the SVF output file list.txt cannot be the unit list file list.txt.\n"},
      // An input that cannot be read fails every unit alike.
      {{"-uf0x20", "-un3", "-ifmissing.hex", "-pf", "-ovu{n}.svf"},
       "\nReading HEX input file.. Unable to open the specified file\nThe batch failed before its "
       "first unit; no file of the batch was written.\n"},
  };
  for (const Case& c : cases) {
    // The device comes first so that a case can override it: the one with -dNoEeprom gives a
    // second -d, and its message shows that the later one counts.
    std::vector<const char*> args = {"-dDev"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::ArgumentLine(args));
    // Each case gets its own files and outputs, so the check that nothing was committed concerns
    // this run alone.
    MemoryIo mem;
    mem.files["list.txt"] = "AB:CD\n0102\n#\n0304\n";
    mem.files["dup.txt"] = "#\n0102\n0304\n01-02\n";
    mem.files["empty.txt"] = "# nothing yet\n";
    // The byte at 0xC of this image is 0xCC, the first one that a field placed at 0xC covers, and
    // so the one its refusal names.
    mem.files["image.hex"] = kImage;
    mem.files["image2.hex"] = kImage;
    // One case names the input as ./image2.hex and the output as image2.hex. The image is stored
    // under this spelling too, so that the refusal comes from the two names meaning one file and
    // not from an input that is absent.
    mem.files["./image2.hex"] = kImage;
    mem.files["one.txt"] = "0102\n";
    // The literal is split after the byte-order mark because a hex escape takes in every hex digit
    // that follows: written in one piece, \xBF0102 would be a single escape out of range.
    mem.files["bom.txt"] =
        "\xEF\xBB\xBF"
        "0102\n0304\n";
    // The NUL is added as a string of length 1, since a literal converted from a character pointer
    // would end at it and lose the rest of the line.
    mem.files["nul.txt"] = "0304\n01" + std::string(1, '\0') + "02\n";
    mem.files["cr.txt"] = "0102\r0304\n";
    // At 1000 characters the line is below the bound of 4096 bytes, so it is refused for its
    // content and merely quoted in short.
    mem.files["long.txt"] = std::string(1000, 'A') + "\n";
    mem.files["endless.txt"] = "0102\n\n" + std::string(100000, '\0');
    const testing::ToolRun run = RunUnits(mem, args);
    EXPECT_EQ(run.status, 1);
    const std::string& con = run.console;
    const std::string message = c.message;
    // What the run printed earlier is left out of the comparison, but the message must be the last
    // thing on the console; a line printed after it would fail the case.
    EXPECT_EQ(testing::Tail(con, message.size()), message) << "console:\n" << con;
    EXPECT_TRUE(mem.committed.empty());
  }
}

// The ledger's rows, split into fields; its comment lines left out.
std::vector<std::vector<std::string>> LedgerRows(const std::string& text) {
  // Each row is a list of texts in column order, so the tests address columns by index: 0 the
  // unit's number, 1 its value, 2 the field in hex, 3 the memory, 4 the address, then the first
  // output's name and digest.
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Reading line[0] is defined for an empty line too, where it gives a NUL. Such a line is
    // therefore not skipped but adds an empty row, which the row counts in the tests would show.
    if (line[0] == '#') continue;
    rows.emplace_back();
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) rows.back().push_back(field);
  }
  return rows;
}

// Gives the SHA-256 of a file's bytes as hex text, to be compared as it stands with a ledger
// column. Tests apply it to the committed bytes, so a ledger made from anything other than the
// final file would not match.
std::string Digest(const std::string& bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return Sha256::Hex(sha.Finish());
}

// The values run from 16 in steps of 3 to 43. As ten units need two digits, {n} gives u01 to u10,
// while {serial} is the plain decimal value without padding, s16 to s43.
TEST(UnitRunTest, LedgerNamesEveryUnitAndHoldsTheDigestsOfItsFiles) {
  MemoryIo mem;
  const testing::ToolRun run =
      RunUnits(mem, {"-dDev", "-ue0x10", "-uw2", "-ub", "-us0x10", "-ui3", "-un10", "-ovu{n}.svf",
                     "-oxs{serial}.xsvf", "-ouled.tsv"});
  ASSERT_EQ(run.status, 0) << run.console;
  EXPECT_NE(run.console.find("\nUnits written: 10.\n"), std::string::npos);
  const auto rows = LedgerRows(mem.committed["led.tsv"]);
  ASSERT_EQ(rows.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    // The fourth unit, for example, has 16 + 3 * 3 = 25, which is 0x0019. With -ub the field holds
    // 00 19 in that order, so its bytes read the same as the value printed with %04X. The high
    // byte is 0 in every unit, so looking for the low byte is enough to tell the files apart.
    const unsigned value = 0x10 + 3 * i;
    const std::string svf = Format("u%02u.svf", i + 1);
    const std::string xsvf = Format("s%u.xsvf", value);
    const std::vector<std::string> expected = {std::to_string(i + 1),
                                               std::to_string(value),
                                               Format("%04X", value),
                                               "eeprom",
                                               "0x10",
                                               svf,
                                               Digest(mem.committed[svf]),
                                               xsvf,
                                               Digest(mem.committed[xsvf]),
                                               "1"};
    EXPECT_EQ(rows[i], expected);
    // The field's bytes are what each file programs and expects.
    EXPECT_NE(mem.committed[svf].find(Format("SDR 15 TDI(13%02x);", value & 0xFF)),
              std::string::npos);
  }
  // Ten SVF files, ten XSVF files and the ledger. The lookups above add an empty entry for a name
  // that is absent, so a misnamed output would raise this count as well as spoil its digest.
  EXPECT_EQ(mem.committed.size(), 21u);
}

// Each unit's map describes that unit's files: its replay lines name them, not the pattern.
TEST(UnitRunTest, EachUnitsMapNamesItsOwnFiles) {
  MemoryIo mem;
  const testing::ToolRun run =
      RunUnits(mem, {"-dDev", "-ue0x10", "-un3", "-r1000", "-ovu{n}.svf", "-omu{n}.map"});
  ASSERT_EQ(run.status, 0) << run.console;
  for (int n = 1; n <= 3; ++n) {
    // A map that was not written reads as an empty text here, so the search below fails instead of
    // the lookup. Three units need one digit, hence u1 to u3.
    const std::string map = mem.committed[Format("u%d.map", n)];
    EXPECT_NE(map.find(Format("# Replay of u%d.svf at 1000 kHz: ", n)), std::string::npos) << map;
  }
}

// The value column and the field column are equal for a list: both are the entry's bytes in
// capitals without separators, however the line was spelled. That makes {serial} usable in a file
// name even where the list has colons.
TEST(UnitRunTest, ListEntriesAreTakenInOrderAndNamedByTheirHexDigits) {
  MemoryIo mem;
  mem.files["macs.txt"] = "# line\n02:00:5e:10:00:01\n02-00-5E-10-00-02\n02005E100003\n";
  // The list holds three entries and -un2 takes the first two. The third stays unused without an
  // error; asking for more than the list holds is what gets refused.
  const testing::ToolRun run = RunUnits(mem, {"-dDev", "-uf0x20", "-uw6", "-ulmacs.txt", "-un2",
                                              "-ovmac-{serial}.svf", "-ouled.tsv"});
  ASSERT_EQ(run.status, 0) << run.console;
  const auto rows = LedgerRows(mem.committed["led.tsv"]);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "02005E100001");
  EXPECT_EQ(rows[0][2], "02005E100001");
  EXPECT_EQ(rows[0][3], "flash");
  EXPECT_EQ(rows[1][5], "mac-02005E100002.svf");
  // Uses count because a lookup with [] would create the very entry whose absence is tested.
  EXPECT_EQ(mem.committed.count("mac-02005E100003.svf"), 0u);
}

// With -k a unit whose field leaves its page blank writes less: -r shows the quickest and the
// slowest unit, ties to the lower unit, each under its own file's name.
TEST(UnitRunTest, ReplayTimesThatDifferShowTheQuickestAndTheSlowestUnit) {
  MemoryIo mem;
  mem.files["blank.hex"] = ":00000001FF\n";
  // The units get 0xFD, 0xFE and 0xFF. The image file has no data, so the field of unit 3 equals
  // the erased value and leaves its page blank, which makes it the quickest. Units 1 and 2 program
  // one page each and tie as slowest, so the line names unit 1.
  const testing::ToolRun run = RunUnits(mem, {"-dDev", "-e", "-k", "-ieblank.hex", "-pe", "-ue0",
                                              "-uw1", "-us0xFD", "-un3", "-r1000", "-ovu{n}.svf"});
  ASSERT_EQ(run.status, 0) << run.console;
  const std::regex lines(
      "\nUnits written: 3\\.\n\n"
      "Replay of u3\\.svf at 1000 kHz: ([0-9]+) TCK cycles and [0-9.]+ s of waits, [0-9.]+ s in "
      "all: the quickest of the 3 units\n"
      "Replay of u1\\.svf at 1000 kHz: ([0-9]+) TCK cycles and [0-9.]+ s of waits, [0-9.]+ s in "
      "all: the slowest of the 3 units\n$");
  // The matches point into run.console, so that string must stay alive and unchanged while m is
  // used.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.console, m, lines)) << run.console;
  // The cycle counts are compared as numbers, since as text a shorter count could sort after a
  // longer one.
  EXPECT_LT(std::stoull(m[1]), std::stoull(m[2]));
}

TEST(UnitRunTest, BatchIsAllOrNothing) {
  // A unit whose file cannot be made, or a ledger that cannot be, leaves no file of the batch,
  // and the files of an earlier run as they were.
  struct Case {
    // The one output name that cannot be created in this run; the other files of the batch can be.
    const char* unwritable;
    const char* message;
  };
  // The failing file belongs to a unit in the middle, the last, the first, or to the ledger. The
  // last unit is the hardest case: nine units have been made by then, and none of their files may
  // appear. The ledger's failure names no unit.
  const Case cases[] = {
      {"u07.svf",
       "\nUnable to create the SVF output file.\nu07.svf: Permission denied\n\nUnit 7 (7) "
       "failed; no file of the batch was written.\n"},
      {"u10.svf",
       "\nUnable to create the SVF output file.\nu10.svf: Permission denied\n\nUnit 10 (10) "
       "failed; no file of the batch was written.\n"},
      // The first unit's files cannot be made: no unit is to blame.
      {"u01.svf",
       "\nUnable to create the SVF output file.\nu01.svf: Permission denied\n\nThe batch failed "
       "before its first unit; no file of the batch was written.\n"},
      {"led.tsv", "\nUnable to create the ledger file.\nled.tsv: Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unwritable);
    MemoryIo mem;
    // This is the name that unit 1 of the batch writes. If files were committed unit by unit, the
    // content would be replaced before a later unit failed.
    mem.committed["u01.svf"] = "earlier";
    mem.unwritable[c.unwritable] = true;
    const testing::ToolRun run =
        RunUnits(mem, {"-dDev", "-ue0", "-us1", "-un10", "-ovu{n}.svf", "-ouled.tsv"});
    EXPECT_EQ(run.status, 1);
    // The count is checked before the lookup below, which would add an entry if the earlier file
    // had vanished. One entry means the earlier file and nothing from the batch.
    EXPECT_EQ(mem.committed.size(), 1u);
    EXPECT_EQ(mem.committed["u01.svf"], "earlier");
    const std::string& con = run.console;
    const std::string message = c.message;
    EXPECT_EQ(testing::Tail(con, message.size()), message) << con;
  }
}

// The image ends at 0x0F and the field starts at 0x10, so it follows the data without lying over
// it. The value 0x0102 is stored as 02 01, and unit 2 has 03 01. Neither 02 nor 03 occurs in the
// image, so its data cannot be mistaken for the field, while ee is the image's own byte at 0x0E.
TEST(UnitRunTest, WholeFileFormPatchesTheImageAndItsDigest) {
  MemoryIo mem;
  mem.files["image.hex"] = kImage;
  const testing::ToolRun run =
      RunUnits(mem, {"-dDev", "-uf0x10", "-uw2", "-us0x0102", "-un2", "-ifimage.hex", "-pf", "-vf",
                     "-ms", "-ovu{n}.svf", "-omu{n}.map", "-r1000"});
  ASSERT_EQ(run.status, 0) << run.console;
  // Word 8 holds the field in each unit, low byte first; the image's own words stay.
  EXPECT_NE(mem.committed["u1.svf"].find("SDR 15 TDI(1302);"), std::string::npos);
  EXPECT_NE(mem.committed["u2.svf"].find("SDR 15 TDI(1303);"), std::string::npos);
  EXPECT_NE(mem.committed["u2.svf"].find("SDR 15 TDI(13ee);"), std::string::npos);
  // Unit 2's value must not be in unit 1's file: each unit has to start from the common image and
  // not from the one patched for another unit.
  EXPECT_EQ(mem.committed["u1.svf"].find("SDR 15 TDI(1303);"), std::string::npos);
  // The units take the same time to replay: one line, under the first unit's name.
  EXPECT_NE(run.console.find("\nReplay of u1.svf at 1000 kHz: "), std::string::npos);
  // Both fields fill the same place with data that is not blank, so the two files take equally
  // long and one line stands for the batch, in place of the pair for the quickest and the slowest.
  EXPECT_NE(run.console.find(" s in all: each of the 2 units alike\n"), std::string::npos);
  // Each map gives the digest of the image its file programs.
  EXPECT_NE(mem.committed["u1.map"], mem.committed["u2.map"]);
}

}  // namespace
}  // namespace vudezo
