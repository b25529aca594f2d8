// -k and -r: their parsing, the check of -k against the run, and the lines of -r.
#include "driver/cost_options.h"

#include "device/device.h"
#include "io/messages.h"
#include "io/scanner.h"
#include "writer/replay_cost.h"
#include "writer/writer.h"

namespace vudezo {

const char* ParseCostOption(const char* arg, CostOptions& cost) {
  if (arg[1] == 'k') {
    if (arg[2] != '\0') return msg::kBadK;
    cost.keepErased = true;
    return nullptr;
  }
  // As the rate of -wc: whole kHz, at least 1.
  int32_t khz = 0;
  if (ParseDecimal(arg + 2, khz) != ScanStatus::kOk || khz < 1) return msg::kBadR;
  cost.replayKhz = khz;
  return nullptr;
}

bool CheckCostOptions(const CostOptions& cost, uint32_t operations, std::ostream& console) {
  // A page left out keeps what the chip held: only an erase makes it 0xFF.
  if (cost.keepErased && !(operations & op::kErase)) {
    console << msg::kKeepErasedWithoutErase;
    return false;
  }
  return true;
}

void ShowReplayCosts(const CostOptions& cost, const char* svfName, const Writer& svf,
                     const char* xsvfName, const Writer& xsvf, std::ostream& console) {
  if (cost.replayKhz == 0) return;
  if (svfName != nullptr) console << ReplayLine(svfName, cost.replayKhz, svf.Cost()) << "\n";
  if (xsvfName != nullptr) console << ReplayLine(xsvfName, cost.replayKhz, xsvf.Cost()) << "\n";
}

}  // namespace vudezo
