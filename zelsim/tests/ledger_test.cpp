// zelsim's reading of a ledger: rows of one field as the tool always wrote them, rows of several
// fields as their batch's columns line names them, and rows that fit neither.
#include "zelsim/ledger.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zelsim {
namespace {

const char kDigest[] = "0000000000000000000000000000000000000000000000000000000000000001";

TEST(LedgerReadTest, EachBatchsRowsHoldTheFieldsItsColumnsName) {
  const std::string text =
      std::string(
          "# vudezo ledger, format 1\n# batch 1\n# unit\tserial\tbytes\tmemory\taddress\tsvf\t"
          "svf_sha256\tbatch\n1\t1000\tE8030000\teeprom\t0x10\tu1.svf\t") +
      kDigest +
      "\t1\n# batch 2\n# unit\tserial\tbytes\tmemory\taddress\tserial2\tbytes2\tmemory2\t"
      "address2\tsvf\tsvf_sha256\tbatch\n2\t1001\tE9030000\teeprom\t0x10\tAABB\tAABB\tflash\t"
      "0x200\tu2.svf\t" +
      kDigest + "\t2\n";
  std::istringstream in(text);
  Ledger ledger;
  std::string error;
  ASSERT_TRUE(ledger.Read(in, error)) << error;
  const LedgerRow* one = ledger.Unit(1);
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(one->fields.size(), 1u);
  EXPECT_EQ(one->files.size(), 1u);
  const LedgerRow* two = ledger.Unit(2);
  ASSERT_NE(two, nullptr);
  ASSERT_EQ(two->fields.size(), 2u);
  EXPECT_EQ(two->fields[0].memory, "eeprom");
  EXPECT_EQ(two->fields[0].address, 0x10u);
  EXPECT_EQ(two->fields[1].memory, "flash");
  EXPECT_EQ(two->fields[1].address, 0x200u);
  EXPECT_EQ(two->fields[1].bytes, (std::vector<uint8_t>{0xAA, 0xBB}));
  ASSERT_EQ(two->files.size(), 1u);
  EXPECT_EQ(two->files[0].first, "u2.svf");
  EXPECT_EQ(ledger.OfFile("u2.svf"), two);

  // A row of one field where the columns name two is no unit's row.
  std::istringstream short_row(
      std::string(
          "# unit\tserial\tbytes\tmemory\taddress\tserial2\tbytes2\tmemory2\taddress2\tsvf\t"
          "svf_sha256\tbatch\n1\t1000\tE8030000\teeprom\t0x10\tu1.svf\t") +
      kDigest + "\t1\n");
  EXPECT_FALSE(ledger.Read(short_row, error));
  EXPECT_EQ(error, "line 2 is not a unit's row");
}

}  // namespace
}  // namespace zelsim
