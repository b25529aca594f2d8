// ReplayLine: a replay's cost as the console and the map show it.
#include "writer/replay_cost.h"

#include "io/messages.h"

namespace vudezo {

namespace {

// Milliseconds as "s.mmm". Numbers of 64 bits are put as text, not through printf: not every C
// library's printf takes %llu (Windows').
std::string Seconds(uint64_t ms) {
  const std::string fraction = std::to_string(ms % 1000);
  return std::to_string(ms / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

}  // namespace

uint64_t ReplayCycles(const ReplayCost& cost, int32_t khz) {
  const auto rate = static_cast<uint64_t>(khz < 1 ? 1 : khz);
  return cost.cycles + (cost.clockedMicroseconds * rate + 999) / 1000;
}

std::string ReplayLine(const std::string& file, int32_t khz, const ReplayCost& cost) {
  const auto rate = static_cast<uint64_t>(khz < 1 ? 1 : khz);
  const uint64_t cycles = ReplayCycles(cost, khz);
  // In thousandths of a microsecond per kHz, so that cycles at any rate add up without rounding.
  const uint64_t whole = cycles * 1000 + cost.waitMicroseconds * rate;
  const uint64_t perMs = rate * 1000;
  const uint64_t totalMs = (whole + perMs / 2) / perMs;
  const uint64_t waitMs = (cost.waitMicroseconds + 500) / 1000;
  return Format(msg::kReplayCost, file.c_str(), static_cast<int>(rate),
                std::to_string(cycles).c_str(), Seconds(waitMs).c_str(), Seconds(totalMs).c_str());
}

}  // namespace vudezo
