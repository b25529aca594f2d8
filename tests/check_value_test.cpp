// The check values: each kind against its known value, and the value written into an image
// over its range, bytes the image leaves out counted as 0xFF, in either byte order.
#include "unit/check_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vudezo {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(CheckValueTest, KnownValuesOfEachKind) {
  const std::string check = "123456789";
  const auto* text = reinterpret_cast<const uint8_t*>(check.data());
  const Bytes ones(1000, 0xFF);
  const struct {
    CheckKind kind;
    const uint8_t* bytes;
    size_t count;
    uint32_t value;
  } cases[] = {
      // The check values of "123456789" that every CRC catalogue gives.
      {CheckKind::kCrc32, text, 9, 0xCBF43926},
      {CheckKind::kCrc16, text, 9, 0x29B1},
      {CheckKind::kSum8, text, 9, 0xDD},
      {CheckKind::kSum16, text, 9, 0x01DD},
      // Nothing: the initial values, as they come out.
      {CheckKind::kCrc32, text, 0, 0x00000000},
      {CheckKind::kCrc16, text, 0, 0xFFFF},
      // A thousand erased bytes: the sums wrap.
      {CheckKind::kSum8, ones.data(), 1000, (255 * 1000) & 0xFF},
      {CheckKind::kSum16, ones.data(), 1000, (255 * 1000) & 0xFFFF},
      {CheckKind::kCrc32, ones.data(), 4, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckValueOf(c.kind, c.bytes, c.count), c.value)
        << CheckKindName(c.kind) << " of " << c.count << " bytes";
  }
  EXPECT_EQ(CheckValueWidth(CheckKind::kCrc32), 4u);
  EXPECT_EQ(CheckValueWidth(CheckKind::kCrc16), 2u);
  EXPECT_EQ(CheckValueWidth(CheckKind::kSum8), 1u);
  EXPECT_EQ(CheckValueWidth(CheckKind::kSum16), 2u);
}

TEST(CheckValueTest, WrittenAtItsAddressOverTheRangeWithTheImagesGapsAsErased) {
  // "1234" at 0 to 3, the placeholder at 8 to 11; the range 0 to 5 reaches past the image's
  // data, where the bytes count as 0xFF.
  const Bytes image = {'1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  Bytes expected(image.begin(), image.begin() + 4);
  expected.push_back(0xFF);
  expected.push_back(0xFF);
  const uint32_t crc = CheckValueOf(CheckKind::kCrc32, expected.data(), expected.size());

  Bytes lsb = image;
  ApplyCheckValue(lsb, {CheckKind::kCrc32, 8, 0, 5, false});
  EXPECT_EQ(lsb, (Bytes{'1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF, uint8_t(crc), uint8_t(crc >> 8),
                        uint8_t(crc >> 16), uint8_t(crc >> 24)}));
  Bytes msb = image;
  ApplyCheckValue(msb, {CheckKind::kCrc32, 8, 0, 5, true});
  EXPECT_EQ(Bytes(msb.begin() + 8, msb.end()),
            (Bytes{uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)}));

  // A value past the image's end grows it, to whole words; the range there is 0xFF.
  Bytes grown = {0x01, 0x02};
  ApplyCheckValue(grown, {CheckKind::kSum16, 5, 0, 3, false});
  const uint32_t sum = 0x01 + 0x02 + 0xFF + 0xFF;
  EXPECT_EQ(grown, (Bytes{0x01, 0x02, 0xFF, 0xFF, 0xFF, uint8_t(sum), uint8_t(sum >> 8), 0xFF}));
}

}  // namespace
}  // namespace vudezo
