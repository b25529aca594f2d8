// The hex digit codec: the vector steps, the block that overlaps the one before at the end of
// a field, and the pair-wise tails must agree with the plain definition for every length, every
// byte value and every place a bad character can stand.
#include "io/hex_digits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace vudezo {
namespace {

std::string Plain(const std::vector<uint8_t>& bytes) {
  std::string s;
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    s += pair;
  }
  return s;
}

// Lengths around every block boundary of the vector steps, and a whole page.
const size_t kLengths[] = {0, 1, 2, 3, 7, 8, 15, 16, 17, 21, 31, 32, 33, 47, 48, 49, 115, 257};

std::vector<uint8_t> Bytes(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 131 + i * 37 + (i >> 3));
  return v;
}

TEST(HexDigitsTest, EncodesEveryLengthLikeThePlainPairs) {
  for (size_t n : kLengths) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> bytes = Bytes(n, 1);
    // Guards on both sides show a write outside the field.
    std::string out(2 * n + 64, '#');
    char* end = EncodeHex(&out[32], bytes.data(), n);
    EXPECT_EQ(end, &out[32] + 2 * n);
    EXPECT_EQ(out.substr(32, 2 * n), Plain(bytes));
    EXPECT_EQ(out.substr(0, 32), std::string(32, '#'));
    EXPECT_EQ(out.substr(32 + 2 * n), std::string(32, '#'));
  }
}

TEST(HexDigitsTest, EncodesAndDecodesEveryByteValue) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  std::string text(512, ' ');
  EncodeHex(&text[0], all.data(), all.size());
  EXPECT_EQ(text, Plain(all));
  for (const std::string& t :
       {text, [&] {
          std::string upper = text;
          for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          return upper;
        }()}) {
    std::vector<uint8_t> back(256, 0);
    EXPECT_TRUE(DecodeHex(t.data(), 256, back.data()));
    EXPECT_EQ(back, all);
  }
}

TEST(HexDigitsTest, DecodesEveryLengthAndWritesNoMore) {
  for (size_t n : kLengths) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> bytes = Bytes(n, 2);
    const std::string text = Plain(bytes);
    std::vector<uint8_t> out(n + 32, 0xA5);
    EXPECT_TRUE(DecodeHex(text.data(), n, out.data() + 16));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16, out.begin() + 16 + static_cast<long>(n)),
              bytes);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16), std::vector<uint8_t>(16, 0xA5));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 16 + static_cast<long>(n), out.end()),
              std::vector<uint8_t>(16, 0xA5));
  }
}

// The checksum's byte sum in vector steps against the plain sum: every block boundary, the
// longest record's 255 bytes and its checksum, all bytes 0xFF (the largest lane sums), and a
// start off any alignment.
TEST(HexDigitsTest, SumsEveryLengthLikeThePlainSum) {
  std::vector<size_t> lengths(std::begin(kLengths), std::end(kLengths));
  lengths.insert(lengths.end(), {255, 256});
  for (size_t n : lengths) {
    for (unsigned seed : {4u, 0u}) {
      SCOPED_TRACE(::testing::Message() << "length " << n << ", seed " << seed);
      std::vector<uint8_t> bytes =
          seed == 0 ? std::vector<uint8_t>(n + 1, 0xFF) : Bytes(n + 1, seed);
      unsigned plain = 0;
      for (size_t i = 1; i <= n; ++i) plain += bytes[i];
      EXPECT_EQ(SumBytes(bytes.data() + 1, n), static_cast<uint8_t>(plain));
    }
  }
}

// Characters next to the digit ranges in the code table, and ones with the top bit set, which
// a signed compare could take for small values.
TEST(HexDigitsTest, RefusesANonDigitAtEveryPlace) {
  const char kBad[] = {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\x80', '\xb0', '\xe1', '\xff'};
  for (size_t n : {size_t{1}, size_t{4}, size_t{16}, size_t{17}, size_t{21}, size_t{40}}) {
    const std::string good = Plain(Bytes(n, 3));
    std::vector<uint8_t> out(n);
    ASSERT_TRUE(DecodeHex(good.data(), n, out.data()));
    for (size_t at = 0; at < good.size(); ++at) {
      for (char bad : kBad) {
        std::string text = good;
        text[at] = bad;
        EXPECT_FALSE(DecodeHex(text.data(), n, out.data()))
            << "length " << n << ", place " << at << ", character " << int{bad};
      }
    }
  }
}

}  // namespace
}  // namespace vudezo
