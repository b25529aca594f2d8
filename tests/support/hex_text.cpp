// The HEX text helpers of the tests, over the product's record formatter.
#include "tests/support/hex_text.h"

#include <algorithm>

#include "hex/hex_record.h"
#include "io/messages.h"

namespace vudezo::testing {

std::string HexRecordText(uint8_t type, uint16_t address, const std::vector<uint8_t>& bytes,
                          int checksumDelta) {
  std::string line = HexRecordLine(type, address, bytes.data(), bytes.size());
  // The rewrite adds the delta to the formatter's own checksum, so every delta that is not a
  // multiple of 256 leaves a wrong one.
  if (checksumDelta != 0) {
    // The checksum is the last pair before the line break.
    const size_t at = line.size() - 3;
    const unsigned right = static_cast<unsigned>(std::stoul(line.substr(at, 2), nullptr, 16));
    // The mask wraps the sum to one byte, so the pair stays two digits: FF with a delta of 1
    // becomes 00, and 00 with -1 becomes FF.
    line.replace(at, 2, Format("%02X", (right + static_cast<unsigned>(checksumDelta)) & 0xFF));
  }
  return line;
}

std::string DataRecord(uint16_t address, const std::vector<uint8_t>& bytes) {
  return HexRecordText(0x00, address, bytes);
}

std::string SegmentRecord(uint16_t segment) {
  // The value travels as data, high byte first: 0x1234 gives the bytes 12 34.
  return HexRecordText(0x02, 0, {uint8_t(segment >> 8), uint8_t(segment)});
}

std::string LinearRecord(uint16_t upper) {
  return HexRecordText(0x04, 0, {uint8_t(upper >> 8), uint8_t(upper)});
}

std::string EndRecord() {
  return HexRecordText(0x01, 0, {});
}

std::string HexFileWith(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::string text;
  // Address 0x12345 gives a linear record of 0x0001, then data at 0x2345.
  if (address > 0xFFFF) text += LinearRecord(static_cast<uint16_t>(address >> 16));
  return text + DataRecord(static_cast<uint16_t>(address), bytes) + EndRecord();
}

std::string HexImage(const std::vector<uint8_t>& bytes, uint32_t address) {
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    // The last record takes what is left: 20 bytes give records of 16 and 4.
    const size_t n = std::min<size_t>(16, bytes.size() - at);
    text += HexRecordLine(0x00, static_cast<uint16_t>(address + at), bytes.data() + at, n);
  }
  return text + EndRecord();
}

}  // namespace vudezo::testing
