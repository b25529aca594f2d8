// The table of outputs and the writers its rows make.
#include "plan/outputs.h"

#include <type_traits>

#include "io/messages.h"
#include "map/map_file.h"
#include "svf/svf_file.h"
#include "xsvf/xsvf_file.h"

namespace vudezo {

namespace {

// Each format's writer behind the one face the table needs.
template <typename W>
class Owned final : public OutputWriter {
 public:
  // The arguments go straight to the constructor of W, so each Make function below passes whatever
  // its own format takes.
  template <typename... Args>
  explicit Owned(Args&&... args) : w_(std::forward<Args>(args)...) {}
  Writer& writer() override { return w_; }
  bool Open(const std::string& name) override { return w_.Open(name); }
  // The branch not taken is never instantiated, so MapFile needs no Misfit() of its own; null
  // tells ReportWriteError to go on to the next writer.
  const ProfileMisfit* Misfit() const override {
    if constexpr (std::is_same_v<W, MapFile>) {
      return nullptr;
    } else {
      return w_.Misfit();
    }
  }
  W& format() { return w_; }

 private:
  // Held by value: the reference writer() gives, which Execution::Open keeps in `made` and in the
  // fan-out, is good only as long as this object lives.
  W w_;
};

std::unique_ptr<OutputWriter> MakeSvf(const WriterContext& c) {
  auto svf = std::make_unique<Owned<SvfFile>>(*c.io);
  svf->format().Set_Comment_Level(c.commentLevel);
  svf->format().SetPlayer(c.player);
  // The map points into the SVF file by line.
  if (c.mapped) svf->format().CountLines();
  return svf;
}

std::unique_ptr<OutputWriter> MakeXsvf(const WriterContext& c) {
  // Its waits in clock cycles are turned back into time at the rate given with -wc.
  auto xsvf = std::make_unique<Owned<XsvfFile>>(*c.io, c.tckKhz);
  xsvf->format().Set_Comment_Level(c.commentLevel);
  xsvf->format().SetPlayer(c.player);
  return xsvf;
}

std::unique_ptr<OutputWriter> MakeMap(const WriterContext& c) {
  // Execution::Open fills `made` after each writer opens, so these pointers are set only for rows
  // that come earlier in the plan; a kind the run does not write stays null.
  auto map = std::make_unique<Owned<MapFile>>(*c.io, c.made[static_cast<size_t>(OutputKind::kSvf)],
                                              c.made[static_cast<size_t>(OutputKind::kXsvf)]);
  for (const auto& [name, digest] : c.digests) map->format().AddDigest(name, digest);
  map->format().ShowReplayCost(c.replayKhz, c.names[static_cast<size_t>(OutputKind::kSvf)],
                               c.names[static_cast<size_t>(OutputKind::kXsvf)]);
  return map;
}

}  // namespace

// BuildPlan lists the plan's outputs in this order. A kind added to kOutputKinds without a row
// would leave a zeroed one, with a null `make`.
const OutputRow kOutputTable[kOutputKinds] = {
    {'v', OutputKind::kSvf, "SVF output file", "line", msg::kCannotCreateSvf, msg::kSvfWriteError,
     true, MakeSvf},
    {'x', OutputKind::kXsvf, "XSVF output file", "byte", msg::kCannotCreateXsvf,
     msg::kXsvfWriteError, true, MakeXsvf},
    {'m', OutputKind::kMap, "map output file", "line", msg::kCannotCreateMap, msg::kMapWriteError,
     false, MakeMap},
};

const OutputRow& RowOf(OutputKind kind) {
  for (const OutputRow& row : kOutputTable) {
    if (row.kind == kind) return row;
  }
  // Reached only by a kind without a row; each of the three has one.
  return kOutputTable[0];
}

// The match is exact: 'v' finds the SVF row, 'V' gives null.
const OutputRow* RowOfLetter(char letter) {
  for (const OutputRow& row : kOutputTable) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

}  // namespace vudezo
