// What the tool knows of the ZEL target's JTAG interface: its instructions, the key that opens
// programming mode, and the ready flag that a polling wait compares.
#pragma once

#include <cstdint>

namespace vudezo {

// JTAG instructions of the target, 4 bits each.
namespace jtag {
inline constexpr uint8_t kProgEnable = 0x4;
inline constexpr uint8_t kProgCommands = 0x5;
inline constexpr uint8_t kProgPageLoad = 0x6;
inline constexpr uint8_t kProgPageRead = 0x7;
inline constexpr uint8_t kZelReset = 0xC;
}  // namespace jtag

// The value the target needs in its PROG_ENABLE register before it takes programming commands.
inline constexpr uint16_t kProgEnableValue = 0xA370;

// A poll repeats the last 15-bit command: what it shifts out has the ready flag in bit 9, 1 once
// no write or erase is in progress, and only that bit is compared.
inline constexpr uint32_t kReadyPollBits = 15;
inline constexpr uint8_t kReadyFlag[2] = {0x02, 0x00};

// The command that a poll of the ready flag shifts in where a player repeats the poll until it
// matches. Every line stays at rest: no load, no write, latch or output-enable edge, however
// often it comes while a write runs. A player that retries through Pause-DR and shifts one more
// bit before Update-DR (OpenOCD's XSVF player) leaves it one bit lower in the command register,
// 0x1B80, with a zero at the top; its lines are at rest too. The last command of a write would
// not do: 0x3380 one bit lower is 0x19C0, whose write line is low.
inline constexpr uint8_t kPollWord[2] = {0x37, 0x00};

// The fuse and lock bits that a verification compares: the bits the target reads back as written.
inline constexpr uint32_t kFuseVerifyMask = 0xCFCF;
inline constexpr uint8_t kLockVerifyMask = 0x3F;

}  // namespace vudezo
