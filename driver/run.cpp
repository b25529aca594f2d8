// The run driver: echo, parsing, checks, device selection, wait scaling, then the programmer's
// operations in their fixed order. Any failure ends the run at once.
#include "driver/run.h"

#include <cmath>
#include <ostream>
#include <string>

#include "driver/help.h"
#include "driver/options.h"
#include "io/messages.h"
#include "programmer/programmer.h"

namespace vudezo {

namespace {

// The command-line echo keeps this many characters.
constexpr size_t kEchoRoom = 199;

// 16-bit addresses reach 65536 flash words and 65536 EEPROM bytes.
constexpr uint64_t kMaxFlashImage = 2 * 65536;
constexpr uint64_t kMaxEepromImage = 65536;

std::string Echo(int argc, const char* const* argv) {
  std::string echo = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc && echo.size() < kEchoRoom; ++i) {
    echo += ' ';
    echo += argv[i];
  }
  if (echo.size() > kEchoRoom) echo.resize(kEchoRoom);
  return echo;
}

bool ScaleWait(int32_t& wait, int32_t tck, uint8_t pollMode, float factor) {
  int64_t w = wait;
  if (pollMode == poll::kTck) w *= tck;
  if (w < 0 || w > INT32_MAX) return false;
  double scaled = std::trunc(static_cast<double>(static_cast<uint32_t>(w)) * factor);
  if (!(scaled >= 0 && scaled <= INT32_MAX)) return false;
  wait = static_cast<int32_t>(scaled);
  return true;
}

// Device data that would make a loop endless or a scan overrun is refused here.
bool CheckDeviceData(const Device& info, std::ostream& con) {
  const char* name = info.name ? info.name->c_str() : "";
  if (info.operations & op::kFlashImage) {
    if (info.flashPageSize < 2) {
      con << Format(msg::kFlashPageTooSmall, name, info.flashPageSize);
      return false;
    }
    if (uint64_t(info.flashPageSize) > kMaxFlashImage) {
      con << Format(msg::kFlashPageTooLarge, name, info.flashPageSize);
      return false;
    }
  }
  if ((info.operations & op::kProgEeprom) && info.eepromPageSize < 0) {
    con << Format(msg::kEepromPageNegative, name, info.eepromPageSize);
    return false;
  }
  return true;
}

uint64_t ImageRoom(int32_t memorySize, uint64_t addressable) {
  uint64_t size = memorySize < 0 ? 0 : static_cast<uint64_t>(memorySize);
  return size < addressable ? size : addressable;
}

}  // namespace

bool Scale_Waits(Device& info, const Device& tmp) {
  return ScaleWait(info.writeWait, tmp.writeWait, info.pollMode, info.waitFactor) &&
         ScaleWait(info.eraseWait, tmp.eraseWait, info.pollMode, info.waitFactor) &&
         ScaleWait(info.flashWait, tmp.flashWait, info.pollMode, info.waitFactor);
}

int Run(int argc, const char* const* argv, const Io& io) {
  Programmer jtag(io);
  Device info;
  Device tmp;
  std::ostream& con = *io.console;
  const std::string comopt = Echo(argc, argv);

  if (argc <= 1) {
    con << msg::kUseHelpNoArgs;
    return 1;
  }
  switch (Parse_Options(argc, argv, info, tmp, con)) {
    case ParseOutcome::kHelp:
      Show_Help(io);
      return 1;
    case ParseOutcome::kError:
      return 1;
    case ParseOutcome::kRun:
      break;
  }

  con << Format(msg::kBannerLine, kBanner);
  if (info.operations & op::kProgFuses) {
    if (info.fuseValue & 0x4000) con << msg::kStars65 << msg::kWarnJtagOff << msg::kStars65;
    if (info.fuseValue & 0x8000) con << msg::kStars65 << msg::kWarnOcdOff << msg::kStars65;
  }
  if (info.svfFileName == nullptr) {
    con << msg::kNoSvfFile;
    return 1;
  }
  if ((info.operations & op::kFlashImage) && info.flashFileName == nullptr) {
    con << msg::kNoFlashFile;
    return 1;
  }
  if ((info.operations & op::kEepromImage) && info.eepromFileName == nullptr) {
    con << msg::kNoEepromFile;
    return 1;
  }
  if ((info.operations & op::kVerifyFuses) && !(info.operations & op::kProgFuses)) {
    con << msg::kNoFuseValue;
    return 1;
  }
  // The lock bits are verified against the value being written: without one there would be
  // no check at all, reported as success.
  if ((info.operations & op::kVerifyLock) && !(info.operations & op::kProgLock)) {
    con << msg::kNoLockValue;
    return 1;
  }
  if (info.progMode != 0 && info.tdrDevices != 0) {
    con << msg::kPageLoadChainBox;
    return 1;
  }
  if (tmp.name) {
    if (!info.Lookup(*tmp.name, io)) {
      con << msg::kDeviceNotKnown;
      return 1;
    }
  } else {
    con << Format(msg::kUsingDefault, DEFAULTDEVICE);
    if (!info.Lookup(DEFAULTDEVICE, io)) {
      con << Format(msg::kDefaultNotFound, DEFAULTDEVICE);
      return 1;
    }
  }
  if (tmp.signature != 0) info.signature = tmp.signature;
  if (!Scale_Waits(info, tmp)) {
    con << msg::kBadW;
    return 1;
  }
  if (!CheckDeviceData(info, con)) return 1;
  jtag.Size_Scan_Buffers(info.flashPageSize);

  if (!jtag.Open_Svf(info.svfFileName, info.commentLevel, comopt, info.hirBits, info.tirBits,
                     info.hdrDevices, info.tdrDevices)) {
    con << msg::kCannotCreateSvf;
    return 1;
  }
  jtag.Enter_Prog_Mode();
  if ((info.operations & op::kErase) && !jtag.Chip_Erase(info.eraseWait, info.pollMode)) return 1;
  if ((info.operations & op::kSignature) && !jtag.Verify_Signature(info.signature)) return 1;

  auto load = [&](const char* fileName, int32_t memorySize, uint64_t addressable,
                  const char* tooLarge) {
    switch (jtag.Load_Hex_Image(fileName, ImageRoom(memorySize, addressable))) {
      case LoadResult::kLoaded:
        return true;
      case LoadResult::kTooLarge:
        con << tooLarge;
        return false;
      case LoadResult::kFailed:
        break;
    }
    return false;
  };
  if (info.operations & op::kFlashImage) {
    if (!load(info.flashFileName, info.flashSize, kMaxFlashImage, msg::kFlashTooLarge)) return 1;
  }
  if ((info.operations & op::kProgFlash) &&
      !jtag.Prog_Flash(info.progMode, info.flashWait, info.hirBits, info.tirBits, info.hdrDevices,
                       info.tdrDevices, info.pollMode, info.flashPageSize)) {
    return 1;
  }
  if ((info.operations & op::kVerifyFlash) &&
      !jtag.Verify_Flash(info.progMode, info.flashPageSize)) {
    return 1;
  }
  if (info.operations & op::kEepromImage) {
    if (!load(info.eepromFileName, info.eepromSize, kMaxEepromImage, msg::kEepromTooLarge)) {
      return 1;
    }
  }
  if ((info.operations & op::kProgEeprom) &&
      !jtag.Prog_EEPROM(info.writeWait, info.pollMode, info.eepromPageSize)) {
    return 1;
  }
  if ((info.operations & op::kVerifyEeprom) && !jtag.Verify_EEPROM()) return 1;
  if (info.operations & op::kProgFuses) {
    if (!jtag.Prog_Fuses(info.fuseValue, info.writeWait, info.pollMode, info.fuseBytes)) return 1;
    if ((info.operations & op::kVerifyFuses) &&
        !jtag.Verify_Fuses(info.fuseValue, info.fuseMask, info.fuseBytes)) {
      return 1;
    }
  }
  if (info.operations & op::kProgLock) {
    if (!jtag.Prog_LockBits(info.lockValue, info.writeWait, info.pollMode)) return 1;
    if ((info.operations & op::kVerifyLock) &&
        !jtag.Verify_LockBits(info.lockValue, info.lockMask)) {
      return 1;
    }
  }
  jtag.Leave_Prog_Mode();
  if (!jtag.Close_Svf() || !jtag.Commit_Svf()) {
    con << msg::kSvfWriteError;
    return 1;
  }
  con << "\n";
  return 0;
}

}  // namespace vudezo
