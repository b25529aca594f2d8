// ReplayLine: a replay's cost as the console and the map show it.
#include "writer/replay_cost.h"

#include "io/messages.h"

namespace vudezo {

namespace {

// Milliseconds as "s.mmm".
std::string Seconds(uint64_t ms) {
  return Format("%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
}

}  // namespace

std::string ReplayLine(const std::string& file, int32_t khz, const ReplayCost& cost) {
  const auto rate = static_cast<uint64_t>(khz < 1 ? 1 : khz);
  // In thousandths of a microsecond per kHz, so that cycles at any rate add up without rounding.
  const uint64_t whole = cost.cycles * 1000 + cost.waitMicroseconds * rate;
  const uint64_t perMs = rate * 1000;
  const uint64_t totalMs = (whole + perMs / 2) / perMs;
  const uint64_t waitMs = (cost.waitMicroseconds + 500) / 1000;
  return Format(msg::kReplayCost, file.c_str(), static_cast<int>(rate),
                static_cast<unsigned long long>(cost.cycles), Seconds(waitMs).c_str(),
                Seconds(totalMs).c_str());
}

}  // namespace vudezo
