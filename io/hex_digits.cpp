// Hexadecimal digit pairs: the vector forms and the byte-wise forms that finish their tails.
#include "io/hex_digits.h"

#include <cstring>

#include "io/scanner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vudezo {

namespace {

bool DecodeBytewise(const char* text, size_t pairs, uint8_t* bytes) {
  const auto& classes = scan_detail::kClasses.of;
  uint8_t flags = 0;
  for (size_t i = 0; i < pairs; ++i) {
    uint8_t hi = classes[static_cast<unsigned char>(text[2 * i]) + 1];
    uint8_t lo = classes[static_cast<unsigned char>(text[2 * i + 1]) + 1];
    flags |= hi | lo;
    bytes[i] = static_cast<uint8_t>((hi & 0x0F) << 4 | (lo & 0x0F));
  }
  return (flags & scan_detail::kNotHex) == 0;
}

#if defined(__SSE2__)
// Digits of the 16 nibbles in `n` (each 0..15): '0' + n, and 'a' - 10 + n from 10 on.
inline __m128i Digits(__m128i n) {
  const __m128i letters =
      _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
  return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
}

// Values of 16 characters, each 0..15; `bad` collects, per byte, whether a character was none
// of 0-9, a-f, A-F. Unsigned compares are made as signed ones after flipping the top bit.
inline __m128i Values(__m128i c, __m128i& bad) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  // Unsigned c - base < span, as a signed compare of the flipped difference.
  auto below = [&](__m128i v, char base, char span) {
    __m128i d = _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8(base)), flip);
    return _mm_cmplt_epi8(d, _mm_set1_epi8(static_cast<char>(span ^ 0x80)));
  };
  const __m128i digit = below(c, '0', 10);
  const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));  // 'A'-'F' to 'a'-'f'
  const __m128i letter = below(lower, 'a', 6);
  bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_or_si128(digit, letter), _mm_set1_epi8(-1)));
  const __m128i fromDigit = _mm_and_si128(digit, _mm_sub_epi8(c, _mm_set1_epi8('0')));
  const __m128i fromLetter = _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10)));
  return _mm_or_si128(fromDigit, fromLetter);
}

// 16 bytes into 32 digits, each byte's high digit first.
inline void EncodeBlock(const uint8_t* bytes, char* out) {
  const __m128i low = _mm_set1_epi8(0x0F);
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  __m128i hi = Digits(_mm_and_si128(_mm_srli_epi16(b, 4), low));
  __m128i lo = Digits(_mm_and_si128(b, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(hi, lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(hi, lo));
}

// 16 pairs of digits into 16 bytes. In each 16-bit lane the pair's first digit is the low byte,
// so a byte is low << 4 | high.
inline void DecodeBlock(const char* text, uint8_t* bytes, __m128i& bad) {
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  __m128i a = Values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), bad);
  __m128i b = Values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)), bad);
  a = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(a, lowByte), 4), _mm_srli_epi16(a, 8));
  b = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, lowByte), 4), _mm_srli_epi16(b, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_packus_epi16(a, b));
}
#endif

uint8_t SumBytewise(const uint8_t* bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum);
}

}  // namespace

char* EncodeHexLong(char* out, const uint8_t* bytes, size_t count) {
#if defined(__SSE2__)
  if (count >= 16) {
    size_t i = 0;
    for (; i + 16 <= count; i += 16) EncodeBlock(bytes + i, out + 2 * i);
    // The rest as a block that ends with the last byte and overlaps the one before, rather than
    // pair by pair: wrapped lines leave a tail of up to 15 bytes on every line (page load spent
    // a tenth of its time on them, perf).
    if (i < count) EncodeBlock(bytes + count - 16, out + 2 * (count - 16));
    return out + 2 * count;
  }
#endif
  for (size_t i = 0; i < count; ++i) std::memcpy(out + 2 * i, kHexPairs.text + 2 * bytes[i], 2);
  return out + 2 * count;
}

bool DecodeHex(const char* text, size_t pairs, uint8_t* bytes) {
#if defined(__SSE2__)
  // The tail goes pair by pair, not as a block that overlaps the one before: the reader then
  // copies the bytes in 16-byte loads, which the processor cannot take from two overlapping
  // stores without a stall.
  __m128i bad = _mm_setzero_si128();
  for (; pairs >= 16; pairs -= 16, text += 32, bytes += 16) DecodeBlock(text, bytes, bad);
  if (_mm_movemask_epi8(bad) != 0) return false;
#endif
  return DecodeBytewise(text, pairs, bytes);
}

uint8_t SumBytes(const uint8_t* bytes, size_t count) {
#if defined(__SSE2__)
  // Each block's bytes summed in two 64-bit lanes; the tail byte by byte, since the decoder
  // stored it so and a block that overlapped it would wait for those stores.
  __m128i sums = _mm_setzero_si128();
  for (; count >= 16; count -= 16, bytes += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(b, _mm_setzero_si128()));
  }
  const unsigned blocks = static_cast<unsigned>(_mm_cvtsi128_si32(sums)) +
                          static_cast<unsigned>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  return static_cast<uint8_t>(blocks + SumBytewise(bytes, count));
#else
  return SumBytewise(bytes, count);
#endif
}

}  // namespace vudezo
