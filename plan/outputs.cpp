// The table of outputs and the writers its rows make.
#include "plan/outputs.h"

#include "io/messages.h"
#include "map/map_file.h"
#include "svf/svf_file.h"
#include "xsvf/xsvf_file.h"

namespace vudezo {

namespace {

// Line counting is switched on here, before the writer is handed back, and only for a run that
// sets c.mapped.
std::unique_ptr<FileWriter> MakeSvf(const WriterContext& c) {
  auto svf = std::make_unique<SvfFile>();
  svf->Set_Comment_Level(c.commentLevel);
  svf->SetPlayer(c.player);
  // The map points into the SVF file by line.
  if (c.mapped) svf->CountLines();
  return svf;
}

std::unique_ptr<FileWriter> MakeXsvf(const WriterContext& c) {
  // Its waits in clock cycles are turned back into time at the rate given with -wc.
  auto xsvf = std::make_unique<XsvfFile>(c.tckKhz);
  xsvf->Set_Comment_Level(c.commentLevel);
  xsvf->SetPlayer(c.player);
  return xsvf;
}

// The SVF and XSVF slots of c.made must be filled before this call; a slot stays null for a kind
// the run does not write.
std::unique_ptr<FileWriter> MakeMap(const WriterContext& c) {
  auto map = std::make_unique<MapFile>(c.made[static_cast<size_t>(OutputKind::kSvf)],
                                       c.made[static_cast<size_t>(OutputKind::kXsvf)]);
  for (const auto& [name, digest] : c.digests) map->AddDigest(name, digest);
  map->ShowReplayCost(c.replayKhz, c.names[static_cast<size_t>(OutputKind::kSvf)],
                      c.names[static_cast<size_t>(OutputKind::kXsvf)]);
  return map;
}

}  // namespace

// BuildPlan walks these rows to fill plan.outputs, so their order holds whatever the order of the
// options: given -om and then -ov, the SVF is planned first and the map second.
const OutputRow kOutputTable[kOutputKinds] = {
    {'v', OutputKind::kSvf, "SVF output file", "line", msg::kCannotCreateSvf, msg::kSvfWriteError,
     true, MakeSvf},
    {'x', OutputKind::kXsvf, "XSVF output file", "byte", msg::kCannotCreateXsvf,
     msg::kXsvfWriteError, true, MakeXsvf},
    {'m', OutputKind::kMap, "map output file", "line", msg::kCannotCreateMap, msg::kMapWriteError,
     false, MakeMap},
};

// A kind without a row gets the SVF row, since a reference cannot be null.
const OutputRow& RowOf(OutputKind kind) {
  for (const OutputRow& row : kOutputTable) {
    if (row.kind == kind) return row;
  }
  return kOutputTable[0];
}

// Both lists are matched by index, up to the end of the shorter one: if names[1] equals `failed`,
// outputs[1].kind picks the row. The comparison is exact, and the first match wins.
const OutputRow* RowOfFile(const std::vector<PlannedOutput>& outputs,
                           const std::vector<std::string>& names, const std::string& failed) {
  for (size_t i = 0; i < outputs.size() && i < names.size(); ++i) {
    if (names[i] == failed) return &RowOf(outputs[i].kind);
  }
  return nullptr;
}

// Case matters: 'v' finds the SVF row, 'V' gives null.
const OutputRow* RowOfLetter(char letter) {
  for (const OutputRow& row : kOutputTable) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

}  // namespace vudezo
