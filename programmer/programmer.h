// The Programmer: owns the memory image and the scan buffers, and writes the target's
// programming sequences (programming mode, erase, signature, flash, EEPROM, fuses and lock bits)
// through the Writer it is given, whatever formats stand behind it. Nothing here decides a
// verification: compare scans carry the expected bits and a mask, and the JTAG player compares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/io.h"
#include "io/sha256.h"
#include "programmer/zel.h"
#include "writer/writer.h"

namespace vudezo {

enum class LoadResult { kLoaded, kFailed, kTooLarge };

class Programmer {
 public:
  explicit Programmer(const Io& io);

  // Begins the run's outputs on `out`, which every sequence then writes to; `out` must outlive
  // the programmer's use of it. The sequences are written only between Open_Svf and Close_Svf.
  bool Open_Svf(Writer& out, const FileHeader& header);
  // Ends the outputs; false when one could not be written in full. Committing them is the
  // caller's, once every output ended well.
  bool Close_Svf();
  // Builds the image from a HEX file in two passes, measure then fill. An image longer than
  // `maxLength` bytes is refused before it is allocated, and the earlier image stays. With
  // `fileDigest`, a loaded image also gives the SHA-256 of the whole file, taken in the pass
  // that filled the image.
  LoadResult Load_Hex_Image(const std::string& fileName, uint64_t maxLength,
                            Sha256::Digest* fileDigest = nullptr);
  // Grows the scan buffers so that the longest scan of a page of this size fits.
  void SizeScanBuffers(int32_t flashPageSize);

  bool Enter_Prog_Mode();
  bool Leave_Prog_Mode();
  bool Chip_Erase(int32_t eraseWait, uint8_t pollMode);
  bool Verify_Signature(uint32_t signature);
  bool Prog_Fuses(uint32_t fuseValue, int32_t writeWait, uint8_t pollMode, uint8_t fuseBytes);
  bool Verify_Fuses(uint32_t fuseValue, uint32_t fuseMask, uint8_t fuseBytes);
  bool Prog_LockBits(uint8_t lockValue, int32_t writeWait, uint8_t pollMode);
  bool Verify_LockBits(uint8_t lockValue, uint8_t lockMask);
  bool Prog_Flash(uint8_t progMode, int32_t flashWait, int32_t hirBits, int32_t tirBits,
                  int32_t hdrDevices, int32_t tdrDevices, uint8_t pollMode, int32_t flashPageSize);
  bool Verify_Flash(uint8_t progMode, int32_t flashPageSize);
  bool Prog_EEPROM(int32_t writeWait, uint8_t pollMode, int32_t eepromPageSize);
  bool Verify_EEPROM();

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
    uint8_t pollMode;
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
  void Command(uint8_t code, uint8_t data);
  // The run's wait form: a pause of `wait` ms or TCK cycles, or a poll of the ready flag.
  void Wait_Ready(int32_t wait, uint8_t pollMode);
  void Read(uint8_t code, uint8_t data, uint8_t expected, uint8_t compareMask);
  // Tells the outputs what the next compare covers, as `args` gives it for value `arg`.
  void DeclareScope(const StepArgs& args, uint8_t arg);
  uint8_t PageByte(uint32_t word, int32_t i) const;
  // The `flashPageSize` bytes of the page at `word`, last byte first, into `out`.
  void ReversedPage(uint32_t word, int32_t flashPageSize, uint8_t* out) const;
  void LoadFlashPage(uint8_t progMode, uint32_t word, int32_t flashPageSize);
  void ReadFlashPage(uint8_t progMode, uint32_t word, int32_t flashPageSize, const char* operation);

  std::vector<uint8_t> image;
  uint32_t imageLength = 0;
  uint8_t fillByte = 0xFF;
  std::vector<uint8_t> tdi, tdo, mask;
  Writer* out_ = nullptr;
  const Io& io_;
};

}  // namespace vudezo
