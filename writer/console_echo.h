// ConsoleEcho: the progress a run shows on the console, written once per run whatever outputs
// are asked for: the frame and sequence headings (comment levels 1 and 2, up to the run's level)
// as they are written. It takes its place in the run's FanOut beside the file writers and
// ignores every scan.
#pragma once

#include <ostream>

#include "writer/writer.h"

namespace vudezo {

class ConsoleEcho final : public Writer {
 public:
  ConsoleEcho(std::ostream& console, uint8_t commentLevel);

  void Begin(const FileHeader& header) override;
  bool End() override;
  bool Commit() override { return true; }
  void Write_SIR(uint8_t) override {}
  void Write_Wait(int32_t, WaitUnit) override {}
  void Write_Poll(const PollScan&) override {}
  void Write_State(TapState) override {}
  void Write_Head_Trailer(const ChainDescription& chain) override;

 private:
  void WriteComment(const char* text, uint8_t level) override;
  void EmitSdr(uint32_t, const uint8_t*, const uint8_t*, const uint8_t*) override {}

  std::ostream& console_;
};

}  // namespace vudezo
