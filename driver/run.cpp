// The run driver: echo, parsing, checks, device selection, wait scaling, then the programmer's
// operations in their fixed order. Any failure ends the run at once.
#include "driver/run.h"

#include <cmath>
#include <new>
#include <optional>
#include <ostream>
#include <string>

#include "driver/help.h"
#include "driver/options.h"
#include "driver/unit_run.h"
#include "io/messages.h"
#include "io/sha256.h"
#include "map/map_file.h"
#include "programmer/programmer.h"
#include "svf/svf_file.h"
#include "writer/console_echo.h"
#include "writer/fan_out.h"
#include "writer/frame.h"
#include "xsvf/xsvf_file.h"

namespace vudezo {

namespace {

// The command-line echo keeps this many characters.
constexpr size_t kEchoRoom = 199;

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// True when `text` from `at` on reads as the body of an escape that the echo writes: x and the
// two upper-case hexadecimal digits of a control character.
bool ReadsAsEscape(const std::string& text, size_t at) {
  if (at + 2 >= text.size() || text[at] != 'x') return false;
  const char hi = text[at + 1], lo = text[at + 2];
  const bool loHex = (lo >= '0' && lo <= '9') || (lo >= 'A' && lo <= 'F');
  return ((hi == '0' || hi == '1') && loHex) || (hi == '7' && lo == 'F');
}

}  // namespace

std::string EchoCommandLine(int argc, const char* const* argv) {
  std::string raw = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc && raw.size() < kEchoRoom; ++i) {
    raw += ' ';
    raw += argv[i];
  }
  // Each character goes in whole or not at all, so that the cut at kEchoRoom never leaves half
  // an escape.
  std::string echo;
  bool doubled = false;  // for the run of backslashes at hand
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    std::string piece(1, raw[i]);
    if (c == '\\') {
      if (i == 0 || raw[i - 1] != '\\') {
        // Backslashes are doubled only where they stand before an escape or before text that
        // reads as one; everywhere else, Windows paths among them, they stay as typed.
        size_t end = raw.find_first_not_of('\\', i);
        doubled = end != std::string::npos &&
                  (IsControl(static_cast<unsigned char>(raw[end])) || ReadsAsEscape(raw, end));
      }
      if (doubled) piece = "\\\\";
    } else if (IsControl(c)) {
      piece = Format("\\x%02X", c);
    }
    if (echo.size() + piece.size() > kEchoRoom) break;
    echo += piece;
  }
  return echo;
}

namespace {

bool ScaleOneWait(int32_t& wait, int32_t tck, uint8_t pollMode, float factor) {
  int64_t w = wait;
  if (pollMode == poll::kTck) w *= tck;
  if (w < 0 || w > INT32_MAX) return false;
  double scaled = std::trunc(static_cast<double>(static_cast<uint32_t>(w)) * factor);
  if (!(scaled >= 0 && scaled <= INT32_MAX)) return false;
  wait = static_cast<int32_t>(scaled);
  return true;
}

// Device data that would make a loop endless or a scan overrun is refused here. The range of
// the flash page size is checked whatever the run does, so that nothing is ever sized from an
// unchecked page; the other rules only for the memories the run uses.
bool CheckDeviceData(const Device& info, std::ostream& con) {
  const char* name = info.name ? info.name->c_str() : "";
  const uint32_t faults = DeviceFaults(info);
  if (faults & fault::kFlashPageTooSmall) {
    con << Format(msg::kFlashPageTooSmall, name, info.flashPageSize);
    return false;
  }
  if (faults & fault::kFlashPageTooLarge) {
    con << Format(msg::kFlashPageTooLarge, name, info.flashPageSize);
    return false;
  }
  // Pages step by whole words while each page scan loads every byte: an odd page would
  // overlap the next one.
  if ((info.operations & op::kFlashImage) && (faults & fault::kFlashPageOdd)) {
    con << Format(msg::kFlashPageOdd, name, info.flashPageSize);
    return false;
  }
  if ((info.operations & op::kProgEeprom) && (faults & fault::kEepromPageNegative)) {
    con << Format(msg::kEepromPageNegative, name, info.eepromPageSize);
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

// Two names of one output file. An output not given has no name.
bool SameOutput(const Io& io, const char* a, const char* b) {
  return a != nullptr && b != nullptr && io.SameOutput(a, b);
}

uint64_t ImageRoom(int32_t memorySize, int32_t addressable) {
  int32_t size = memorySize < 0 ? 0 : memorySize;
  return static_cast<uint64_t>(size < addressable ? size : addressable);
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

bool ScaleDeviceWaits(Device& info, const Device& tmp) {
  return ScaleOneWait(info.writeWait, tmp.writeWait, info.pollMode, info.waitFactor) &&
         ScaleOneWait(info.eraseWait, tmp.eraseWait, info.pollMode, info.waitFactor) &&
         ScaleOneWait(info.flashWait, tmp.flashWait, info.pollMode, info.waitFactor);
}

namespace {

// The run itself; Run adds the one failure that any step may meet.
int RunChecked(int argc, const char* const* argv, const Io& io) {
  Programmer jtag(io);
  Device info;
  Device tmp;
  std::ostream& con = *io.console;
  const std::string comopt = EchoCommandLine(argc, argv);

  if (argc <= 1) {
    con << msg::kUseHelpNoArgs;
    return 1;
  }
  switch (ParseOptions(argc, argv, info, tmp, con)) {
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
  FileHeader header;
  if (!SetHeaderTime(io, header, con)) return 1;
  if (info.svfFileName == nullptr && info.xsvfFileName == nullptr) {
    con << msg::kNoSvfFile;
    return 1;
  }
  // Both would be committed under the one name, and the map would replace the SVF file.
  // Two outputs of one name would be committed one over the other.
  if (SameOutput(io, info.mapFileName, info.svfFileName)) {
    con << msg::kMapIsSvf;
    return 1;
  }
  if (SameOutput(io, info.mapFileName, info.xsvfFileName)) {
    con << msg::kMapIsXsvf;
    return 1;
  }
  if (SameOutput(io, info.xsvfFileName, info.svfFileName)) {
    con << msg::kXsvfIsSvf;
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
  if (!ScaleDeviceWaits(info, tmp)) {
    con << msg::kBadW;
    return 1;
  }
  if (!CheckDeviceData(info, con)) return 1;
  UnitRun units;
  if (!units.Prepare(info, io, con)) return 1;
  // Only flash pages are scanned whole; every other scan fits the smallest buffers.
  if ((info.operations & op::kFlashImage) || units.WritesFlashField(info)) {
    jtag.SizeScanBuffers(info.flashPageSize);
  }

  // Every output of the run is written from the one pass of the sequences.
  ConsoleEcho echo(con, info.commentLevel);
  FanOut out;
  out.Add(echo);
  // An output that is given is created before anything is written; it joins the fan-out.
  auto open = [&](auto& file, const char* name, const char* cannotCreate) {
    if (name == nullptr) return true;
    if (!file.Open(name)) {
      con << cannotCreate;
      return false;
    }
    out.Add(file);
    return true;
  };
  SvfFile svf(io);
  svf.Set_Comment_Level(info.commentLevel);
  // The map points into the SVF file by line.
  if (info.mapFileName != nullptr) svf.CountLines();
  if (!open(svf, info.svfFileName, msg::kCannotCreateSvf)) return 1;
  // Its waits in clock cycles are turned back into time at the rate given with -wc.
  XsvfFile xsvf(io, tmp.writeWait);
  xsvf.Set_Comment_Level(info.commentLevel);
  if (!open(xsvf, info.xsvfFileName, msg::kCannotCreateSvf)) return 1;
  // The map last: when it records a scan, the outputs it points into have written it.
  MapFile map(io, info.svfFileName != nullptr ? &svf : nullptr,
              info.xsvfFileName != nullptr ? &xsvf : nullptr);
  if (!open(map, info.mapFileName, msg::kCannotCreateMap)) return 1;
  const bool mapped = info.mapFileName != nullptr;
  header.banner = kBanner;
  header.commandLine = comopt;
  header.chain = {info.hirBits, info.tirBits, info.hdrDevices, info.tdrDevices};
  jtag.Open_Svf(out, header);
  jtag.Enter_Prog_Mode();
  if ((info.operations & op::kErase) && !jtag.Chip_Erase(info.eraseWait, info.pollMode)) return 1;
  if ((info.operations & op::kSignature) && !jtag.Verify_Signature(info.signature)) return 1;

  // `memory` names the digests of the map: "<memory>_hex" of the file, "<memory>_image" of the
  // image it programs and verifies.
  auto load = [&](const char* fileName, int32_t memorySize, int32_t addressable,
                  const char* tooLarge, const char* memory) {
    Sha256::Digest fileDigest{};
    switch (jtag.Load_Hex_Image(fileName, ImageRoom(memorySize, addressable),
                                mapped ? &fileDigest : nullptr)) {
      case LoadResult::kLoaded:
        if (!units.Patch(jtag, memory[0] == 'f' ? UnitMemory::kFlash : UnitMemory::kEeprom, con)) {
          return false;
        }
        if (mapped) {
          Sha256 image;
          image.Update(jtag.Image().data(), jtag.ImageLength());
          map.AddDigest(std::string(memory) + "_hex", fileDigest);
          map.AddDigest(std::string(memory) + "_image", image.Finish());
        }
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
    if (!load(info.flashFileName, info.flashSize, kMaxFlashBytes, msg::kFlashTooLarge, "flash")) {
      return 1;
    }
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
  units.WriteField(jtag, info, UnitMemory::kFlash);
  if (info.operations & op::kEepromImage) {
    if (!load(info.eepromFileName, info.eepromSize, kMaxEepromBytes, msg::kEepromTooLarge,
              "eeprom")) {
      return 1;
    }
  }
  if ((info.operations & op::kProgEeprom) &&
      !jtag.Prog_EEPROM(info.writeWait, info.pollMode, info.eepromPageSize)) {
    return 1;
  }
  if ((info.operations & op::kVerifyEeprom) && !jtag.Verify_EEPROM()) return 1;
  units.WriteField(jtag, info, UnitMemory::kEeprom);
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
  // Every output is committed only once all of them ended well.
  if (!jtag.Close_Svf() || !out.Commit()) {
    con << (mapped && !map.Written() ? msg::kMapWriteError : msg::kSvfWriteError);
    return 1;
  }
  con << "\n";
  return 0;
}
}  // namespace

int Run(int argc, const char* const* argv, const Io& io) {
  // Every allocation is bounded by checked data, but a memory limit can still refuse one: the
  // run then ends as any other failure, never with an exception out of main.
  try {
    return RunChecked(argc, argv, io);
  } catch (const std::bad_alloc&) {
    *io.console << msg::kOutOfMemory;
    return 1;
  }
}

}  // namespace vudezo
