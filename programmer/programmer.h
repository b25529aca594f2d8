// The Programmer: owns the memory image and the scan buffers, and writes the target's
// programming sequences (programming mode, erase, signature, flash, EEPROM, fuses and lock bits)
// through the Writer it is given, whatever formats stand behind it. Nothing here decides a
// verification: compare scans carry the expected bits and a mask, and the JTAG player compares.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hex/hex_image.h"
#include "io/io.h"
#include "io/sha256.h"
#include "programmer/zel.h"
#include "run/words.h"
#include "writer/writer.h"

namespace vudezo {

// What a flash write needs to know of the run: how flash is loaded, the page write's wait and
// its form, the chain around the target (page data must reach it alone) and the page size.
struct FlashJob {
  FlashMode mode = FlashMode::kSerial;
  int32_t wait = 0;
  WaitForm waitForm = WaitForm::kSeconds;
  ChainDescription chain;
  int32_t pageSize = 0;
};

class Programmer {
 public:
  explicit Programmer(const Io& io);

  // Begins the run's outputs on `out`, which every sequence then writes to; `out` must outlive
  // the programmer's use of it. The sequences are written only between Open_Svf and Close_Svf.
  bool Open_Svf(Writer& out, const FileHeader& header);
  // Ends the outputs; false when one could not be written in full. Committing them is the
  // caller's, once every output ended well.
  bool Close_Svf();
  // Loads the image that the flash and EEPROM sequences program and verify from a HEX file
  // (LoadHexImage); a refused image leaves the earlier one.
  LoadResult Load_Hex_Image(const std::string& fileName, uint64_t maxLength,
                            Sha256::Digest* fileDigest = nullptr);
  // Takes an image loaded before, whole 16-bit words from address 0.
  void Use_Image(std::vector<uint8_t> bytes);
  // The unit file's image: 0xFF but for `bytes` at `address`. Until the next image, the flash
  // and EEPROM sequences cover only the field: EEPROM bytes (or the parts of its pages) that
  // hold it; the flash pages that hold it, every other byte 0xFF, which programming leaves as it
  // finds it; and their verification compares the field's bytes alone.
  void Load_Field_Image(uint32_t address, const std::vector<uint8_t>& bytes);
  // Grows the scan buffers so that the longest scan of a page of this size fits.
  void SizeScanBuffers(int32_t flashPageSize);
  // The target's own times of a flash page write, a chip erase and every other write, in
  // milliseconds without the margin: what a replay of each poll waits, for the outputs' cost.
  void Set_Device_Waits(int32_t flashWait, int32_t eraseWait, int32_t writeWait);
  // With `keep`, Prog_Flash leaves out the pages whose bytes are all 0xFF, and Prog_EEPROM such
  // pages, or such bytes in byte mode: after a chip erase they hold those bytes already.
  void Set_Keep_Erased(bool keep) { keepErased_ = keep; }

  bool Enter_Prog_Mode();
  bool Leave_Prog_Mode();
  bool Chip_Erase(int32_t eraseWait, WaitForm waitForm);
  // With `operation`, the compare is part of that operation: no heading of its own, and the map
  // names it so.
  bool Verify_Signature(uint32_t signature, const char* operation = nullptr);
  bool Prog_Fuses(uint32_t fuseValue, int32_t writeWait, WaitForm waitForm, uint8_t fuseBytes);
  bool Verify_Fuses(uint32_t fuseValue, uint32_t fuseMask, uint8_t fuseBytes);
  bool Prog_LockBits(uint8_t lockValue, int32_t writeWait, WaitForm waitForm);
  bool Verify_LockBits(uint8_t lockValue, uint8_t lockMask);
  bool Prog_Flash(const FlashJob& job);
  bool Verify_Flash(FlashMode flashMode, int32_t flashPageSize, const char* operation = nullptr);
  bool Prog_EEPROM(int32_t writeWait, WaitForm waitForm, int32_t eepromPageSize);
  bool Verify_EEPROM(const char* operation = nullptr);

  // What a unit file compares of the common data before it writes anything: the images the
  // common file programmed (none: not given) and, in each memory, the unit's fields, [first,
  // end) byte ranges that the compare leaves out.
  struct CommonSample {
    const std::vector<uint8_t>* flash = nullptr;
    const std::vector<uint8_t>* eeprom = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> flashFields, eepromFields;
  };
  // Verify_Common: the signature, then the flash pages that hold the image's first and last
  // bytes that are not 0xFF, and the EEPROM's likewise (in byte mode, those bytes), each under
  // a mask that leaves the fields out, so that a unit file played twice still passes; with a
  // sample, the writers settle the compares (Write_Settle) before anything is written. It
  // leaves the image of a field-only compare, which the next image replaces.
  bool Verify_Common(uint32_t signature, const CommonSample& sample, FlashMode flashMode,
                     int32_t flashPageSize, int32_t eepromPageSize);

  const std::vector<uint8_t>& Image() const { return image; }
  uint32_t ImageLength() const { return imageLength; }

  // One step of a fixed sequence: a comment, then at most one statement.
  enum class Op : uint8_t {
    kNone,     // comment only
    kSir,      // instruction `code`
    kCommand,  // 15-bit command `code`, `data`
    kLoadArg,  // 15-bit command `code`, data byte arg[`arg`]
    kRead,     // 15-bit command `code`, `data` expecting arg[`arg`] under mask[`arg`]
    kWait,     // the write wait, in the run's form; a poll repeats the last command
    kScan1,    // 1-bit scan of `data`
    kScan16,   // 16-bit scan of `code`, `data`
  };
  struct Step {
    const char* comment;  // null for none
    uint8_t level;
    Op op;
    uint8_t code;
    uint8_t data;
    uint8_t arg;
    bool extendedOnly;  // written only for devices with an extended fuse byte
  };
  struct StepArgs {
    uint8_t value[4];
    uint8_t mask[4];
    int32_t wait;
    int32_t deviceWait;  // the target's own time of the write that `wait` waits for
    WaitForm waitForm;
    bool extended;
    // What the compare of a kRead step, or the poll of a kWait step, covers: `memory` from
    // first[arg] to last[arg], written by `operation`; nothing is declared while it is null.
    const char* operation;
    Memory memory;
    uint32_t first[4];
    uint32_t last[4];
  };

 private:
  void RunSteps(const Step* steps, size_t count, const StepArgs& args);
  template <size_t N>
  void RunSteps(const Step (&steps)[N], const StepArgs& args) {
    RunSteps(steps, N, args);
  }
  // The writer's operations of a table, into `compiled_`: the one place that turns a step into
  // scans. Every argument a step names is left to each writing: value[i] is argument i and
  // mask[i] argument kMaskArgs + i. The wait, in the run's form (a pause of `wait` ms or TCK
  // cycles, or a poll that repeats the command before it), the steps of the extended fuse byte
  // and what the compares cover (for outputs that take scopes) are taken from `args`; with
  // `scopeInArgs`, the addresses they cover are left to each writing too, as the arguments from
  // kScopeArgs on (PutScope).
  static constexpr size_t kMaskArgs = sizeof StepArgs::value;
  static constexpr size_t kScopeArgs = kMaskArgs + sizeof StepArgs::mask;
  static constexpr size_t kArgs = kScopeArgs + PatternStep::kScopeArgs;
  static_assert(kArgs < PatternStep::kFixed, "an argument's number must not read as fixed");
  struct StepCompiler;
  void Compile(const Step* steps, size_t count, const StepArgs& args, bool scopeInArgs);
  // A table that a loop writes once per word or byte, as a pattern of the writer.
  template <size_t N>
  Writer::PatternId DefineSteps(const Step (&steps)[N], const StepArgs& args) {
    Compile(steps, N, args, true);
    return out_->DefinePattern(compiled_.data(), compiled_.size());
  }
  // The addresses that a writing's compares cover, into its arguments; the loops fill them in
  // only for outputs that take scopes.
  static_assert(PatternStep::kScopeArgs == 8, "first and last address, four bytes each");
  static void PutScope(uint8_t* args, uint32_t first, uint32_t last) {
    for (int i = 0; i < 4; ++i) {
      args[kScopeArgs + i] = static_cast<uint8_t>(first >> (24 - 8 * i));
      args[kScopeArgs + 4 + i] = static_cast<uint8_t>(last >> (24 - 8 * i));
    }
  }
  // The loops fill the arguments in place: packing a StepArgs per word made the processor wait
  // for its byte stores to reach a wider load (a tenth of serial -t1, perf).
  void WriteSteps(Writer::PatternId id, const uint8_t (&args)[kArgs]) {
    out_->WritePattern(id, args);
  }
  // Writes the pattern once for every unit (word or byte) from `first` to before `end`, in runs
  // of up to kRunLength units a call; `fill(unit, args)` sets the arguments the pattern names.
  static constexpr uint32_t kRunLength = 256;
  template <typename Fill>
  void WriteStepsRun(Writer::PatternId id, uint32_t first, uint32_t end, Fill fill) {
    while (first < end) {
      const uint32_t n = end - first < kRunLength ? end - first : kRunLength;
      for (uint32_t i = 0; i < n; ++i) fill(first + i, runArgs_[i]);
      out_->WritePatternRun(id, runArgs_[0], kArgs, n);
      first += n;
    }
  }
  uint8_t PageByte(uint32_t word, int32_t i) const;
  // True when the run leaves image bytes `from` to before `to` (or its end) as the erase left
  // them: under Set_Keep_Erased, when they are all 0xFF.
  bool LeftErased(uint64_t from, uint64_t to) const;
  // The `flashPageSize` bytes of the page at `word`, last byte first, into `out`.
  void ReversedPage(uint32_t word, int32_t flashPageSize, uint8_t* out) const;
  // Serial mode's words of a page, from word `first` up to `end`, the high address byte in
  // page[0] renewed where it changes.
  void LoadSerialWords(Writer::PatternId pageAddress, Writer::PatternId serialWord, uint32_t first,
                       uint32_t end, uint8_t (&page)[kArgs]);
  // Prog_EEPROM a byte at a time, and a page at a time.
  void ProgEepromBytes(const StepArgs& a);
  void ProgEepromPages(const StepArgs& a, uint32_t pageSize);
  void LoadFlashPage(FlashMode flashMode, uint32_t word, int32_t flashPageSize);
  // In page mode the page's bytes go to `tdo`; the other fields are the same for every page
  // and set once, by PageReadFields.
  void ReadFlashPage(FlashMode flashMode, uint32_t word, int32_t flashPageSize,
                     const char* operation);
  void PageReadFields(int32_t flashPageSize);

  // The bytes the sequences cover, [SpanFirst(), SpanEnd()), and the mask of a compare of one
  // byte: all of the image, unless a unit field's image narrows them to the field.
  uint32_t SpanFirst() const { return fieldOnly_ ? fieldFirst_ : 0; }
  uint32_t SpanEnd() const { return fieldOnly_ ? fieldEnd_ : imageLength; }
  uint8_t CompareMask(uint64_t byte) const {
    if (!fieldOnly_) return 0xFF;
    if (byte < fieldFirst_ || byte >= fieldEnd_) return 0x00;
    for (const auto& [first, end] : leftOut_) {
      if (byte >= first && byte < end) return 0x00;
    }
    return 0xFF;
  }
  // The image of a compare of [first, end) of `bytes`, the bytes of `leftOut` masked.
  void Load_Compare_Image(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t end,
                          const std::vector<std::pair<uint32_t, uint32_t>>& leftOut);
  // The first flash page that holds a byte of the span, as a word address.
  uint32_t FirstPageWord(uint32_t pageWords) const {
    return SpanFirst() / 2 / pageWords * pageWords;
  }

  std::vector<uint8_t> image;
  uint32_t imageLength = 0;
  bool fieldOnly_ = false;
  uint32_t fieldFirst_ = 0;
  uint32_t fieldEnd_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> leftOut_;  // of the span, not compared
  uint8_t fillByte = 0xFF;
  std::vector<uint8_t> tdi, tdo, mask;
  std::vector<PatternStep> compiled_;
  uint8_t runArgs_[kRunLength][kArgs] = {};
  Writer* out_ = nullptr;
  struct DeviceWaits {
    int32_t flash = 0, erase = 0, write = 0;
  } deviceWaits_;
  bool keepErased_ = false;
  const Io& io_;
};

}  // namespace vudezo
