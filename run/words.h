// The run's words: what a run is asked to do (its operations, how flash is loaded, how a write
// wait is stated), the device used when none is named, and the memory sizes that the addresses
// of a run can reach. Every layer that plans, checks or programs a run speaks them, so they sit
// below all of them and need nothing.
#pragma once

#include <cstdint>

namespace vudezo {

// Operation bits of a run.
namespace op {
inline constexpr uint32_t kProgFlash = 0x1;
inline constexpr uint32_t kVerifyFlash = 0x4;
inline constexpr uint32_t kProgEeprom = 0x8;
inline constexpr uint32_t kVerifyEeprom = 0x20;
inline constexpr uint32_t kErase = 0x40;
inline constexpr uint32_t kSignature = 0x80;
inline constexpr uint32_t kProgLock = 0x800;
inline constexpr uint32_t kVerifyLock = 0x2000;
inline constexpr uint32_t kProgFuses = 0x4000;
inline constexpr uint32_t kVerifyFuses = 0x10000;
inline constexpr uint32_t kFlashImage = kProgFlash | kVerifyFlash;
inline constexpr uint32_t kEepromImage = kProgEeprom | kVerifyEeprom;
}  // namespace op

// How flash is loaded: a word at a time (-ms), a page shifted in one scan (-mp), or a page a
// byte a scan (-mn).
enum class FlashMode : uint8_t { kSerial, kPageLoad, kPageLoadBytes };

// How a write wait is stated: a pause in milliseconds, a pause in TCK cycles, or polling the
// target's ready flag.
enum class WaitForm : uint8_t { kSeconds, kTck, kTdo };

// The device used when none is named.
inline constexpr const char DEFAULTDEVICE[] = "ZELdev400";

// 16-bit word addresses reach 128 KiB of flash, 16-bit byte addresses 64 KiB of EEPROM.
inline constexpr int32_t kMaxFlashBytes = 2 * 65536;
inline constexpr int32_t kMaxEepromBytes = 65536;

}  // namespace vudezo
