// The check value a unit's image carries (-uk): a CRC or a sum over a range of the flash image,
// computed after the unit's fields are patched in, so that it follows every unit's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "unit/unit_options.h"

namespace vudezo {

// The bytes a check value of `kind` takes: 4, 2 or 1.
size_t CheckValueWidth(CheckKind kind);
const char* CheckKindName(CheckKind kind);
// The value of `kind` over `count` bytes: CRC-32 of zlib and Ethernet (reflected 0xEDB88320,
// initial and final XOR 0xFFFFFFFF), CRC-16 CCITT (0x1021, initial 0xFFFF, no final XOR, not
// reflected), or the sum of the bytes modulo 2^8 or 2^16.
uint32_t CheckValueOf(CheckKind kind, const uint8_t* bytes, size_t count);
// Writes the check value of `check` into `image`: the bytes of its range (0xFF past the image's
// end) summed up, its bytes at its address, least significant first unless check.msbFirst; the
// image grows with 0xFF (to whole 16-bit words) to hold them.
void ApplyCheckValue(std::vector<uint8_t>& image, const CheckValueOptions& check);

}  // namespace vudezo
