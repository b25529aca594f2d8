// The image of a unit file: the field alone, which narrows the flash and EEPROM sequences to the
// bytes that hold it.
#include <algorithm>

#include "programmer/programmer.h"

namespace vudezo {

void Programmer::Load_Field_Image(uint32_t address, const std::vector<uint8_t>& bytes) {
  const size_t end = address + bytes.size();
  // Whole 16-bit words, as every image.
  std::vector<uint8_t> fresh((end + 1) & ~size_t{1}, fillByte);
  std::copy(bytes.begin(), bytes.end(), fresh.begin() + address);
  Use_Image(std::move(fresh));
  fieldOnly_ = true;
  fieldFirst_ = address;
  fieldEnd_ = static_cast<uint32_t>(end);
}

}  // namespace vudezo
