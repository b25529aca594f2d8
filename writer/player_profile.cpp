// The players -j names, the reading of its value, and the polling loop each player honours.
#include "writer/player_profile.h"

#include <algorithm>
#include <cstring>

#include "io/messages.h"
#include "io/scanner.h"

namespace vudezo {

namespace {

constexpr uint32_t Bits(std::initializer_list<uint8_t> codes) {
  uint32_t set = 0;
  for (uint8_t c : codes) set |= uint32_t{1} << c;
  return set;
}

// OpenOCD 0.12's xsvf command: the forms it plays, none of XSETSDRMASKS, XSDRINC or the split
// scans.
constexpr uint32_t kOpenOcdCommands =
    Bits({0x00, 0x01, 0x02, 0x03, 0x04, 0x07, 0x08, 0x09, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
// libxsvf adds the split scans XSDRB to XSDRTDOE.
constexpr uint32_t kLibxsvfCommands = kOpenOcdCommands | Bits({0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11});
// The reference player: every command up to XWAIT.
constexpr uint32_t kReferenceCommands = (uint32_t{1} << 0x18) - 1;

constexpr uint64_t kReferenceDefaultBytes = 7000;
// A vector's bits are counted in 32 bits by XSDRSIZE.
constexpr uint64_t kMaxVectorBytes = UINT32_MAX / 8;

// The reference player's retries: the first interval a tenth of the write's longest time, and
// as many retries as make the loop last four times that time, the wait growing by a quarter,
// rounded down, as the player grows it.
constexpr uint64_t kFirstIntervalDivisor = 10;
constexpr uint64_t kPollBudget = 4;

PlayerProfile OpenOcd() {
  PlayerProfile p;
  p.name = "openocd";
  p.commands = kOpenOcdCommands;
  p.retry = PlayerProfile::Retry::kNone;
  p.checkAfterWait = true;
  return p;
}

// `bytes` 0: a port that holds any vector.
PlayerProfile Libxsvf(uint64_t bytes) {
  PlayerProfile p;
  p.name = "libxsvf";
  p.commands = kLibxsvfCommands;
  p.longestVector = bytes * 8;
  p.retry = PlayerProfile::Retry::kFixed;
  p.svfPollFails = msg::kSvfReaderComparesOnce;
  return p;
}

PlayerProfile Reference(const char* name, uint64_t bytes) {
  PlayerProfile p;
  p.name = name;
  p.commands = kReferenceCommands;
  p.longestVector = bytes * 8;
  p.retry = PlayerProfile::Retry::kQuarterMore;
  p.svfPollFails = msg::kReadsNoSvf;
  return p;
}

// The byte count after "name," in `text`; false unless it is digits alone, a number from 1 on.
bool ByteCount(const char* text, uint64_t& bytes) {
  int32_t n = 0;
  if (text[0] == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) return false;
  if (ParseDecimal(text, n) != ScanStatus::kOk || n < 1) return false;
  bytes = std::min<uint64_t>(static_cast<uint64_t>(n), kMaxVectorBytes);
  return true;
}

}  // namespace

bool ParsePlayer(const char* text, PlayerProfile& profile) {
  uint64_t bytes = 0;
  if (std::strcmp(text, "openocd") == 0) {
    profile = OpenOcd();
  } else if (std::strcmp(text, "libxsvf") == 0) {
    profile = Libxsvf(0);
  } else if (std::strncmp(text, "libxsvf,", 8) == 0 && ByteCount(text + 8, bytes)) {
    profile = Libxsvf(bytes);
  } else if (std::strcmp(text, "xapp058") == 0) {
    profile = Reference("xapp058", kReferenceDefaultBytes);
  } else if (std::strncmp(text, "xapp058,", 8) == 0 && ByteCount(text + 8, bytes)) {
    profile = Reference("xapp058", bytes);
  } else if (std::strncmp(text, "max,", 4) == 0 && ByteCount(text + 4, bytes)) {
    profile = Reference("max", bytes);
  } else {
    return false;
  }
  return true;
}

PollTiming PollTimingOf(const PlayerProfile& profile, int32_t waitMs) {
  const uint64_t waitUs = static_cast<uint64_t>(std::max(waitMs, 0)) * 1000;
  const uint64_t budget = kPollBudget * waitUs;
  if (profile.retry == PlayerProfile::Retry::kQuarterMore) {
    const uint64_t first = std::clamp<uint64_t>(waitUs / kFirstIntervalDivisor, 1, UINT32_MAX);
    uint64_t total = 0, interval = first;
    unsigned repeats = 0;
    while (total < budget && repeats < profile.maxRepeats) {
      total += interval;
      interval += interval >> 2;
      ++repeats;
    }
    return {static_cast<uint8_t>(repeats), static_cast<uint32_t>(first)};
  }
  // The same wait after every attempt: the budget shared by all of them.
  const uint64_t attempts = uint64_t{profile.maxRepeats} + 1;
  const uint64_t interval = std::clamp<uint64_t>((budget + attempts - 1) / attempts, 1, UINT32_MAX);
  return {profile.maxRepeats, static_cast<uint32_t>(interval)};
}

void ProfileCheck::Note(ProfileMisfit::Kind kind, uint64_t position, uint64_t bits,
                        uint8_t command) {
  if (!Fits()) return;
  misfit_.kind = kind;
  misfit_.position = position;
  misfit_.bits = bits;
  misfit_.command = command;
  misfit_.section = section_;
}

}  // namespace vudezo
