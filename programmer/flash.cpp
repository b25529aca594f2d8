// Flash programming and verification in the three modes: serial (commands per word), page
// load (one scan per page) and byte-wise page load (one 8-bit scan per byte).
#include <algorithm>
#include <cstring>

#include "programmer/programmer.h"

namespace vudezo {

namespace {

using Op = Programmer::Op;
using Step = Programmer::Step;

constexpr Step kProgOpening[] = {
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"2a. Enter Flash Write", 3, Op::kCommand, 0x23, 0x10, 0, false},
};

// Arguments: address high byte, address low byte.
constexpr Step kProgPageAddress[] = {
    {"2b. Load Address High Byte", 3, Op::kLoadArg, 0x07, 0, 0, false},
    {"2c. Load Address Low Byte", 3, Op::kLoadArg, 0x03, 0, 1, false},
    {"PROG_PAGELOAD", 3, Op::kSir, jtag::kProgPageLoad, 0, 0, false},
};

constexpr Step kSerialPageAddress[] = {
    {"2b. Load Address High Byte", 3, Op::kLoadArg, 0x07, 0, 0, false},
};

// Arguments: -, address low byte, data low byte, data high byte.
constexpr Step kSerialWord[] = {
    {"2c. Load Address Low Byte", 3, Op::kLoadArg, 0x03, 0, 1, false},
    {"2d. Load Data Low Byte", 3, Op::kLoadArg, 0x13, 0, 2, false},
    {"2e. Load Data High Byte", 3, Op::kLoadArg, 0x17, 0, 3, false},
    {"2f. Latch Data", 3, Op::kCommand, 0x37, 0x00, 0, false},
    {"2f. (High)", 3, Op::kCommand, 0x77, 0x00, 0, false},
    {"2f. (Low)", 3, Op::kCommand, 0x37, 0x00, 0, false},
};

constexpr Step kWritePage[] = {
    {"2g. Write Page", 3, Op::kCommand, 0x37, 0x00, 0, false},
    {"2g.", 3, Op::kCommand, 0x35, 0x00, 0, false},
    {"2g.", 3, Op::kCommand, 0x37, 0x00, 0, false},
    {"2g.", 3, Op::kCommand, 0x37, 0x00, 0, false},
    {"2h. \"Poll\" for Page Write complete", 3, Op::kWait, 0, 0, 0, false},
};

constexpr Step kVerifyOpening[] = {
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
    {"3a. Enter Flash Read", 3, Op::kCommand, 0x23, 0x02, 0, false},
};

// Arguments: address high byte, address low byte.
constexpr Step kVerifyPageAddress[] = {
    {"3b. Load Address High Byte", 3, Op::kLoadArg, 0x07, 0, 0, false},
    {"3c. Load Address Low Byte", 3, Op::kLoadArg, 0x03, 0, 1, false},
    {"PROG_PAGEREAD", 3, Op::kSir, jtag::kProgPageRead, 0, 0, false},
};

// Arguments: address high byte, address low byte, data low byte, data high byte.
constexpr Step kVerifyWord[] = {
    {"3b. Load Address High Byte", 3, Op::kLoadArg, 0x07, 0, 0, false},
    {"3c. Load Address Low Byte", 3, Op::kLoadArg, 0x03, 0, 1, false},
    {"3d. Load Data Low and High Byte", 3, Op::kCommand, 0x32, 0x00, 0, false},
    {"3d. (Low Byte)", 3, Op::kRead, 0x36, 0x00, 2, false},
    {"3d. (High Byte)", 3, Op::kRead, 0x37, 0x00, 3, false},
};

constexpr Step kBackToCommands[] = {
    {"PROG_COMMANDS", 3, Op::kSir, jtag::kProgCommands, 0, 0, false},
};

// to[count - 1 - i] = from[i], eight bytes per step: a byte at a time, reversing a page cost
// page load a tenth of its time (perf, 128 KiB image).
void ReverseCopy(const uint8_t* from, size_t count, uint8_t* to) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t v;
    std::memcpy(&v, from + i, 8);
    v = __builtin_bswap64(v);
    std::memcpy(to + count - i - 8, &v, 8);
  }
  for (; i < count; ++i) to[count - 1 - i] = from[i];
}

}  // namespace

uint8_t Programmer::PageByte(uint32_t word, int32_t i) const {
  uint64_t at = uint64_t{word} * 2 + static_cast<uint64_t>(i);
  return at < imageLength ? image[at] : 0xFF;
}

void Programmer::ReversedPage(uint32_t word, int32_t flashPageSize, uint8_t* out) const {
  // The page's first byte goes last: written rightmost, shifted first. Bytes past the image
  // are 0xFF.
  const auto size = static_cast<uint64_t>(flashPageSize);
  const uint64_t start = uint64_t{word} * 2;
  const uint64_t inside = start < imageLength ? std::min<uint64_t>(size, imageLength - start) : 0;
  std::fill(out, out + (size - inside), uint8_t{0xFF});
  if (inside > 0) {
    ReverseCopy(image.data() + start, static_cast<size_t>(inside), out + (size - inside));
  }
}

void Programmer::LoadFlashPage(FlashMode flashMode, uint32_t word, int32_t flashPageSize) {
  if (flashMode == FlashMode::kPageLoad) {
    ReversedPage(word, flashPageSize, tdi.data());
    out_->Write_SDR(static_cast<uint32_t>(flashPageSize) * 8, tdi.data(), nullptr, nullptr);
  } else {
    for (int32_t i = 0; i < flashPageSize; ++i) {
      tdi[0] = PageByte(word, i);
      out_->Write_SDR(8, tdi.data(), nullptr, nullptr);
    }
  }
}

bool Programmer::Prog_Flash(const FlashJob& job) {
  const int32_t flashPageSize = job.pageSize;
  const bool pageLoad = job.mode != FlashMode::kSerial;
  const char* heading = pageLoad ? "Prog_Flash_PAGELOAD" : "Prog_Flash";
  out_->Comment(heading, 2);
  RunSteps(kProgOpening, StepArgs{});
  // Page data must reach the target alone: header and trailer bits would misalign the page.
  const bool chain = job.chain.hdrDevices != 0 || job.chain.tdrDevices != 0;
  StepArgs wait{};
  wait.wait = job.wait;
  wait.deviceWait = deviceWaits_.flash;
  wait.waitForm = job.waitForm;
  wait.operation = heading;
  wait.memory = Memory::kFlash;
  const uint32_t words = imageLength / 2;
  const auto pageWords = static_cast<uint32_t>(flashPageSize / 2);
  // Every table of the loop is a pattern: compiling a table per page cost page load a tenth of
  // its time (perf, 128 KiB image).
  const auto pageAddress = pageLoad ? DefineSteps(kProgPageAddress, StepArgs{})
                                    : DefineSteps(kSerialPageAddress, StepArgs{});
  const auto backToCommands = DefineSteps(kBackToCommands, StepArgs{});
  const auto serialWord = DefineSteps(kSerialWord, StepArgs{});
  const auto writePage = DefineSteps(kWritePage, wait);
  uint8_t page[kArgs] = {};
  for (uint32_t w = FirstPageWord(pageWords); w < words; w += pageWords) {
    // A page left out is neither loaded nor written; serial mode leaves out its words too.
    if (LeftErased(uint64_t{w} * 2, (uint64_t{w} + pageWords) * 2)) continue;
    page[0] = static_cast<uint8_t>(w >> 8);
    page[1] = static_cast<uint8_t>(w);
    // The write covers the words loaded: a whole page in the page-load modes (past the image,
    // 0xFF), the image's words of the page in serial mode.
    const uint32_t last = pageLoad ? w + pageWords - 1 : std::min(w + pageWords, words) - 1;
    PutScope(page, w, last);
    WriteSteps(pageAddress, page);
    if (pageLoad) {
      if (chain) out_->Write_Head_Trailer(ChainDescription{});
      out_->Comment("Load Data Page", 3);
      LoadFlashPage(job.mode, w, flashPageSize);
      if (chain) out_->Write_Head_Trailer(job.chain);
      WriteSteps(backToCommands, page);
    } else {
      LoadSerialWords(pageAddress, serialWord, w, std::min(w + pageWords, words), page);
    }
    WriteSteps(writePage, page);
  }
  return true;
}

void Programmer::LoadSerialWords(Writer::PatternId pageAddress, Writer::PatternId serialWord,
                                 uint32_t first, uint32_t end, uint8_t (&page)[kArgs]) {
  for (uint32_t v = first; v < end;) {
    // A page of more than 256 words, or one that straddles a multiple of 256, carries the low
    // byte past 255: the high byte must follow it, or the words land 256 too low.
    if (static_cast<uint8_t>(v >> 8) != page[0]) {
      page[0] = static_cast<uint8_t>(v >> 8);
      WriteSteps(pageAddress, page);
    }
    // The words up to the next multiple of 256, where the high byte changes.
    const uint32_t stop = std::min(end, (v | 0xFFu) + 1);
    WriteStepsRun(serialWord, v, stop, [this](uint32_t u, uint8_t* word) {
      word[1] = static_cast<uint8_t>(u);
      word[2] = image[2 * size_t{u}];
      word[3] = image[2 * size_t{u} + 1];
    });
    v = stop;
  }
}

void Programmer::ReadFlashPage(FlashMode flashMode, uint32_t word, int32_t flashPageSize,
                               const char* operation) {
  if (flashMode == FlashMode::kPageLoad) {
    if (out_->TakesScopes()) {
      out_->Write_Scope(
          {operation, Memory::kFlash, word, word + static_cast<uint32_t>(flashPageSize / 2) - 1});
    }
    // TDI, MASK and the byte after the page are PageReadFields'; a unit field's page compares
    // only the field's bytes.
    ReversedPage(word, flashPageSize, tdo.data());
    if (fieldOnly_) {
      for (int32_t i = 0; i < flashPageSize; ++i) {
        mask[static_cast<size_t>(flashPageSize - 1 - i)] =
            CompareMask(uint64_t{word} * 2 + static_cast<uint64_t>(i));
      }
    }
    out_->Write_SDR(static_cast<uint32_t>(flashPageSize) * 8 + 8, tdi.data(), tdo.data(),
                    mask.data());
  } else {
    tdi[0] = 0xFF;
    const bool scopes = out_->TakesScopes();
    for (int32_t i = 0; i < flashPageSize; ++i) {
      if (scopes) {
        const uint32_t at = word + static_cast<uint32_t>(i / 2);
        out_->Write_Scope({operation, Memory::kFlash, at, at});
      }
      tdo[0] = PageByte(word, i);
      mask[0] = CompareMask(uint64_t{word} * 2 + static_cast<uint64_t>(i));
      out_->Write_SDR(8, tdi.data(), tdo.data(), mask.data());
    }
  }
}

void Programmer::PageReadFields(int32_t flashPageSize) {
  std::fill(tdi.begin(), tdi.begin() + flashPageSize, uint8_t{0xFF});
  std::fill(mask.begin(), mask.begin() + flashPageSize, uint8_t{0xFF});
  // One more byte, shifted first: the copy of the first byte that the read register holds
  // before the stream starts. It is not compared.
  tdi[flashPageSize] = 0xFF;
  tdo[flashPageSize] = 0xFF;
  mask[flashPageSize] = 0x00;
}

bool Programmer::Verify_Flash(FlashMode flashMode, int32_t flashPageSize, const char* operation) {
  const bool pageLoad = flashMode != FlashMode::kSerial;
  const char* heading = operation != nullptr ? operation
                        : pageLoad           ? "Verify_Flash_PAGELOAD"
                                             : "Verify_Flash";
  if (operation == nullptr) out_->Comment(heading, 2);
  RunSteps(kVerifyOpening, StepArgs{});
  const uint32_t words = imageLength / 2;
  if (pageLoad) {
    const auto pageWords = static_cast<uint32_t>(flashPageSize / 2);
    const auto pageAddress = DefineSteps(kVerifyPageAddress, StepArgs{});
    const auto backToCommands = DefineSteps(kBackToCommands, StepArgs{});
    if (flashMode == FlashMode::kPageLoad) PageReadFields(flashPageSize);
    uint8_t page[kArgs] = {};
    for (uint32_t w = FirstPageWord(pageWords); w < words; w += pageWords) {
      page[0] = static_cast<uint8_t>(w >> 8);
      page[1] = static_cast<uint8_t>(w);
      WriteSteps(pageAddress, page);
      out_->Comment("Load Data Page", 3);
      ReadFlashPage(flashMode, w, flashPageSize, heading);
      WriteSteps(backToCommands, page);
    }
  } else {
    // Both bytes of the word are compared, one scan each.
    StepArgs cover{};
    cover.operation = heading;
    cover.memory = Memory::kFlash;
    const auto verifyWord = DefineSteps(kVerifyWord, cover);
    const bool scopes = out_->TakesScopes();
    WriteStepsRun(verifyWord, SpanFirst() / 2, words, [this, scopes](uint32_t w, uint8_t* word) {
      word[0] = static_cast<uint8_t>(w >> 8);
      word[1] = static_cast<uint8_t>(w);
      word[2] = image[2 * size_t{w}];
      word[3] = image[2 * size_t{w} + 1];
      word[kMaskArgs + 2] = CompareMask(2 * uint64_t{w});
      word[kMaskArgs + 3] = CompareMask(2 * uint64_t{w} + 1);
      if (scopes) PutScope(word, w, w);
    });
  }
  return true;
}

}  // namespace vudezo
