// FanOut: a Writer that hands every operation to several writers in the order they were added,
// so one pass of the programming sequences writes every output of a run (and the console echo)
// at once.
#pragma once

#include <utility>
#include <vector>

#include "writer/writer.h"

namespace vudezo {

class FanOut final : public Writer {
 public:
  FanOut() = default;
  // `writer` must outlive the fan-out. Its comment reach and whether it takes data scans are
  // read again at Begin.
  void Add(Writer& writer);

  void Begin(const FileHeader& header) override;
  // Ends every writer, even after one failed; false if any did.
  bool End() override;
  // Commits every writer, even after one failed; false if any did.
  bool Commit() override;
  // True when End() or Commit() of `writer` returned false.
  bool Failed(const Writer& writer) const;
  void Write_SIR(uint8_t instruction) override;
  void Write_Wait(int32_t amount, WaitUnit unit) override;
  void Write_Poll(const PollScan& poll) override;
  void Write_State(TapState state) override;
  void Write_Settle(uint8_t instruction) override;
  void Write_Head_Trailer(const ChainDescription& chain) override;
  void Write_Scope(const CompareScope& scope) override;
  void WritePatternRun(PatternId id, const uint8_t* args, size_t stride, size_t count) override;

 private:
  // Defines the pattern in every writer it concerns: not in one that would ignore each of its
  // steps (the console echo, for the steps of the serial loops).
  void PreparePattern(PatternId id) override;
  void WriteComment(const char* text, uint8_t level) override;
  void EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask) override;
  // The widest reach of the writers, so a comment none of them keeps costs no call; and the
  // route of data scans, straight to the writer that takes them when there is only one.
  void UpdateRoutes();

  std::vector<Writer*> writers_;
  std::vector<const Writer*> failed_;
  std::vector<Writer*> dataScanWriters_;
  std::vector<Writer*> scopeWriters_;
  // For each pattern, the writers it goes to and its number in each; or, `stepwise`, its
  // operations one at a time through this fan-out.
  struct Routes {
    bool stepwise = false;
    std::vector<std::pair<Writer*, PatternId>> writers;
  };
  std::vector<Routes> patternRoutes_;
};

}  // namespace vudezo
