// The device file: lookup by name, listing, what malformed files get, and the rules of device
// data.
#include <gtest/gtest.h>

#include <sstream>

#include "device/device.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"

namespace vudezo {
namespace {

using testing::MemoryIo;
using testing::ReadFile;
using testing::SourcePath;

// Hexadecimal fields are read as hex with or without the 0x prefix: the second record's first
// field, 14, must come out as 0x14, and 5E9403 as 0x5E9403. The two records differ in most fields,
// so a value taken from the wrong record shows.
constexpr const char kTwoDevices[] =
    "HEADER\n"
    "0x1E,2,131072,4096,3,1,0x5E9702,8,256,6,25,9,ZELdev900\n"
    "14,0x101,16384,512,2,1,5E9403,4,128,5,20,9,ZELdev20\n";

// Both halves are needed to tell a quiet miss from a reported failure: each gives found == false,
// but only the failure leaves console text.
struct LookupResult {
  bool found;
  std::string console;
};

// A null file leaves devices.cfg out of the memory files, which is a different case from an empty
// string, a file with no content. Each call builds its own MemoryIo and Device, so the console
// text belongs to this one lookup. The level reaches Lookup only as a flag, true from 3 up.
LookupResult Look(const std::string* file, const std::string& name, uint8_t level = 1) {
  MemoryIo mem;
  if (file != nullptr) mem.files["devices.cfg"] = *file;
  Device d;
  bool found = d.Lookup(name, mem.io, level >= 3);
  return {found, mem.console.str()};
}

TEST(DeviceFileTest, LookupFillsEveryFieldOfTheNamedRecord) {
  MemoryIo mem;
  mem.files["devices.cfg"] = kTwoDevices;
  Device d;
  // The wanted record is the second, so the lookup has to read past the first and overwrite
  // whatever that one left in the fields.
  ASSERT_TRUE(d.Lookup("zeldev20", mem.io));
  EXPECT_EQ(d.hexField1, 0x14);
  EXPECT_EQ(d.hexField2, 0x01);  // 0x101 keeps its low 8 bits
  EXPECT_EQ(d.flashSize, 16384);
  EXPECT_EQ(d.eepromSize, 512);
  EXPECT_EQ(d.fuseBytes, 2);
  EXPECT_EQ(d.decField6, 1);
  EXPECT_EQ(d.signature, 0x5E9403u);
  EXPECT_EQ(d.eepromPageSize, 4);
  EXPECT_EQ(d.flashPageSize, 128);
  EXPECT_EQ(d.flashWait, 5);
  EXPECT_EQ(d.eraseWait, 20);
  EXPECT_EQ(d.writeWait, 9);
  // The name keeps the spelling of the file, not the lower-case spelling of the query.
  EXPECT_EQ(d.name, "ZELdev20");
  EXPECT_EQ(mem.console.str(), "");
}

TEST(DeviceFileTest, NamesMatchIgnoringCaseOfLettersOnly) {
  const std::string file = kTwoDevices;
  EXPECT_TRUE(Look(&file, "ZELDEV900").found);
  EXPECT_TRUE(Look(&file, "zeldev900").found);
  // A query that is a prefix of the stored name fails, and so does one that the stored name is a
  // prefix of.
  EXPECT_FALSE(Look(&file, "zeldev9").found);
  EXPECT_FALSE(Look(&file, "zeldev9000").found);
  // 0xC9 and 0xE9 differ by 0x20, just as ASCII upper and lower case do, so folding case by that
  // bit without checking for a letter A to Z would wrongly match them.
  const std::string accents = "H\n1,1,1,1,2,1,1,0,2,1,1,1,Z\xC9L\n";
  EXPECT_FALSE(Look(&accents, "Z\xE9L").found);
}

TEST(DeviceFileTest, FirstOfTwoRecordsWithTheSameNameWins) {
  MemoryIo mem;
  // Blanks alone separate the header and the records here. The flash sizes 100 and 200 show which
  // record was taken.
  mem.files["devices.cfg"] = "H 1,1,100,0,2,1,1,0,2,1,1,1,Twin 1,1,200,0,2,1,1,0,2,1,1,1,twin";
  Device d;
  ASSERT_TRUE(d.Lookup("TWIN", mem.io));
  EXPECT_EQ(d.flashSize, 100);
}

TEST(DeviceFileTest, RecordMayBeLaidOutOverSeveralLines) {
  // White space after a comma is skipped, line feeds and tabs included. Before a comma it is a
  // syntax error, as the failure table below shows.
  const std::string file =
      "H\n0x1E,\n2,\n  131072,\t4096,\n3,1,\n0x5E9702,8,256,6,25,9,\n  ZELdev900\n";
  EXPECT_TRUE(Look(&file, "ZELdev900").found);
}

TEST(DeviceFileTest, LongNamesAreReadWholeAndComparedWhole) {
  std::string longName(300, 'N');
  const std::string file = "H\n1,1,1,1,2,1,1,0,2,1,1,1," + longName + "\n";
  EXPECT_TRUE(Look(&file, longName).found);
  // A reader that kept only 19 characters of a name would find this shortened query.
  EXPECT_FALSE(Look(&file, longName.substr(0, 19)).found);
  // If any part of the long header were left unread, it would be taken for the first field of the
  // record.
  const std::string longHeader = std::string(300, 'h') + "\n1,1,1,1,2,1,1,0,2,1,1,1,Dev\n";
  EXPECT_TRUE(Look(&longHeader, "dev").found);
}

TEST(DeviceFileTest, EchoLineOnlyAtLevelThreeAndOnlyForTheMatch) {
  const std::string file = kTwoDevices;
  EXPECT_EQ(Look(&file, "zeldev900", 2).console, "");
  // The echo is rebuilt from the parsed values: 0x1E in the file comes out as 0x1e, while the name
  // keeps its case.
  EXPECT_EQ(Look(&file, "zeldev900", 3).console,
            "0x1e,2,131072,4096,3,1,0x5e9702,8,256,6,25,9,ZELdev900\n");
}

TEST(DeviceFileTest, FailuresAndTheirMessages) {
  struct Case {
    const char* name;
    const char* file;  // null: no device file
    const char* console;
  };
  const char* kSyntax = "\nError reading Device data. Check syntax in configuration file.\n";
  const Case cases[] = {
      {"no device file", nullptr, "\nError reading Device configuration file.\n"},
      {"empty file", "", "\nError reading Header data.\n"},
      {"only white space", " \n\t\n", "\nError reading Header data.\n"},
      {"only a header", "HEADER\n", ""},
      {"name not in the file", kTwoDevices, ""},
      {"blank before a comma", "H\n1 ,1,1,1,2,1,1,0,2,1,1,1,X\n", kSyntax},
      {"word for a number", "H\n1,1,big,1,2,1,1,0,2,1,1,1,X\n", kSyntax},
      {"record cut short", "H\n1,1,1,1,2,1,1,0,2", kSyntax},
      {"no name after the last comma", "H\n1,1,1,1,2,1,1,0,2,1,1,1,", kSyntax},
      {"decimal out of range", "H\n1,1,99999999999,1,2,1,1,0,2,1,1,1,X\n", kSyntax},
      {"hex out of range", "H\n1,1,1,1,2,1,123456789,0,2,1,1,1,X\n", kSyntax},
  };
  for (const auto& c : cases) {
    std::string file = c.file == nullptr ? "" : c.file;
    // No row holds a device called Absent, so each lookup reads on until the file ends or a record
    // fails. Reaching the end prints nothing; a bad record prints the syntax message.
    LookupResult r = Look(c.file == nullptr ? nullptr : &file, "Absent");
    EXPECT_FALSE(r.found) << c.name;
    EXPECT_EQ(r.console, c.console) << c.name;
  }
}

// Unlike a lookup, a listing treats an unreadable record as its end: it returns true, prints no
// message and keeps the names already shown. It returns false when the file or its header cannot
// be read. A name runs to the next white space, so "C,d" is one name.
TEST(DeviceFileTest, ListingPrintsNamesUntilARecordCannotBeRead) {
  struct Case {
    const char* name;
    const char* file;
    bool result;
    const char* console;
  };
  const Case cases[] = {
      {"three records",
       "H\n1,1,1,1,2,1,1,0,2,1,1,1,A\n1,1,1,1,2,1,1,0,2,1,1,1,B\n1,1,1,1,2,1,1,0,2,1,1,1,C,d\n",
       true, " A  B  C,d "},
      {"only a header", "H\n", true, ""},
      {"stops at a word", "H\n1,1,1,1,2,1,1,0,2,1,1,1,A\n1,1,x,1,2,1,1,0,2,1,1,1,B\n", true, " A "},
      {"empty file", "", false, "\nError reading Header data.\n"},
  };
  for (const auto& c : cases) {
    MemoryIo mem;
    mem.files["devices.cfg"] = c.file;
    Device d;
    EXPECT_EQ(d.List_Devices(mem.io), c.result) << c.name;
    EXPECT_EQ(mem.console.str(), c.console) << c.name;
  }
  MemoryIo none;
  Device d;
  EXPECT_FALSE(d.List_Devices(none.io));
  EXPECT_EQ(none.console.str(), "\nError reading Device configuration file.\n");
}

TEST(DeviceFileTest, ShippedDeviceFileIsConsistent) {
  // The device file that ships with the tool.
  MemoryIo mem;
  const std::string text = ReadFile(SourcePath("devices.cfg"));
  ASSERT_FALSE(text.empty());
  std::istringstream stream(text);
  DeviceFileReader reader(stream);
  // The header has to be consumed before the first Next, which would otherwise try to parse it as
  // a record.
  ASSERT_TRUE(reader.SkipHeader());
  DeviceRecord r;
  int count = 0;
  bool haveDefault = false;
  uint32_t maker = 0;
  RecordStatus st;
  while ((st = reader.Next(r)) == RecordStatus::kOk) {
    SCOPED_TRACE(r.name);
    // The first record sets the code that the rest are compared with: 0x5E9504 >> 16 gives 0x5E.
    if (count++ == 0) maker = r.signature >> 16;
    EXPECT_EQ(r.signature >> 16, maker) << "one maker code for every device";
    EXPECT_TRUE(r.fuseBytes == 2 || r.fuseBytes == 3);
    EXPECT_GE(r.flashPageSize, 2);
    EXPECT_EQ(r.flashSize % r.flashPageSize, 0);
    // A page size of 0 is allowed for EEPROM, and the remainder below would divide by zero with
    // it.
    if (r.eepromPageSize != 0) {
      EXPECT_EQ(r.eepromSize % r.eepromPageSize, 0);
    }
    EXPECT_LE(r.flashSize, 131072);
    EXPECT_LE(r.eepromSize, 65536);
    for (int wait : {r.flashWait, r.eraseWait, r.writeWait}) {
      EXPECT_GT(wait, 0);
      EXPECT_LE(wait, 50);
    }
    haveDefault |= r.name == "ZELdev400";
  }
  EXPECT_TRUE(haveDefault);
  // The loop ends on any status other than kOk, so this tells the true end of the file from a
  // record that stopped the reading early.
  EXPECT_EQ(st, RecordStatus::kEnd) << "a record of the shipped file could not be read";
  EXPECT_GE(count, 8);
}

// Each rule at its edges: the last value it takes and the first it refuses. The limits are the
// ones both the tool and the simulated target go by.
TEST(DeviceRulesTest, EachRuleAtItsEdges) {
  // The faults are bits, compared as a whole mask, so a row also fails on a fault it does not
  // list. One value can break two rules: a flash size of 0 with pages of 2 is a bad size and also
  // makes the page longer than the flash.
  struct Case {
    const char* why;
    int32_t flashSize, flashPage, eepromSize, eepromPage, wait;
    uint32_t faults;
  };
  const Case cases[] = {
      {"a device within every limit", 131072, 256, 65536, 65536, 0, 0},
      {"the smallest memories", 2, 2, 0, 0, 0, 0},
      {"no flash", 0, 2, 0, 0, 0, fault::kFlashSize | fault::kFlashPageOverSize},
      {"flash above 128 KiB", 131074, 256, 4096, 8, 0, fault::kFlashSize},
      {"one-byte pages", 16384, 1, 512, 4, 0, fault::kFlashPageTooSmall | fault::kFlashPageOdd},
      {"a negative page", 16384, -128, 512, 4, 0, fault::kFlashPageTooSmall},
      {"odd pages", 16384, 129, 512, 4, 0, fault::kFlashPageOdd},
      {"pages longer than the flash", 16384, 32768, 512, 4, 0, fault::kFlashPageOverSize},
      {"pages beyond 128 KiB", 131072, 131074, 512, 4, 0,
       fault::kFlashPageTooLarge | fault::kFlashPageOverSize},
      {"EEPROM above 64 KiB", 16384, 128, 65537, 4, 0, fault::kEepromSize},
      {"a negative EEPROM", 16384, 128, -1, 0, 0, fault::kEepromSize | fault::kEepromPageOverSize},
      {"a negative EEPROM page", 16384, 128, 512, -1, 0, fault::kEepromPageNegative},
      {"EEPROM pages longer than the EEPROM", 16384, 128, 512, 513, 0, fault::kEepromPageOverSize},
      {"a negative wait", 16384, 128, 512, 4, -1, fault::kNegativeWait},
  };
  for (const auto& c : cases) {
    Device d;
    d.flashSize = c.flashSize;
    d.flashPageSize = c.flashPage;
    d.eepromSize = c.eepromSize;
    d.eepromPageSize = c.eepromPage;
    // The table drives only this wait; the loop after it tries each of the three by itself.
    d.eraseWait = c.wait;
    EXPECT_EQ(DeviceFaults(d), c.faults) << c.why;
  }
  // Each of the three waits counts.
  for (int32_t Device::*wait : {&Device::flashWait, &Device::eraseWait, &Device::writeWait}) {
    // The flash size and page are set to valid values so that the negative wait is the only fault
    // left to report.
    Device d;
    d.flashSize = 16384;
    d.flashPageSize = 128;
    d.*wait = -1;
    EXPECT_EQ(DeviceFaults(d), fault::kNegativeWait);
  }
}

}  // namespace
}  // namespace vudezo
