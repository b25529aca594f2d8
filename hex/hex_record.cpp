// HexRecordLine().
#include "hex/hex_record.h"

#include "io/messages.h"

namespace vudezo {

// Formats one record from left to right while summing its count, address bytes, type and data for
// the closing checksum.
std::string HexRecordLine(uint8_t type, uint16_t address, const uint8_t* data, size_t length) {
  unsigned sum = static_cast<unsigned>(length) + (address >> 8) + (address & 0xFF) + type;
  std::string line = Format(":%02X%04X%02X", static_cast<unsigned>(length), address, type);
  for (size_t i = 0; i < length; ++i) {
    line += Format("%02X", data[i]);
    sum += data[i];
  }
  // When the sum's low byte is 0, the subtraction gives 0x100, and the outer mask keeps that to
  // two digits, 00.
  line += Format("%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line;
}

}  // namespace vudezo
