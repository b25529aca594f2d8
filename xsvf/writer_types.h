// Provisional copy of the shared writer types, until the writer interface lands.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace vudezo {

enum class WaitUnit : uint8_t { kMilliseconds, kTck };
enum class TapState : uint8_t { kReset, kIdle };

struct ChainDescription {
  int32_t hirBits = 0;
  int32_t tirBits = 0;
  int32_t hdrDevices = 0;
  int32_t tdrDevices = 0;
};

struct FileHeader {
  std::time_t made = 0;
  std::string commandLine;
  ChainDescription chain;
};

struct PollScan {
  uint32_t bits = 0;
  const uint8_t* tdi = nullptr;
  const uint8_t* tdo = nullptr;
  const uint8_t* mask = nullptr;
  int32_t wait = 0;
};

}  // namespace vudezo
