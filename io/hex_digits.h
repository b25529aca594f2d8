// Hexadecimal digit pairs, both ways: the one encoder of the SVF text (lower-case pairs, most
// significant digit first) and the one decoder of the HEX reader (either case), and the sum of
// the decoded bytes that the reader's checksum test takes. All run 16 bytes at a time with SSE2
// where the target has it, and byte by byte elsewhere, with the same results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vudezo {

// The pair of every byte value, "00" to "ff".
struct HexPairTable {
  char text[512];
  constexpr HexPairTable() : text() {
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
      text[2 * i] = digits[i >> 4];
      text[2 * i + 1] = digits[i & 15];
    }
  }
};
inline constexpr HexPairTable kHexPairs;

// Fields of 16 bytes and more, in vector steps.
char* EncodeHexLong(char* out, const uint8_t* bytes, size_t count);

// Writes the 2 * `count` digits of `bytes` to `out` and returns the end of them. Short fields
// (the 2-byte commands are most statements of a file) are copied pair by pair from the table,
// inline, so a fixed count needs no call.
inline char* EncodeHex(char* out, const uint8_t* bytes, size_t count) {
  if (count >= 16) return EncodeHexLong(out, bytes, count);
  for (size_t i = 0; i < count; ++i) std::memcpy(out + 2 * i, kHexPairs.text + 2 * bytes[i], 2);
  return out + 2 * count;
}

// Decodes `pairs` pairs of digits into `bytes`; false when any character is not a digit (the
// bytes are then unspecified).
bool DecodeHex(const char* text, size_t pairs, uint8_t* bytes);

// The sum of `count` bytes, modulo 256.
uint8_t SumBytes(const uint8_t* bytes, size_t count);

}  // namespace vudezo
