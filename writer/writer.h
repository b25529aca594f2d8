// Writer: the one interface through which the programming sequences (programmer/) write a run.
// Every output format implements it (the SVF text of svf/, and any further file format), and
// FanOut (writer/fan_out.h) forwards one pass of operations to several of them at once.
//
// A writer formats; it does not know the chip. What the operations carry (instruction codes,
// command words, the ready flag, how long the target needs) is chosen by programmer/.
//
// Order of a run: Begin, then any operations, then End; Commit only after End of every output
// of the run returned true. Operations do not report failure one by one: a writer that could not
// write keeps the fault and End() returns false, so the sequences stay a plain list of steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "writer/replay_cost.h"

namespace vudezo {

// The devices around the target in the JTAG chain. All zero: the target alone, which is also how
// the chain is switched off around page data.
struct ChainDescription {
  int32_t hirBits = 0;     // instruction bits of the devices before the target
  int32_t tirBits = 0;     // instruction bits of the devices after it
  int32_t hdrDevices = 0;  // devices before it (one bypass bit each in data scans)
  int32_t tdrDevices = 0;  // devices after it
};

inline bool SameChain(const ChainDescription& a, const ChainDescription& b) {
  return a.hirBits == b.hirBits && a.tirBits == b.tirBits && a.hdrDevices == b.hdrDevices &&
         a.tdrDevices == b.tdrDevices;
}

// What a run says about itself at the top of every output.
struct FileHeader {
  const char* banner = "";  // the tool's name and version
  std::time_t made = 0;     // when the run started, or the instant SOURCE_DATE_EPOCH gives
  bool utc = false;         // `made` is shown in UTC (a given instant), not in local time
  std::string commandLine;  // the command line as echoed; formats cut it to what they have room for
  ChainDescription chain;   // the chain in force after the opening
};

enum class WaitUnit : uint8_t {
  kMilliseconds,
  kTck,  // cycles of the test clock in Run-Test/Idle
};

enum class TapState : uint8_t {
  kReset,  // Test-Logic-Reset
  kIdle,   // Run-Test/Idle
};

// A compare scan of the target's ready flag. A player may repeat it until TDO matches; formats
// that cannot repeat write it once. The arrays are as in Write_SDR.
struct PollScan {
  uint32_t bits = 0;
  const uint8_t* tdi = nullptr;
  const uint8_t* tdo = nullptr;
  const uint8_t* mask = nullptr;
  // What a format that repeats the scan shifts in instead of `tdi`; null: `tdi`. A repeated
  // scan comes many times while the target works, and a player may leave it shifted by a bit,
  // so the sequences may choose a word that is harmless in both forms.
  const uint8_t* repeatTdi = nullptr;
  // The longest time the target may need, in milliseconds, wait factor applied: a bound for
  // formats that repeat the scan.
  int32_t wait = 0;
  // The time the target takes for the write, in milliseconds, without the margin: what the
  // replay of the poll waits, as its cost counts it.
  int32_t deviceWait = 0;
};

// The memory that a compare scan reads or waits on, each counting its addresses its own way:
// flash in 16-bit words, the others in bytes, the whole chip (an erase) not at all.
enum class Memory : uint8_t { kChip, kSignature, kFlash, kEeprom, kFuses, kLock };

// What the compare scans that follow cover, until the next scope: the sequence that writes them
// (named as its heading in the file, "Verify_Flash"), the memory, and the first and last
// address that the compare reads or, for a poll, that the awaited write covers.
struct CompareScope {
  const char* operation = "";
  Memory memory = Memory::kChip;
  uint32_t first = 0;
  uint32_t last = 0;
};

// One operation of a pattern (Writer::DefinePattern). Scan fields hold at most kFieldBytes
// bytes; each byte is either fixed or filled in, at every writing, from the argument that
// `from` names.
struct PatternStep {
  enum class Kind : uint8_t {
    kComment,  // `text` at `level`; the text must outlive the writer
    kSir,      // `instruction`
    kSdr,      // `bits`, the fields (TDO and MASK when `hasTdo`, `hasMask`)
    kPoll,     // as kSdr, polled as Write_Poll does, `amount` the longest wait in milliseconds
    kWait,     // `amount` in `unit`
    kScope,    // Write_Scope of `operation`, `memory` and the addresses `first`, `last`; or, when
               // `scopeFrom` names an argument, the eight from it on: first, then last, each
               // most significant byte first
  };
  // The 15- and 16-bit scans of the step tables.
  static constexpr size_t kFieldBytes = 2;
  static constexpr uint8_t kFixed = 0xFF;

  Kind kind = Kind::kComment;
  uint8_t level = 0;
  const char* text = nullptr;
  uint8_t instruction = 0;
  uint32_t bits = 0;
  bool hasTdo = false;
  bool hasMask = false;
  // TDI, TDO and MASK, most significant byte first, and where each byte comes from.
  uint8_t field[3][kFieldBytes] = {};
  static_assert(kFieldBytes == 2, "the initializer below names every byte");
  uint8_t from[3][kFieldBytes] = {{kFixed, kFixed}, {kFixed, kFixed}, {kFixed, kFixed}};
  int32_t amount = 0;
  int32_t deviceWait = 0;  // kPoll: as PollScan's
  WaitUnit unit = WaitUnit::kMilliseconds;
  // kPoll: as PollScan's, null for the scan itself; it must outlive the writer.
  const uint8_t* repeatTdi = nullptr;
  const char* operation = "";
  Memory memory = Memory::kChip;
  uint32_t first = 0;
  uint32_t last = 0;
  uint8_t scopeFrom = kFixed;
  static constexpr size_t kScopeArgs = 8;
};

class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  virtual ~Writer() = default;

  // The header (banner, date, command line), the format's init sequence and the chain
  // description. Called once, first.
  virtual void Begin(const FileHeader& header) = 0;
  // The end sequence; everything is handed to the output. False when the output could not be
  // written in full. Nothing is visible under the output's name before Commit.
  virtual bool End() = 0;
  // Makes the finished output appear under its name. Called only after End() of every output of
  // the run returned true, so a failed run leaves no output behind while another appears.
  virtual bool Commit() = 0;
  // The system's error number (errno) of the output's file when it could not be created,
  // written, closed or put in place; 0 when the system did not refuse it (a misfit, a chain too
  // long) or the writer has no file.
  virtual int FileError() const { return 0; }

  // A comment of `level` (1 the file frame, 2 the sequence headings, 3 the steps; 0 is always
  // kept). Most step comments lie above what a run keeps, so the test against the writer's
  // reach is made here, inline; a writer sees in WriteComment only what it may keep, and
  // applies its own level there. Comments above what all writers but one keep go straight to
  // that one, as data scans do.
  void Comment(const char* text, uint8_t level) {
    if (level > commentReach_) return;
    (level > sharedReach_ ? soloComments_ : this)->WriteComment(text, level);
  }
  // The highest comment level this writer wants to see.
  uint8_t CommentReach() const { return commentReach_; }

  // A 4-bit instruction scan of the target.
  virtual void Write_SIR(uint8_t instruction) = 0;
  // A data scan of `bits` bits. The arrays are most significant byte first, (bits + 7) / 8
  // bytes: the bit shifted first is bit 0 of the last byte. `tdo` and `mask` may be null: no
  // compare, or compare every bit of `tdo`. Implementations override EmitSdr.
  //
  // Data scans are nearly every statement of a run, so they take one call whatever stands
  // between the sequences and the format: a FanOut with one writer that takes them routes them
  // straight to it.
  void Write_SDR(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask) {
    dataScans_->EmitSdr(bits, tdi, tdo, mask);
  }
  // False for a writer that ignores data scans (the console echo). Such a writer keeps no
  // statement of a pattern either, and is given only the patterns whose comments it keeps: a
  // pattern written an operation at a time to the echo cost page load a tenth of its time (perf,
  // 128 KiB image).
  bool TakesDataScans() const { return takesDataScans_; }
  // A pause in Run-Test/Idle. `amount` is never negative.
  virtual void Write_Wait(int32_t amount, WaitUnit unit) = 0;
  // A scan that polls the target until it is ready.
  virtual void Write_Poll(const PollScan& poll) = 0;
  // Moves the TAP to a stable state.
  virtual void Write_State(TapState state) = 0;
  // The chain from here on: scans of the target are padded for the devices around it.
  virtual void Write_Head_Trailer(const ChainDescription& chain) = 0;
  // Every compare so far is to be judged before the player goes on: a player that queues scans
  // and checks them later must check them here, so that a failed compare stops the file before
  // the writes after it. `instruction` is the one in force, which a format may select again as
  // often as it needs, changing nothing. Formats whose players check each compare at once write
  // nothing.
  virtual void Write_Settle(uint8_t instruction) { (void)instruction; }
  // What the compare scans that follow cover. Only a map of the file records it; formats write
  // nothing for it.
  virtual void Write_Scope(const CompareScope& scope) { (void)scope; }
  // True for a writer that records scopes. The sequences declare none to outputs that do not:
  // a compare of every word of a flash image would otherwise cost a call for nothing.
  bool TakesScopes() const { return takesScopes_; }
  // True for a writer whose player is to compare the ready flag once after every timed wait
  // (Write_Wait of a write), so that a target still busy fails the file at that write. The
  // sequences then write that compare, to every output of the run.
  bool ChecksReadyAfterWaits() const { return checksReady_; }
  // Where in the output the statement written last stands, for a map of the file to point at:
  // an SVF file the number of the line it ends on (the line a player names when its compare
  // fails), an XSVF file the offset of its command's first byte. 0 for outputs without such a
  // place.
  virtual uint64_t Position() const { return 0; }
  // What the replay of the output takes, as far as it is written: the cycles that the format's
  // player clocks and the time it waits. Zero for outputs that no player replays.
  virtual ReplayCost Cost() const { return {}; }

  // Patterns: a run of operations that the sequences write many times over with other bytes in
  // a few places, one writing per flash word or EEPROM byte in the serial loops. Given the
  // pattern once, a format can prepare its form of it (SVF renders the text, and each writing
  // fills in a few digit pairs); a writer that prepares nothing writes each writing as its
  // operations one by one. Patterns are numbered from 0 in the order they are defined.
  using PatternId = uint32_t;
  PatternId DefinePattern(const PatternStep* steps, size_t count);
  // One writing; `args` holds every argument the steps name.
  void WritePattern(PatternId id, const uint8_t* args) { WritePatternRun(id, args, 0, 1); }
  // `count` writings, the arguments of each `stride` bytes after those of the one before. A
  // call per writing cost a serial word 11 ns, a run of 64 words 7 ns a word
  // (bench/svf_writer_bench).
  virtual void WritePatternRun(PatternId id, const uint8_t* args, size_t stride, size_t count);
  // The steps written once, an operation each, arguments filled in.
  void Replay(const PatternStep* steps, size_t count, const uint8_t* args);

 protected:
  // Called once for each pattern, as it is defined.
  virtual void PreparePattern(PatternId id) { static_cast<void>(id); }
  const std::vector<PatternStep>& PatternSteps(PatternId id) const { return patterns_[id]; }

  // Implementations set their reach once, before the run begins (a FanOut reads it at Begin).
  void SetCommentReach(uint8_t reach) { commentReach_ = reach; }
  // Comments above `sharedReach` go to `solo` instead of this writer's WriteComment.
  void RouteComments(Writer& solo, uint8_t sharedReach) {
    soloComments_ = &solo;
    sharedReach_ = sharedReach;
  }
  // A comment at or below the reach.
  virtual void WriteComment(const char* text, uint8_t level) = 0;
  // A data scan, as Write_SDR describes it.
  virtual void EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo,
                       const uint8_t* mask) = 0;
  // For a writer whose EmitSdr does nothing, nor its other statements: a FanOut leaves it out
  // of its data scans and of the patterns that bring it no comment.
  void IgnoreDataScans() { takesDataScans_ = false; }
  // For a writer whose Write_Scope records something.
  void AcceptScopes(bool takes) { takesScopes_ = takes; }
  void CheckReadyAfterWaits(bool checks) { checksReady_ = checks; }
  // Write_SDR goes to `target` instead of this writer's EmitSdr.
  void RouteDataScans(Writer& target) { dataScans_ = &target; }

 private:
  Writer* dataScans_ = this;
  Writer* soloComments_ = this;
  uint8_t commentReach_ = 0;
  uint8_t sharedReach_ = 255;
  bool takesDataScans_ = true;
  bool takesScopes_ = false;
  bool checksReady_ = false;
  std::vector<std::vector<PatternStep>> patterns_;
};

}  // namespace vudezo
