// Intel HEX text for tests: records with their checksums worked out, so that a case states only
// what it is about (a type, an address, a broken checksum) and never a hand-computed byte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vudezo::testing {

// One record line. `checksumDelta` is added to the correct checksum, to break it on purpose.
inline std::string HexRecordText(uint8_t type, uint16_t address, const std::vector<uint8_t>& bytes,
                                 int checksumDelta = 0) {
  char pair[3];
  unsigned sum = static_cast<unsigned>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
  std::string line = ":";
  auto put = [&](unsigned value) {
    std::snprintf(pair, sizeof pair, "%02X", value & 0xFF);
    line += pair;
  };
  put(static_cast<unsigned>(bytes.size()));
  put(address >> 8);
  put(address & 0xFF);
  put(type);
  for (uint8_t b : bytes) {
    put(b);
    sum += b;
  }
  put(0x100 - (sum & 0xFF) + static_cast<unsigned>(checksumDelta));
  return line + "\n";
}

inline std::string DataRecord(uint16_t address, const std::vector<uint8_t>& bytes) {
  return HexRecordText(0x00, address, bytes);
}
inline std::string SegmentRecord(uint16_t segment) {
  return HexRecordText(0x02, 0, {uint8_t(segment >> 8), uint8_t(segment)});
}
inline std::string LinearRecord(uint16_t upper) {
  return HexRecordText(0x04, 0, {uint8_t(upper >> 8), uint8_t(upper)});
}
inline std::string EndRecord() {
  return ":00000001FF\n";
}

// A whole file that puts `bytes` at the 32-bit `address`, reaching above 64 KiB through an
// extended linear address record. The bytes must not cross a 64 KiB boundary.
inline std::string HexFileWith(uint32_t address, const std::vector<uint8_t>& bytes) {
  std::string text;
  if (address > 0xFFFF) text += LinearRecord(static_cast<uint16_t>(address >> 16));
  return text + DataRecord(static_cast<uint16_t>(address), bytes) + EndRecord();
}

}  // namespace vudezo::testing
