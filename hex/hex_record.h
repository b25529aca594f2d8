// The Intel HEX record line: the one place that formats a record. zelsim writes its memory
// dumps with it, and the tests build their HEX input with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vudezo {

// ":LLAAAATT<data>CC" and a line break: `length` bytes (at most 255) of `data` at `address`, in
// upper-case digits, with the checksum that makes the record's bytes add up to 0 modulo 256.
std::string HexRecordLine(uint8_t type, uint16_t address, const uint8_t* data, size_t length);

}  // namespace vudezo
