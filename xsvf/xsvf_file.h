// XsvfFile: the writer of XSVF, the binary vector form that small JTAG players read. It owns the
// command encoding, the folding of the other devices of the chain into every scan (the format
// has no header or trailer statements), the waits in microseconds and the polling loop that
// XREPEAT makes of a compare of the ready flag, repeated as the player named (SetPlayer)
// retries; every command and vector is held against what that player takes.
//
// Only the commands that every common player accepts are written: XCOMPLETE, XTDOMASK, XSIR,
// XSDR, XRUNTEST, XREPEAT, XSDRSIZE, XSDRTDO, XSTATE, XENDIR, XENDDR, XSIR2, XCOMMENT and XWAIT.
// Settings that stay in force between commands (scan length, compare mask, run-test time,
// repeat count) are written only when a scan needs another value.
//
// A pattern's further writings in a run are copies of its bytes with the arguments filled in,
// prepared for the settings that its first writing leaves in force (WritePatternRun).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "writer/file_writer.h"

namespace vudezo {

class XsvfFile final : public ProgramFileWriter {
 public:
  // `tckKhz`, the run's test clock, turns waits in clock cycles into microseconds.
  explicit XsvfFile(int32_t tckKhz);
  // A file not committed is discarded.
  ~XsvfFile() override;

  void Write_SIR(uint8_t instruction) override;
  void Write_Wait(int32_t amount, WaitUnit unit) override;
  // A compare that the player repeats until it matches, see PollTimingOf.
  void Write_Poll(const PollScan& poll) override;
  void Write_State(TapState state) override;
  void Write_Head_Trailer(const ChainDescription& chain) override;
  // The byte offset of the last scan command written (XSDR or XSDRTDO), for the map.
  uint64_t Position() const override { return lastScan_; }
  void WritePatternRun(PatternId id, const uint8_t* args, size_t stride, size_t count) override;
  // What OpenOCD's "xsvf plain" clocks for the file, with virt2 where the waits are clock cycles
  // (XWAIT's microseconds clocked as cycles), and the time it sleeps in XWAIT otherwise; a poll
  // as one attempt and the target's own time of the write.
  ReplayCost Cost() const override { return cost_; }

  // How a poll for a write of `waitMs` milliseconds is repeated when no player is named:
  // attempts after the first, and the time in Run-Test/Idle after each attempt.
  using PollTiming = vudezo::PollTiming;
  static PollTiming PollTimingFor(int32_t waitMs) { return PollTimingOf(PlayerProfile{}, waitMs); }

 private:
  // What the player holds now, which decides the settings a scan writes first.
  struct Held {
    bool sizeKnown = false;  // false until the first XSDRSIZE
    uint64_t size = 0;
    bool maskKnown = false;
    bool maskZero = false;
    std::vector<uint8_t> mask;
    uint8_t repeats = 0;
    uint32_t runTest = 0;
    bool operator==(const Held& o) const;
  };
  // A byte of a prepared pattern filled in from an argument, bits outside `keep` cleared (the
  // top byte of a 15-bit field keeps 7).
  struct Hole {
    uint16_t at;
    uint8_t arg;
    uint8_t keep;
  };
  // The serial loops' patterns fill in up to 4 bytes; one with more is written an operation at
  // a time.
  static constexpr size_t kMaxHoles = 8;
  // A pattern's bytes as its writings come out from the settings `entry` and the chain `chain`,
  // the arguments of the guards (those that give a compare mask) as `guardValues`. Not
  // `usable`: the pattern cannot be written so from there, and goes an operation at a time.
  struct Prepared {
    bool usable = false;
    Held entry;
    ChainDescription chain;
    std::vector<uint8_t> guardValues;
    std::vector<uint8_t> bytes;  // padded to whole chunks
    size_t length = 0;
    size_t holeCount = 0;
    Hole holes[kMaxHoles] = {};
    // Where the last scan command starts in the bytes; kNoScan for a pattern without one.
    uint64_t lastScan = 0;
    ReplayCost cost;  // of one writing
  };
  // What each pattern needs from the arguments, known from its steps.
  struct PatternUse {
    std::vector<uint8_t> guards;
    size_t argCount = 0;  // 1 + the highest argument a scan field names, 0 for none
    bool tried = false;   // `prepared` holds the outcome of a preparation
    Prepared prepared;
  };
  void Opened() override;
  void Opening(const FileHeader& header) override;
  // The XCOMPLETE record; false also when the chain is longer than the format can hold.
  bool Closing() override;
  // Every command and vector is checked against what the player takes; polls repeat as it
  // retries (PollTimingOf).
  void PlayerSet(const PlayerProfile& profile) override;
  void PreparePattern(PatternId id) override;
  // Prepares `use` for the settings in force now, `args` giving the guards' values.
  void PrepareFor(PatternId id, PatternUse& use, const uint8_t* args);
  // One writing of pattern `id` from the settings in force, into the spare block, nothing handed
  // to the file, every setting kept; false unless it comes out whole and would leave the
  // settings as they are.
  bool Render(PatternId id, const uint8_t* args, std::vector<uint8_t>& bytes, uint64_t& lastScan,
              ReplayCost& cost);
  // True when `p` holds for the settings and chain in force and the guards of `args`.
  bool PreparedFits(const Prepared& p, const PatternUse& use, const uint8_t* args) const;
  void WriteComment(const char* text, uint8_t level) override;
  void EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask) override;
  // Checks that the player takes `command`, about to be written: only for a player that lacks
  // one of the commands the writer writes, since the settings' commands come with most scans.
  void Command(uint8_t command) {
    if (__builtin_expect(checkCommands_, false)) check_.Command(command, drained_ + used_);
  }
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

  int32_t tckKhz_;
  std::unique_ptr<uint8_t[]> block_;
  size_t used_ = 0;
  uint64_t drained_ = 0;  // bytes handed to the file before block_[0]
  uint64_t lastScan_ = 0;
  bool failed_ = false;
  bool checkCommands_ = false;
  // The bits a vector of the player may hold: UINT64_MAX when there is no limit.
  uint64_t vectorLimit_ = UINT64_MAX;
  // Checks a vector of `bits` about to be written.
  void Vector(uint64_t bits) {
    if (__builtin_expect(bits > vectorLimit_, false)) check_.Vector(bits, drained_ + used_);
  }

  ChainDescription chain_;
  bool alone_ = true;  // no device beside the target in data scans
  Held held_;
  bool idle_ = false;  // the TAP stands in Run-Test/Idle, as every command leaves it but XSTATE
  ReplayCost cost_;

  std::vector<uint8_t> tdiFold_, tdoFold_, maskFold_;
  std::vector<PatternUse> patterns_;
  // Where patterns are rendered while they are prepared; allocated with the first.
  std::unique_ptr<uint8_t[]> spare_;
};

}  // namespace vudezo
