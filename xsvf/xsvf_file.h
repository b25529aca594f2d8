// XsvfFile: the writer of XSVF, the binary vector form that small JTAG players read. It owns the
// command encoding, the folding of the other devices of the chain into every scan (the format
// has no header or trailer statements), the waits in microseconds and the polling loop that
// XREPEAT makes of a compare of the ready flag.
//
// Only the commands that every common player accepts are written: XCOMPLETE, XTDOMASK, XSIR,
// XSDR, XRUNTEST, XREPEAT, XSDRSIZE, XSDRTDO, XSTATE, XENDIR, XENDDR, XSIR2, XCOMMENT and XWAIT.
// Settings that stay in force between commands (scan length, compare mask, run-test time,
// repeat count) are written only when a scan needs another value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "io/io.h"
#include "writer/writer.h"

namespace vudezo {

class XsvfFile final : public Writer {
 public:
  // `tckKhz`, the run's test clock, turns waits in clock cycles into microseconds.
  XsvfFile(const Io& io, int32_t tckKhz);
  // A file not committed is discarded.
  ~XsvfFile() override;

  // Comments of levels 1 up to `level` go into the file. Set before the run begins.
  void Set_Comment_Level(uint8_t level) { SetCommentReach(level); }
  // Creates the file; false when it cannot be created.
  bool Open(const std::string& fileName);

  void Begin(const FileHeader& header) override;
  // The end sequence; false when anything could not be written, or the chain is longer than
  // the format can hold.
  bool End() override;
  bool Commit() override;
  void Write_SIR(uint8_t instruction) override;
  void Write_Wait(int32_t amount, WaitUnit unit) override;
  // A compare that the player repeats until it matches, see PollTimingFor.
  void Write_Poll(const PollScan& poll) override;
  void Write_State(TapState state) override;
  void Write_Head_Trailer(const ChainDescription& chain) override;
  // The byte offset of the last scan command written (XSDR or XSDRTDO), for the map.
  uint64_t Position() const override { return lastScan_; }

  // How a poll for a write of `waitMs` milliseconds is repeated: attempts after the first, and
  // the time in Run-Test/Idle after each attempt.
  struct PollTiming {
    uint8_t repeats;
    uint32_t intervalUs;
  };
  static PollTiming PollTimingFor(int32_t waitMs);

 private:
  void WriteComment(const char* text, uint8_t level) override;
  void EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask) override;
  void Put(const uint8_t* bytes, size_t count);
  void Put1(uint8_t command, uint8_t value);
  void Put4(uint8_t command, uint32_t value);
  void Drain();

  // The scan of the whole chain: `bits` of `value` with `low` bits below them (shifted first)
  // and `high` bits above, each of those `fill`. Null `value` is all zeros.
  static void Fold(const uint8_t* value, uint32_t bits, uint64_t low, uint64_t high, bool fill,
                   std::vector<uint8_t>& out);
  void Scan(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask,
            uint8_t repeats, uint32_t runTestUs);
  void SetSize(uint64_t bits);
  void SetMask(const std::vector<uint8_t>& mask);
  void SetRepeats(uint8_t repeats);
  void SetRunTest(uint32_t us);

  const Io& io_;
  int32_t tckKhz_;
  std::unique_ptr<OutputFile> out_;
  std::unique_ptr<uint8_t[]> block_;
  size_t used_ = 0;
  uint64_t drained_ = 0;  // bytes handed to the file before block_[0]
  uint64_t lastScan_ = 0;
  bool failed_ = false;

  ChainDescription chain_;
  bool alone_ = true;  // no device beside the target in data scans
  // What the player holds now; `sizeKnown_` false until the first XSDRSIZE.
  bool sizeKnown_ = false;
  uint64_t size_ = 0;
  bool maskKnown_ = false;
  bool maskZero_ = false;
  std::vector<uint8_t> mask_;
  uint8_t repeats_ = 0;
  uint32_t runTest_ = 0;

  std::vector<uint8_t> tdiFold_, tdoFold_, maskFold_;
};

}  // namespace vudezo
