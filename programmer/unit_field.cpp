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

void Programmer::Load_Compare_Image(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& leftOut) {
  // Only the span is ever read; the bytes before it stay 0xFF.
  std::vector<uint8_t> fresh((size_t{end} + 1) & ~size_t{1}, fillByte);
  const size_t held = std::min<size_t>(bytes.size(), end);
  if (held > first) std::copy(bytes.begin() + first, bytes.begin() + held, fresh.begin() + first);
  Use_Image(std::move(fresh));
  fieldOnly_ = true;
  fieldFirst_ = first;
  fieldEnd_ = end;
  leftOut_ = leftOut;
}

namespace {

constexpr char kVerifyCommon[] = "Verify_Common";

// The spans a memory's sample compares: the pages (of `page` bytes; 0: single bytes) that hold
// the image's first and last bytes that are not 0xFF, none for an image all 0xFF.
std::vector<std::pair<uint32_t, uint32_t>> SampleSpans(const std::vector<uint8_t>& image,
                                                       uint32_t page) {
  const auto data = [](uint8_t b) { return b != 0xFF; };
  const auto first = std::find_if(image.begin(), image.end(), data);
  if (first == image.end()) return {};
  const auto last = std::find_if(image.rbegin(), image.rend(), data);
  const auto a = static_cast<uint32_t>(first - image.begin());
  const auto b = static_cast<uint32_t>(image.rend() - last - 1);
  const uint32_t size = page == 0 ? 1 : page;
  std::vector<std::pair<uint32_t, uint32_t>> spans = {{a / size * size, a / size * size + size}};
  if (b / size != a / size) spans.push_back({b / size * size, b / size * size + size});
  return spans;
}

}  // namespace

bool Programmer::Verify_Common(uint32_t signature, const CommonSample& sample, FlashMode flashMode,
                               int32_t flashPageSize, int32_t eepromPageSize) {
  out_->Comment(kVerifyCommon, 2);
  Verify_Signature(signature, kVerifyCommon);
  if (sample.flash != nullptr) {
    for (const auto& [first, end] :
         SampleSpans(*sample.flash, static_cast<uint32_t>(flashPageSize))) {
      Load_Compare_Image(*sample.flash, first, end, sample.flashFields);
      Verify_Flash(flashMode, flashPageSize, kVerifyCommon);
    }
  }
  if (sample.eeprom != nullptr) {
    for (const auto& [first, end] :
         SampleSpans(*sample.eeprom, static_cast<uint32_t>(std::max(0, eepromPageSize)))) {
      Load_Compare_Image(*sample.eeprom, first, end, sample.eepromFields);
      Verify_EEPROM(kVerifyCommon);
    }
  }
  // The compares of the common data decide before anything is written. The signature alone
  // finds no common file missing, and is not worth the scans that settling takes.
  if (sample.flash != nullptr || sample.eeprom != nullptr) out_->Write_Settle(jtag::kProgCommands);
  return true;
}

}  // namespace vudezo
