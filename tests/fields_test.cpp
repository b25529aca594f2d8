// Several fields a unit: which field each option belongs to, the batch's ledger rows and names
// with every field, random fields (all different, none the ledger issued, never shown), the
// refusals of fields that meet, and the unit file's compare of the common data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "driver/run.h"
#include "io/messages.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"
#include "unit/unit_field.h"

namespace vudezo {
namespace {

using testing::MemoryIo;
using Bytes = std::vector<uint8_t>;

// Dev: flash 64 bytes in pages of 8, EEPROM 32 bytes in pages of 4.
constexpr const char kDevices[] = "H\n0x04,0x00,64,32,2,0,0xA1B2C3,4,8,5,20,9,Dev\n";
// Flash data at 0x00 to 0x0F and at 0x30 to 0x33; EEPROM data at 0x00 to 0x03.
constexpr const char kFlash[] =
    ":1000000000112233445566778899AABBCCDDEEFFF8\n:04003000DE00950851\n:00000001FF\n";
constexpr const char kEeprom[] = ":040000001122334452\n:00000001FF\n";

testing::ToolRun RunTool(MemoryIo& mem, std::vector<const char*> args) {
  mem.files["devices.cfg"] = kDevices;
  mem.files["flash.hex"] = kFlash;
  mem.files["eeprom.hex"] = kEeprom;
  return testing::RunInMemory(mem, args);
}

std::vector<std::vector<std::string>> Rows(const std::string& ledger) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(ledger);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    rows.emplace_back();
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) rows.back().push_back(cell);
  }
  return rows;
}

UnitOptions Parse(const std::vector<const char*>& args) {
  UnitOptions unit;
  for (const char* a : args) {
    EXPECT_EQ(ParseUnitOption(a + 2, unit), "") << a;
  }
  return unit;
}

// The options before the first -uf or -ue are the first field's, as they always were; each
// later -uf or -ue starts a field from the defaults; -un and -uk are the batch's wherever they
// stand, and a -ub right after -uk orders the check value, not the field.
TEST(FieldOptionsTest, EachOptionBelongsToTheFieldItFollows) {
  const UnitOptions u = Parse({"-us1000", "-ue0x10", "-uw3", "-ucbcd", "-uf0x20", "-un7", "-ub",
                               "-uf0x40", "-uw16", "-ucrand", "-ukcrc16,0x3E,0-0x3D", "-ub"});
  ASSERT_EQ(u.Fields(), 3u);
  EXPECT_EQ(u.Field(0).memory, UnitMemory::kEeprom);
  EXPECT_EQ(u.Field(0).address, 0x10u);
  EXPECT_EQ(u.Field(0).width, 3);
  EXPECT_EQ(u.Field(0).coding, UnitCoding::kBcd);
  EXPECT_EQ(u.Field(0).start, UnitValue{1000});
  EXPECT_FALSE(u.Field(0).msbFirst);
  EXPECT_EQ(u.Field(1).memory, UnitMemory::kFlash);
  EXPECT_EQ(u.Field(1).address, 0x20u);
  EXPECT_EQ(u.Field(1).width, 4);
  EXPECT_EQ(u.Field(1).coding, UnitCoding::kBin);
  EXPECT_FALSE(u.Field(1).start.has_value());
  EXPECT_TRUE(u.Field(1).msbFirst);
  EXPECT_EQ(u.Field(2).width, 16);
  EXPECT_TRUE(u.Field(2).IsRandom());
  EXPECT_FALSE(u.Field(2).msbFirst);
  EXPECT_EQ(u.count, 7u);
  EXPECT_EQ(u.check.kind, CheckKind::kCrc16);
  EXPECT_EQ(u.check.address, 0x3Eu);
  EXPECT_EQ(u.check.first, 0u);
  EXPECT_EQ(u.check.last, 0x3Du);
  EXPECT_TRUE(u.check.msbFirst);
}

TEST(FieldOptionsTest, CheckValueTakesItsKindAndThreeAddressesOnce) {
  for (const char* bad : {"-ukcrc8,0,1-2", "-ukcrc32,0,2-1", "-ukcrc32,0,1", "-ukcrc32", "-uk",
                          "-ukcrc32,0x10,0-0xg", "-uksum16,,0-1"}) {
    UnitOptions unit;
    const std::string message = ParseUnitOption(bad + 2, unit);
    EXPECT_NE(message.find(msg::kUnitTakesCheck), std::string::npos) << bad << ": " << message;
  }
  UnitOptions unit;
  EXPECT_EQ(ParseUnitOption("ksum8,0x3F,0x0-0x3E", unit), "");
  EXPECT_EQ(ParseUnitOption("ksum8,0x3F,0x0-0x3E", unit), msg::kCheckTwice);
}

// A board's serial in BCD and its MAC from a list, both in EEPROM, and a random key in flash:
// one file a unit holds all three, the ledger's row gives each field's columns in order, and
// {serial2} names a file by the second field.
TEST(FieldsRunTest, OneFileAUnitHoldsEveryFieldAndTheRowEachFieldsColumns) {
  MemoryIo mem;
  mem.files["macs.txt"] = "02:00:5E:10:00:01\n02:00:5E:10:00:02\n02:00:5E:10:00:03\n";
  const testing::ToolRun run = RunTool(
      mem, {"-dDev", "-ue0x10", "-uw4", "-ucbcd", "-us250000", "-ue0x18", "-uw6", "-ulmacs.txt",
            "-uf0x20", "-uw16", "-ucrand", "-un3", "-ovu{n}-{serial2}.svf", "-ouled.tsv"});
  ASSERT_EQ(run.status, 0) << run.console;
  const std::string& ledger = mem.committed["led.tsv"];
  EXPECT_NE(ledger.find("# field: eeprom 0x10, 4 bytes, bcd,"), std::string::npos) << ledger;
  EXPECT_NE(ledger.find("# field 2: eeprom 0x18, 6 bytes in address order, list macs.txt"),
            std::string::npos);
  EXPECT_NE(ledger.find("# field 3: flash 0x20, 16 bytes in address order, rand,"),
            std::string::npos);
  EXPECT_NE(ledger.find("# unit\tserial\tbytes\tmemory\taddress\tserial2\tbytes2\tmemory2\t"
                        "address2\tserial3\tbytes3\tmemory3\taddress3\tsvf\tsvf_sha256\tbatch\n"),
            std::string::npos);
  const auto rows = Rows(ledger);
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<std::string>& r = rows[i];
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[1], std::to_string(250000 + i));
    EXPECT_EQ(r[2], Format("%02u002500", static_cast<unsigned>(i)));
    EXPECT_EQ(r[3] + " " + r[4], "eeprom 0x10");
    EXPECT_EQ(r[5], Format("02005E10000%u", static_cast<unsigned>(i + 1)));
    EXPECT_EQ(r[7] + " " + r[8], "eeprom 0x18");
    EXPECT_EQ(r[9], r[10]);
    EXPECT_EQ(r[10].size(), 32u);
    EXPECT_EQ(r[11] + " " + r[12], "flash 0x20");
    EXPECT_EQ(r[13], Format("u%u-%s.svf", static_cast<unsigned>(i + 1), r[5].c_str()));
    EXPECT_EQ(r[15], "1");
    // Each field's bytes are in the unit's file: the MAC's first byte goes to 0x18, the key's
    // first word to word 0x10.
    const std::string& svf = mem.committed[r[13]];
    EXPECT_NE(svf.find("SDR 15 TDI(0318);\nSDR 15 TDI(1302);"), std::string::npos) << svf;
    EXPECT_NE(
        svf.find(Format("SDR 15 TDI(03%02x);\nSDR 15 TDI(13%s);", 0x10, r[2].substr(0, 2).c_str())),
        std::string::npos);
    EXPECT_NE(svf.find("SDR 15 TDI(0310);"), std::string::npos);
    std::string low = r[10].substr(0, 2);
    std::transform(low.begin(), low.end(), low.begin(), ::tolower);
    EXPECT_NE(svf.find("SDR 15 TDI(13" + low + ");"), std::string::npos);
  }
  // The key is a secret: not on the console, and the console says where secrets are.
  for (const auto& r : rows) EXPECT_EQ(run.console.find(r[10]), std::string::npos);
  EXPECT_NE(run.console.find(msg::kSecretFiles), std::string::npos);
  // The ledger's state tells each field apart.
  MemoryIo state;
  state.files["led.tsv"] = ledger;
  const testing::ToolRun shown = RunTool(state, {"-ouled.tsv"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.console.find("  field eeprom 0x10, 4 bytes: the largest counter value 250002, "
                               "-us+ starts at 250003\n  field eeprom 0x18, 6 bytes: 3 units from "
                               "lists\n  field flash 0x20, 16 bytes: 3 units of random values\n"),
            std::string::npos)
      << shown.console;
}

// The ledger continues each field on its own: -us+ after each field's largest value, a list
// consumed, a value issued before refused by field; zelsim-style readers find every field.
TEST(FieldsRunTest, EachFieldContinuesTheLedgerOnItsOwn) {
  MemoryIo mem;
  mem.files["macs.txt"] = "0A0B0C0D0E01\n0A0B0C0D0E02\n0A0B0C0D0E03\n0A0B0C0D0E04\n";
  testing::ToolRun run =
      RunTool(mem, {"-dDev", "-ue0x10", "-uw2", "-us100", "-ue0x14", "-uw2", "-us7000", "-ui10",
                    "-ue0x18", "-uw6", "-ulmacs.txt", "-un2", "-ovu{n}.svf", "-ouled.tsv"});
  ASSERT_EQ(run.status, 0) << run.console;
  mem.files["led.tsv"] = mem.committed["led.tsv"];
  MemoryIo day2;
  day2.files["led.tsv"] = mem.committed["led.tsv"];
  day2.files["macs.txt"] = mem.files["macs.txt"];
  run = RunTool(day2, {"-dDev", "-ue0x10", "-uw2", "-us+", "-ue0x14", "-uw2", "-us+", "-ui10",
                       "-ue0x18", "-uw6", "-ulmacs.txt", "-un2", "-ovu{n}.svf", "-ouled.tsv"});
  ASSERT_EQ(run.status, 0) << run.console;
  const auto rows = Rows(day2.committed["led.tsv"]);
  ASSERT_EQ(rows.size(), 4u);
  const char* const serials[4][3] = {{"100", "7000", "0A0B0C0D0E01"},
                                     {"101", "7010", "0A0B0C0D0E02"},
                                     {"102", "7020", "0A0B0C0D0E03"},
                                     {"103", "7030", "0A0B0C0D0E04"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i][0], std::to_string(i + 1));
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(rows[i][1 + 4 * k], serials[i][k]) << i << " " << k;
    EXPECT_EQ(rows[i].back(), i < 2 ? "1" : "2");
  }
  // The second field's first value again: refused, naming it, whatever the first field does.
  MemoryIo day3;
  day3.files["led.tsv"] = day2.committed["led.tsv"];
  day3.files["macs.txt"] = mem.files["macs.txt"];
  run = RunTool(day3, {"-dDev", "-ue0x10", "-uw2", "-us500", "-ue0x14", "-uw2", "-us7010",
                       "-ovv.svf", "-ouled.tsv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.console.find("\nUnit 5's value 7010 was issued before: row 2 of the ledger "
                             "led.tsv, in its batch 1"),
            std::string::npos)
      << run.console;
  EXPECT_TRUE(day3.committed.empty());
}

TEST(FieldsRunTest, RefusalsNameWhatTheyRefuse) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-ue0x10", "-uw4", "-ue0x12", "-uw2", "-ovu.svf"},
       "\nThe unit's fields overlap: field 1, EEPROM 0x10 (4 bytes), and field 2, EEPROM 0x12 (2 "
       "bytes).\n"},
      {{"-ue0x10", "-ucrand", "-un2", "-ovu-{serial}.svf"},
       "\nThe name of the SVF output file, \"u-{serial}.svf\", holds {serial}, a random field: "
       "names carry no secret values. Use {n} or another field.\n"},
      {{"-ue0x10", "-ue0x00", "-ucrand", "-un2", "-ovu-{serial2}.svf"},
       "\nThe name of the SVF output file, \"u-{serial2}.svf\", holds {serial2}, a random field: "
       "names carry no secret values. Use {n} or another field.\n"},
      {{"-ue0x10", "-un2", "-ovu-{serial2}.svf"},
       "\nThe name of the SVF output file, \"u-{serial2}.svf\", holds {serial2}, but the batch has "
       "1 field.\n"},
      {{"-ue0x10", "-ucrand", "-us5", "-ovu.svf"}, msg::kUnitRandomWithCounter},
      {{"-ue0x10", "-ucrand", "-ub", "-ovu.svf"}, msg::kUnitOrderAscii},
      // The unit file is checked against the image it is given, programmed or not.
      {{"-ifflash.hex", "-uf0x30", "-uw4", "-ucbcd", "-us250000", "-un3", "-ovu{n}.svf"},
       "\nThe unit field lies over data of the FLASH image: the byte at 0x30 is 0xDE, not 0xFF.\n"},
      {{"-ieeeprom.hex", "-ue0x10", "-ue0x2", "-ovu.svf"},
       "\nThe unit field lies over data of the EEPROM image: the byte at 0x2 is 0x33, not 0xFF.\n"},
      {{"-ifflash.hex", "-vf", "-uf0x20", "-ukcrc32,0x3C,0-0x3B", "-ovu.svf"},
       msg::kCheckNeedsWholeFile},
      {{"-e", "-ifflash.hex", "-pf", "-uf0x20", "-ukcrc32,0x3E,0-0x3B", "-ovu.svf"},
       "\nThe check value over 0x0-0x3B at 0x3E lies past the end of the FLASH memory (64 "
       "bytes).\n"},
      {{"-e", "-ifflash.hex", "-pf", "-uf0x20", "-uksum16,0x10,0-0x3B", "-ovu.svf"},
       "\nThe check value at 0x10 lies inside the range it covers, 0x0-0x3B.\n"},
      {{"-e", "-ifflash.hex", "-pf", "-uf0x20", "-ukcrc16,0x22,0-0x1F", "-ovu.svf"},
       "\nThe check value at 0x22 lies over the unit field flash 0x20 (4 bytes).\n"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = {"-dDev"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::ArgumentLine(args));
    MemoryIo mem;
    const testing::ToolRun run = RunTool(mem, args);
    EXPECT_EQ(run.status, 1);
    const std::string message = c.message;
    EXPECT_EQ(testing::Tail(run.console, message.size()), message) << run.console;
    EXPECT_TRUE(mem.committed.empty());
  }
}

// A source that gives values from a script, for the draws again.
RandomSource Scripted(std::vector<Bytes> values) {
  auto next = std::make_shared<size_t>(0);
  auto script = std::make_shared<std::vector<Bytes>>(std::move(values));
  return [next, script](uint8_t* bytes, size_t count) {
    if (*next >= script->size()) return false;
    const Bytes& v = (*script)[(*next)++];
    if (v.size() != count) return false;
    std::memcpy(bytes, v.data(), count);
    return true;
  };
}

// A value the batch holds already, or the ledger issued, is drawn again: the later unit of two
// alike, and every unit that meets the ledger, in the units' order.
TEST(RandomFieldTest, AValueTheBatchOrTheLedgerHoldsIsDrawnAgain) {
  UnitOptions unit = Parse({"-ue0", "-uw2", "-ucrand", "-un4"});
  UnitHistory history;
  history.rows = 10;
  history.fields.resize(1);
  history.fields[0].issued = [](const Bytes& b) { return b == Bytes{0xEE, 0xEE}; };
  UnitBatch batch;
  std::string message;
  MemoryIo mem;
  ASSERT_TRUE(batch.Prepare(unit, mem.io, message, &history,
                            Scripted({{1, 1},
                                      {0xEE, 0xEE},
                                      {1, 1},
                                      {2, 2},
                                      // again: unit 2 (the ledger's) and unit 3 (unit 1's)
                                      {2, 2},
                                      {3, 3},
                                      // again: unit 4, which unit 2 now holds
                                      {4, 4}})))
      << message;
  EXPECT_EQ(batch.At(0).bytes, (Bytes{1, 1}));
  EXPECT_EQ(batch.At(1).bytes, (Bytes{2, 2}));
  EXPECT_EQ(batch.At(2).bytes, (Bytes{3, 3}));
  EXPECT_EQ(batch.At(3).bytes, (Bytes{4, 4}));
  EXPECT_EQ(batch.At(0).number, 11u);
  // A source that fails, or that gives only values the batch holds, ends the batch.
  EXPECT_FALSE(batch.Prepare(unit, mem.io, message, nullptr, Scripted({{1, 1}})));
  EXPECT_EQ(message, msg::kUnitRandomFailed);
  std::vector<Bytes> same(400, Bytes{7, 7});
  EXPECT_FALSE(batch.Prepare(unit, mem.io, message, nullptr, Scripted(same)));
  EXPECT_EQ(message, msg::kUnitRandomRepeats);
}

// 10,000 units of an 8-byte random field, from the system's source, in a batch that continues a
// ledger: none twice, none the ledger's.
TEST(RandomFieldTest, TenThousandUnitsAllDifferentAndNoneTheLedgers) {
  MemoryIo mem;
  testing::ToolRun run =
      RunTool(mem, {"-dDev", "-ue0x8", "-uw8", "-ucrand", "-un100", "-oxu{n}.xsvf", "-ouled.tsv"});
  ASSERT_EQ(run.status, 0) << run.console;
  std::set<std::string> earlier;
  for (const auto& r : Rows(mem.committed["led.tsv"])) earlier.insert(r[2]);
  ASSERT_EQ(earlier.size(), 100u);
  UnitOptions unit = Parse({"-ue0x8", "-uw8", "-ucrand", "-un10000"});
  UnitHistory history;
  history.rows = 100;
  history.fields.resize(1);
  history.fields[0].issued = [&](const Bytes& b) { return earlier.count(UnitBytesText(b)) != 0; };
  UnitBatch batch;
  std::string message;
  ASSERT_TRUE(batch.Prepare(unit, mem.io, message, &history)) << message;
  std::set<Bytes> values;
  for (uint32_t i = 0; i < batch.Count(); ++i) {
    const Bytes b = batch.At(i).bytes;
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(earlier.count(UnitBytesText(b)), 0u);
    values.insert(b);
  }
  EXPECT_EQ(values.size(), 10000u);
  // No file name and no console line shows a value.
  for (const auto& [name, text] : mem.committed) {
    for (const std::string& v : earlier) EXPECT_EQ(name.find(v), std::string::npos);
  }
  for (const std::string& v : earlier) EXPECT_EQ(run.console.find(v), std::string::npos);
}

// A unit file given the images compares the signature and the pages that hold the images' first
// and last data, its own fields masked; without images, the signature alone, and the console
// says so. The map names the compare.
TEST(CommonCompareTest, TheUnitFileComparesTheCommonDataItLandsOn) {
  MemoryIo mem;
  testing::ToolRun run = RunTool(mem, {"-dDev", "-ifflash.hex", "-ieeeprom.hex", "-uf0x34", "-uw2",
                                       "-ue0x6", "-uw1", "-ovu.svf", "-omu.map", "-t2"});
  ASSERT_EQ(run.status, 0) << run.console;
  const std::string& svf = mem.committed["u.svf"];
  const size_t common = svf.find("// =============== Verify_Common\n");
  const size_t settle = svf.find("// =============== Prog_Flash");
  ASSERT_NE(common, std::string::npos) << svf;
  ASSERT_NE(settle, std::string::npos);
  // OpenOCD checks its queue at every 512th scan: the compare ends on one.
  size_t scans = 0;
  std::istringstream lines(svf.substr(0, settle));
  for (std::string line; std::getline(lines, line);) {
    scans += line.rfind("SIR ", 0) == 0 || line.rfind("SDR ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(scans, 512u);
  const std::string compare = svf.substr(common, settle - common);
  // The signature, the flash words of page 0 (bytes 0x00 to 0x07, the first data) and of page
  // 6 (0x30 to 0x37, the last), and the EEPROM page of 0x00 to 0x03.
  EXPECT_NE(compare.find("TDO(00a1) MASK(00ff)"), std::string::npos);
  EXPECT_NE(compare.find("SDR 15 TDI(0300);\nSDR 15 TDI(3200);\nSDR 15 TDI(3600) TDO(0000) "
                         "MASK(00ff);\nSDR 15 TDI(3700) TDO(0011) MASK(00ff);"),
            std::string::npos);
  EXPECT_NE(compare.find("SDR 15 TDI(3600) TDO(00de) MASK(00ff);"), std::string::npos);
  EXPECT_EQ(compare.find("SDR 15 TDI(0304);"), std::string::npos) << "page 1 is not compared";
  // Word 0x1A (bytes 0x34, 0x35) is the flash field's: read, never compared; word 0x1B is
  // erased in the image, and compared so.
  EXPECT_NE(compare.find("SDR 15 TDI(031a);\nSDR 15 TDI(3200);\nSDR 15 TDI(3600) TDO(00ff) "
                         "MASK(0000);\nSDR 15 TDI(3700) TDO(00ff) MASK(0000);\nSDR 15 TDI(0700);\n"
                         "SDR 15 TDI(031b);\nSDR 15 TDI(3200);\nSDR 15 TDI(3600) TDO(00ff) "
                         "MASK(00ff);"),
            std::string::npos)
      << compare;
  // EEPROM 0x06 is not in the page of the first and last data; 0x03 is, and compared.
  EXPECT_NE(compare.find("TDO(0044) MASK(00ff)"), std::string::npos);
  EXPECT_NE(mem.committed["u.map"].find("Verify_Common"), std::string::npos);
  EXPECT_EQ(run.console.find(msg::kCommonUnchecked), std::string::npos);

  MemoryIo bare;
  run = RunTool(bare, {"-dDev", "-uf0x34", "-uw2", "-ovu.svf", "-t2"});
  ASSERT_EQ(run.status, 0) << run.console;
  const std::string& alone = bare.committed["u.svf"];
  const size_t from = alone.find("Verify_Common");
  ASSERT_NE(from, std::string::npos);
  const size_t to = alone.find("// =============== Prog_Flash", from);
  ASSERT_NE(to, std::string::npos);
  // The signature alone, and no scans to settle it: it cannot tell a chip without the common
  // data.
  const std::string signature = alone.substr(from, to - from);
  EXPECT_EQ(signature.find("SDR 15 TDI(3600) TDO("), std::string::npos) << signature;
  EXPECT_NE(signature.find("TDO(00c3) MASK(00ff)"), std::string::npos);
  EXPECT_EQ(signature.find("SIR 4 TDI(5);\nSIR 4 TDI(5);"), std::string::npos);
  EXPECT_NE(run.console.find(msg::kCommonUnchecked), std::string::npos);
}

}  // namespace
}  // namespace vudezo
