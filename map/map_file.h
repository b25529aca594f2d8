// MapFile: the map of a run's programming file. For every scan that compares TDO (signature,
// verification, fuse and lock checks, polls) one tab-separated line: where the scan stands in
// the SVF and XSVF outputs, the operation that wrote it, the memory and the first and last
// address it covers. Above them, a line of column names and a comment line with the SHA-256 of
// each HEX input and of each memory image as programmed. A failing replay's "tdo check error at
// line N" is then one grep away from the addresses it concerns.
//
// It is a Writer in the run's FanOut, added after the outputs it points into, so that their
// Position() already stands at the scan when the map records it. The lines are held until End,
// since the digests are known only once the images are loaded; each costs a few dozen bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/sha256.h"
#include "writer/file_writer.h"

namespace vudezo {

class MapFile final : public FileWriter {
 public:
  // `svf` and `xsvf`: the outputs whose positions the map gives, each a column; null for an
  // output the run does not write. They must outlive the map.
  MapFile(const Writer* svf, const Writer* xsvf);
  // One digest of the comment line, named as it is shown there ("flash_hex", "flash_image").
  void AddDigest(const std::string& name, const Sha256::Digest& digest);
  // A comment line under the digests for each output given, with the cost of its replay at
  // `khz` (ReplayLine); the names are those of the outputs the constructor was given.
  void ShowReplayCost(int32_t khz, const char* svfName, const char* xsvfName);

  void Begin(const FileHeader&) override {}
  // Writes the whole map; false when it could not be written in full.
  bool End() override;
  // The map's own outcome of End(), for the run's message.
  bool Written() const { return written_; }

  void Write_SIR(uint8_t) override {}
  void Write_Wait(int32_t, WaitUnit) override {}
  void Write_Poll(const PollScan&) override { Record(); }
  void Write_State(TapState) override {}
  void Write_Head_Trailer(const ChainDescription&) override {}
  void Write_Scope(const CompareScope& scope) override { scope_ = scope; }

 private:
  struct Entry {
    uint64_t svfLine;
    uint64_t xsvfOffset;
    CompareScope scope;
  };

  void WriteComment(const char*, uint8_t) override {}
  void EmitSdr(uint32_t, const uint8_t*, const uint8_t* tdo, const uint8_t*) override {
    if (tdo != nullptr) Record();
  }
  void Record() {
    entries_.push_back({svf_ ? svf_->Position() : 0, xsvf_ ? xsvf_->Position() : 0, scope_});
  }

  const Writer* svf_;
  const Writer* xsvf_;
  CompareScope scope_;
  std::vector<Entry> entries_;
  std::vector<std::pair<std::string, std::string>> digests_;
  int32_t replayKhz_ = 0;
  std::string svfName_, xsvfName_;
  bool written_ = false;
};

}  // namespace vudezo
