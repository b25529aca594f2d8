// The check values. The CRCs are table-driven: one table each, made once, since a batch computes
// one over a whole image for every unit.
#include "unit/check_value.h"

#include <array>

namespace vudezo {

namespace {

const std::array<uint32_t, 256>& Crc32Table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

const std::array<uint16_t, 256>& Crc16Table() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 8;
      for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
      t[i] = static_cast<uint16_t>(c);
    }
    return t;
  }();
  return table;
}

}  // namespace

size_t CheckValueWidth(CheckKind kind) {
  switch (kind) {
    case CheckKind::kCrc32:
      return 4;
    case CheckKind::kCrc16:
    case CheckKind::kSum16:
      return 2;
    case CheckKind::kSum8:
      return 1;
    case CheckKind::kNone:
      break;
  }
  return 0;
}

const char* CheckKindName(CheckKind kind) {
  switch (kind) {
    case CheckKind::kCrc32:
      return "crc32";
    case CheckKind::kCrc16:
      return "crc16";
    case CheckKind::kSum8:
      return "sum8";
    case CheckKind::kSum16:
      return "sum16";
    case CheckKind::kNone:
      break;
  }
  return "";
}

uint32_t CheckValueOf(CheckKind kind, const uint8_t* bytes, size_t count) {
  switch (kind) {
    case CheckKind::kCrc32: {
      const auto& t = Crc32Table();
      uint32_t c = 0xFFFFFFFFu;
      for (size_t i = 0; i < count; ++i) c = t[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
      return c ^ 0xFFFFFFFFu;
    }
    case CheckKind::kCrc16: {
      const auto& t = Crc16Table();
      uint32_t c = 0xFFFF;
      for (size_t i = 0; i < count; ++i) c = (t[((c >> 8) ^ bytes[i]) & 0xFF] ^ (c << 8)) & 0xFFFF;
      return c;
    }
    case CheckKind::kSum8:
    case CheckKind::kSum16: {
      uint32_t sum = 0;
      for (size_t i = 0; i < count; ++i) sum += bytes[i];
      return sum & (kind == CheckKind::kSum8 ? 0xFFu : 0xFFFFu);
    }
    case CheckKind::kNone:
      break;
  }
  return 0;
}

void ApplyCheckValue(std::vector<uint8_t>& image, const CheckValueOptions& check) {
  const size_t width = CheckValueWidth(check.kind);
  const size_t end = std::max<size_t>(size_t{check.last} + 1, size_t{check.address} + width);
  // Images hold whole 16-bit words; bytes the HEX file left out count as 0xFF.
  if (end > image.size()) image.resize((end + 1) & ~size_t{1}, 0xFF);
  const uint32_t value =
      CheckValueOf(check.kind, image.data() + check.first, size_t{check.last} - check.first + 1);
  for (size_t i = 0; i < width; ++i) {
    const size_t at = check.msbFirst ? width - 1 - i : i;
    image[check.address + at] = static_cast<uint8_t>(value >> (8 * i));
  }
}

}  // namespace vudezo
