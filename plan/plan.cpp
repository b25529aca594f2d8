// Building the plan: the checks of the command line in the order a run has always made them,
// the device lookup, the waits, the images and the outputs.
#include "plan/plan.h"

#include <cmath>
#include <ostream>
#include <sstream>
#include <vector>

#include "io/messages.h"
#include "plan/file_checks.h"
#include "programmer/zel.h"
#include "writer/frame.h"

namespace vudezo {

namespace {

bool ScaleOneWait(int32_t& wait, int32_t tck, WaitForm waitForm, float factor) {
  int64_t w = wait;
  if (waitForm == WaitForm::kTck) w *= tck;
  if (w < 0 || w > INT32_MAX) return false;
  const double scaled = std::trunc(static_cast<double>(static_cast<uint32_t>(w)) * factor);
  if (!(scaled >= 0 && scaled <= INT32_MAX)) return false;
  wait = static_cast<int32_t>(scaled);
  return true;
}

// Device data that would make a loop endless or a scan overrun is refused here. The range of
// the flash page size is checked whatever the run does, so that nothing is ever sized from an
// unchecked page; the other rules only for the memories the run uses.
bool CheckDeviceData(const Device& device, uint32_t operations, std::ostream& con) {
  const char* name = device.name ? device.name->c_str() : "";
  const uint32_t faults = DeviceFaults(device);
  if (faults & fault::kFlashPageTooSmall) {
    con << Format(msg::kFlashPageTooSmall, name, device.flashPageSize);
    return false;
  }
  if (faults & fault::kFlashPageTooLarge) {
    con << Format(msg::kFlashPageTooLarge, name, device.flashPageSize);
    return false;
  }
  // Pages step by whole words while each page scan loads every byte: an odd page would
  // overlap the next one.
  if ((operations & op::kFlashImage) && (faults & fault::kFlashPageOdd)) {
    con << Format(msg::kFlashPageOdd, name, device.flashPageSize);
    return false;
  }
  if ((operations & op::kProgEeprom) && (faults & fault::kEepromPageNegative)) {
    con << Format(msg::kEepromPageNegative, name, device.eepromPageSize);
    return false;
  }
  return true;
}

// The fuse value must give every fuse byte of the device, and no more: a value cut to the
// device's bytes, or an extended byte written as 0x00 because its digits were left out, would
// program something the user did not write.
bool CheckFuseValue(const Options& o, const Device& device, std::ostream& con) {
  if (!(o.operations & op::kProgFuses)) return true;
  const uint32_t bytes = device.fuseBytes == 3 ? 3 : 2;
  const char* name = device.name ? device.name->c_str() : "";
  if (o.fuseValueDigits > 2 * bytes) {
    con << Format(msg::kFuseValueTooLong, o.fuseValueDigits, name, bytes);
    return false;
  }
  if (o.fuseValueDigits < 2 * bytes) {
    const std::string whole = Format("0x%0*X", static_cast<int>(2 * bytes), o.fuseValue);
    con << Format(msg::kFuseValueTooShort, o.fuseValueDigits, name, bytes, whole.c_str(),
                  bytes == 3 ? "an extended" : "a high");
    return false;
  }
  return true;
}

// The header's instant: SOURCE_DATE_EPOCH, shown in UTC, when it is set, else the wall clock in
// local time. False, with the message printed, when the variable holds something else.
bool SetHeaderTime(const Io& io, FileHeader& header, std::ostream& con) {
  std::optional<std::string> epoch = io.Variable("SOURCE_DATE_EPOCH");
  if (!epoch) {
    header.made = io.now();
    header.utc = false;
    return true;
  }
  header.utc = true;
  if (ReadSourceDateEpoch(*epoch, header.made)) return true;
  con << Format(msg::kBadSourceDateEpoch, epoch->c_str());
  return false;
}

// A player named with -j that cannot repeat a compare takes no polling file.
bool CheckPlayer(const Options& o, std::ostream& con) {
  if (o.player.retry == PlayerProfile::Retry::kNone && o.waitForm == WaitForm::kTdo) {
    con << Format(msg::kPlayerCannotPoll, o.player.name);
    return false;
  }
  // The players that poll do so in XSVF files alone.
  if (o.player.svfPollFails != nullptr && o.waitForm == WaitForm::kTdo &&
      o.outputNames[static_cast<size_t>(OutputKind::kSvf)] != nullptr) {
    con << Format(msg::kPlayerCannotPollSvf, o.player.name, o.player.svfPollFails);
    return false;
  }
  return true;
}

uint64_t ImageRoom(int32_t memorySize, int32_t addressable) {
  const int32_t size = memorySize < 0 ? 0 : memorySize;
  return static_cast<uint64_t>(size < addressable ? size : addressable);
}

// Reads one image; its console text is kept for the execution to show.
void LoadImage(const Io& io, const char* fileName, uint64_t room, bool digests,
               PlannedImage& image) {
  std::ostringstream report;
  Io quiet = io;
  quiet.console = &report;
  image.wanted = true;
  image.result =
      LoadHexImage(quiet, fileName, room, image.bytes, digests ? &image.fileDigest : nullptr);
  if (image.result == LoadResult::kLoaded && digests) {
    Sha256 sum;
    sum.Update(image.bytes.data(), image.bytes.size());
    image.imageDigest = sum.Finish();
  }
  image.report = report.str();
}

}  // namespace

bool ReadSourceDateEpoch(const std::string& text, std::time_t& when) {
  constexpr uint64_t kLast = 253402300799;
  if (text.empty()) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > kLast) return false;
  }
  static_assert(sizeof(std::time_t) >= 8, "the instants reach past 2038");
  when = static_cast<std::time_t>(value);
  return true;
}

bool ScaleDeviceWaits(const Device& device, const Options& o, PlannedWaits& waits) {
  waits = {device.flashWait, device.eraseWait, device.writeWait};
  return ScaleOneWait(waits.write, o.tckKhz, o.waitForm, o.waitFactor) &&
         ScaleOneWait(waits.erase, o.tckKhz, o.waitForm, o.waitFactor) &&
         ScaleOneWait(waits.flash, o.tckKhz, o.waitForm, o.waitFactor);
}

namespace {

// A refusal that the options alone decide: the rule that refuses, and its message.
struct OptionRule {
  bool (*refuses)(const Options& o);
  const char* message;
};

// In the order a run has always shown them.
constexpr OptionRule kOptionRules[] = {
    {[](const Options& o) { return (o.operations & op::kFlashImage) && !o.flashFileName; },
     msg::kNoFlashFile},
    {[](const Options& o) { return (o.operations & op::kEepromImage) && !o.eepromFileName; },
     msg::kNoEepromFile},
    {[](const Options& o) {
       return (o.operations & op::kVerifyFuses) && !(o.operations & op::kProgFuses);
     },
     msg::kNoFuseValue},
    // The lock bits are verified against the value being written: without one there would be
    // no check at all, reported as success.
    {[](const Options& o) {
       return (o.operations & op::kVerifyLock) && !(o.operations & op::kProgLock);
     },
     msg::kNoLockValue},
    // A page left out keeps what the chip held: only an erase makes it 0xFF.
    {[](const Options& o) { return o.keepErased && !(o.operations & op::kErase); },
     msg::kKeepErasedWithoutErase},
    {[](const Options& o) { return o.flashMode != FlashMode::kSerial && o.chain.tdrDevices != 0; },
     msg::kPageLoadChainBox},
};

// The refusals before the device is read, in the order a run has always shown them.
bool CheckOptions(const Options& o, const Io& io, std::ostream& con) {
  if (o.outputNames[static_cast<size_t>(OutputKind::kSvf)] == nullptr &&
      o.outputNames[static_cast<size_t>(OutputKind::kXsvf)] == nullptr) {
    con << msg::kNoSvfFile;
    return false;
  }
  if (!CheckFilePlaces(o, io, con)) return false;
  if (!CheckPlayer(o, con)) return false;
  for (const OptionRule& rule : kOptionRules) {
    if (rule.refuses(o)) {
      con << rule.message;
      return false;
    }
  }
  return true;
}

// The device named, or the default one, with the run's signature and scaled waits.
bool TakeDevice(const Options& o, const Io& io, Plan& plan, std::ostream& con) {
  Device& device = plan.device;
  const bool echoRecord = o.commentLevel >= 3;
  if (o.deviceName) {
    if (!device.Lookup(*o.deviceName, io, echoRecord)) {
      con << msg::kDeviceNotKnown;
      return false;
    }
  } else {
    con << Format(msg::kUsingDefault, DEFAULTDEVICE);
    if (!device.Lookup(DEFAULTDEVICE, io, echoRecord)) {
      con << Format(msg::kDefaultNotFound, DEFAULTDEVICE);
      return false;
    }
  }
  if (o.signature != 0) device.signature = o.signature;
  if (!CheckFuseValue(o, device, con)) return false;
  if (!ScaleDeviceWaits(device, o, plan.waits)) {
    con << msg::kBadW;
    return false;
  }
  return CheckDeviceData(device, o.operations, con);
}

// The images the run programs, and those a batch's unit files check their fields and the
// common data against.
void LoadImages(const Options& o, const Io& io, Plan& plan) {
  // The map and the ledger name the digests of the inputs and images.
  const bool digests = o.outputNames[static_cast<size_t>(OutputKind::kMap)] != nullptr ||
                       o.unit.ledgerFile != nullptr;
  const bool units = o.unit.Fields() > 0;
  if ((o.operations & op::kFlashImage) || (units && o.flashFileName != nullptr)) {
    LoadImage(io, o.flashFileName, ImageRoom(plan.device.flashSize, kMaxFlashBytes), digests,
              plan.flash);
  }
  if ((o.operations & op::kEepromImage) || (units && o.eepromFileName != nullptr)) {
    LoadImage(io, o.eepromFileName, ImageRoom(plan.device.eepromSize, kMaxEepromBytes), digests,
              plan.eeprom);
  }
}

}  // namespace

std::optional<int> BuildPlan(const Options& o, const std::string& commandLine, const Io& io,
                             Plan& plan) {
  std::ostream& con = *io.console;
  plan.options = o;
  con << Format(msg::kBannerLine, kBanner);
  if (o.operations & op::kProgFuses) {
    if (o.fuseValue & 0x4000) con << msg::kStars65 << msg::kWarnJtagOff << msg::kStars65;
    if (o.fuseValue & 0x8000) con << msg::kStars65 << msg::kWarnOcdOff << msg::kStars65;
  }
  if (!SetHeaderTime(io, plan.header, con)) return 1;
  if (!CheckOptions(o, io, con) || !TakeDevice(o, io, plan, con)) return 1;
  LoadImages(o, io, plan);
  plan.header.banner = kBanner;
  plan.header.commandLine = commandLine;
  plan.header.chain = o.chain;
  for (const OutputRow& row : kOutputTable) {
    const char* name = o.outputNames[static_cast<size_t>(row.kind)];
    if (name != nullptr) plan.outputs.push_back({row.kind, name});
  }
  return std::nullopt;
}

}  // namespace vudezo
