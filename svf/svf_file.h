// SvfFile: the only writer of SVF text. It owns the statement syntax, the frame of every file
// (header, init sequence, chain description, end sequence), the comment levels in the file and
// the wrapping of long scans. What the statements carry is the caller's: it knows no chip.
// For a player named (SetPlayer), every scan is held against the longest vector it holds.
//
// Text is assembled in a block buffer and handed to the output stream in large writes; the
// stream's state is checked when the file ends, so a full disk is reported, not hidden.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "writer/file_writer.h"

namespace vudezo {

class SvfFile final : public ProgramFileWriter {
 public:
  SvfFile();
  // Hands what is buffered to the stream, without the end sequence; a file not committed is
  // then discarded.
  ~SvfFile() override;

  void Write_SIR(uint8_t instruction) override;
  void Write_Wait(int32_t amount, WaitUnit unit) override;
  // Written once, as a plain compare scan: SVF has no repeat.
  void Write_Poll(const PollScan& poll) override;
  void Write_State(TapState state) override;
  void Write_Settle(uint8_t instruction) override;
  void Write_Head_Trailer(const ChainDescription& chain) override;
  // The line the last statement ended on, counted from 1; 0 unless CountLines() was called.
  uint64_t Position() const override;
  // Counts the lines of the file as it goes, for Position(). Set before the run begins: it costs
  // a pass over the text, which a run without a map does not pay.
  void CountLines() { countLines_ = true; }
  void WritePatternRun(PatternId id, const uint8_t* args, size_t stride, size_t count) override;
  // What OpenOCD's svf command clocks for the file, and the time it sleeps in its RUNTEST
  // seconds; a poll as the target's own time of the write.
  ReplayCost Cost() const override { return cost_; }

 private:
  // A pattern's text at this writer's comment level, padded, and where each argument's digit
  // pair goes in it; `length` is 0 when the pattern cannot be written that way.
  struct Hole {
    uint16_t at;
    uint8_t arg;
  };
  // The most a pattern fills in: the serial loops' patterns fill in up to 6 pairs. One with
  // more is written an operation at a time.
  static constexpr size_t kMaxHoles = 8;
  struct Prepared {
    std::string text;
    // What a writing costs a replay, with `chain` in force.
    ReplayCost cost;
    uint64_t scans = 0;  // its SIR and SDR statements
    ChainDescription chain;
    size_t length = 0;
    size_t holeCount = 0;
    Hole holes[kMaxHoles] = {};
  };
  void Opened() override;
  void Opening(const FileHeader& header) override;
  bool Closing() override;
  // A scan that does not fit is named by its line.
  void PlayerSet(const PlayerProfile& profile) override;
  void PreparePattern(PatternId id) override;
  void WriteComment(const char* text, uint8_t level) override;
  void EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask) override;
  // Where the next run of at most kSlack characters goes; a full block is handed on first.
  char* Room();
  void Put(const char* text, size_t length);
  void Put(const char* text);
  void PutDecimal(int64_t value);
  void PutHexBytes(const uint8_t* bytes, size_t count, unsigned& width);
  // An SDR statement of `count` bytes a field: a command (2 bytes), a byte of 5 to 8 bits, a
  // statement that fits one run of the buffer, or a scan of kilobytes that goes out in pieces.
  enum class SdrForm { kCommand, kByte, kOneRun, kPieces };
  template <SdrForm kForm>
  void Sdr(uint32_t bits, size_t count, const uint8_t* tdi, const uint8_t* tdo,
           const uint8_t* mask);
  // One field's digits at `out`; returns where the text goes on.
  template <SdrForm kForm>
  char* SdrField(char* out, uint32_t bits, size_t count, const uint8_t* bytes, unsigned& width);
  // Every scan but a command with room for it in the block.
  void WriteScan(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask);
  void WriteChainStatement(const char* name, int32_t count, bool allOnes);
  // Notes a scan of `bits` of the target that, with the chain around it, does not fit.
  void NoteLongScan(uint64_t bits);
  // Hands everything held to the stream.
  void Drain();
  // Hands the first block to the stream and keeps what spilled over.
  void Spill();

  std::unique_ptr<char[]> block_;
  size_t used_ = 0;
  // With CountLines(): the line breaks handed on and those of block_[0, counted_).
  bool countLines_ = false;
  mutable uint64_t lines_ = 0;
  mutable size_t counted_ = 0;
  std::vector<Prepared> prepared_;
  // The bits of the target a data scan may shift with the chain in force: past it, the scan
  // does not fit the player.
  uint64_t sdrRoom_ = UINT64_MAX;
  // While a pattern is prepared, its statements go to a spare block that has no place in the
  // file; a scan that does not fit is only marked then.
  bool preparing_ = false;
  bool longInPattern_ = false;
  // The chain in force, which pads every scan a player shifts, and the cost so far.
  ChainDescription chain_;
  ReplayCost cost_;
  uint64_t scans_ = 0;  // the SIR and SDR statements written, for Write_Settle
};

}  // namespace vudezo
