// Device lookup, preloads, overrides and output files.
#include "zelsim/setup.h"

#include <sstream>

#include "device/device.h"
#include "hex/hex_file.h"
#include "io/messages.h"
#include "run/words.h"
#include "zelsim/messages.h"

namespace zelsim {

namespace {

using vudezo::Format;

// The reader's own messages, which begin with a line break, as one line.
std::string OneLine(const std::string& text) {
  // Line breaks at the start vanish, as the result is still empty there, and later ones become a
  // single space. The space and full stop left at the end come off, so the caller can set the text
  // inside a sentence of its own: "\nA.\nB.\n" becomes "A. B".
  std::string line;
  for (char ch : text) {
    if (ch == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += ch;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  while (!line.empty() && line.back() == '.') line.pop_back();
  return line;
}

// The whole device is checked, whatever a replayed file will use: the model needs every memory.
std::string CheckDevice(const vudezo::Device& d) {
  namespace fault = vudezo::fault;
  // The result is a set of bits, and more than one can be set; the first match in the order below
  // gives the message. MakeTargetConfig relies on this check before it casts sizes and waits to
  // unsigned, where a negative number would turn into a huge one.
  const uint32_t faults = vudezo::DeviceFaults(d);
  if (faults & fault::kFlashSize) {
    return Format("the flash size %d is not 1 to %d bytes", d.flashSize, vudezo::kMaxFlashBytes);
  }
  if (faults & (fault::kFlashPageTooSmall | fault::kFlashPageOdd | fault::kFlashPageTooLarge |
                fault::kFlashPageOverSize)) {
    return Format("the flash page size %d is not an even number from 2 to the flash size",
                  d.flashPageSize);
  }
  if (faults & fault::kEepromSize) {
    return Format("the EEPROM size %d is not 0 to %d bytes", d.eepromSize, vudezo::kMaxEepromBytes);
  }
  if (faults & (fault::kEepromPageNegative | fault::kEepromPageOverSize)) {
    return Format("the EEPROM page size %d is not 0 to the EEPROM size", d.eepromPageSize);
  }
  if (faults & fault::kNegativeWait) return "a write time is negative";
  return "";
}

bool Create(const std::string& file, const char* what, const vudezo::Io& io,
            std::unique_ptr<vudezo::OutputFile>& out, std::string& error) {
  // An empty name means the file was not asked for: that is a success, and `out` stays null, which
  // RunZelsim tests before it writes or commits.
  if (file.empty()) return true;
  out = io.createOutput(file);
  if (!out) {
    error = Format(msg::kCannotCreate, what, file.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool LoadHex(const std::string& file, const char* memory, const vudezo::Io& io,
             std::vector<uint8_t>& into, std::string& error, bool expected) {
  // The file is read twice. The first pass has no buffer and serves to find unreadable content and
  // the address range, so a file refused there or for its size leaves `into` as it was.
  vudezo::HexFile hex(io);
  const char* unreadable = expected ? msg::kExpectUnreadable : msg::kPreloadUnreadable;
  if (!hex.Read(file, nullptr, 0)) {
    error = Format(unreadable, memory, file.c_str(), hex.Get_Error_Text());
    return false;
  }
  uint64_t lowest = 0, highest = 0;
  hex.Get_Address_Range(lowest, highest);
  // The highest address must lie inside the memory: with 8192 bytes, 8191 fits and 8192 is
  // refused. A range whose lowest address exceeds its highest holds no address and passes.
  if (lowest <= highest && highest >= into.size()) {
    error = Format(expected ? msg::kExpectTooLarge : msg::kPreloadTooLarge, memory, file.c_str(),
                   static_cast<unsigned long long>(highest), memory,
                   static_cast<unsigned>(into.size()));
    return false;
  }
  if (!hex.Read(file, into.data(), into.size())) {
    error = Format(unreadable, memory, file.c_str(), hex.Get_Error_Text());
    return false;
  }
  return true;
}

bool MakeTargetConfig(const SimOptions& options, const vudezo::Io& io, TargetConfig& config,
                      std::string& error) {
  // A copy, so that the other device file and the captured console hold for this lookup and the
  // caller's Io stays as it is.
  vudezo::Io lookupIo = io;
  if (options.deviceFile) lookupIo.deviceFile = *options.deviceFile;
  std::ostringstream said;
  lookupIo.console = &said;
  std::string name = options.device.empty() ? vudezo::DEFAULTDEVICE : options.device;
  vudezo::Device device;
  if (!device.Lookup(name, lookupIo)) {
    // What the lookup printed decides the message: silence means the name was not found, while any
    // text is the reader's complaint about the file and is passed on as one line.
    if (said.str().empty()) {
      error = Format(msg::kDeviceUnknown, name.c_str(), lookupIo.deviceFile.c_str());
    } else {
      error = Format(msg::kDeviceFile, lookupIo.deviceFile.c_str(), OneLine(said.str()).c_str());
    }
    return false;
  }
  // Must come before the casts below, which take the checked ranges for granted.
  std::string bad = CheckDevice(device);
  if (!bad.empty()) {
    error = Format(msg::kDeviceData, name.c_str(), lookupIo.deviceFile.c_str(), bad.c_str());
    return false;
  }
  config.name = device.name ? *device.name : name;
  config.flashSize = static_cast<uint32_t>(device.flashSize);
  config.eepromSize = static_cast<uint32_t>(device.eepromSize);
  config.flashPageSize = static_cast<uint32_t>(device.flashPageSize);
  config.eepromPageSize = static_cast<uint32_t>(device.eepromPageSize);
  // The target knows two sizes: 3 stays 3, and any other value from the device file becomes 2.
  config.fuseBytes = device.fuseBytes == 3 ? 3 : 2;
  // An override is taken as given; the device file's value is cut to its low 24 bits, the three
  // signature bytes.
  config.signature = options.signature ? *options.signature : device.signature & 0xFFFFFF;
  config.idcode = options.idcode ? *options.idcode : kDefaultIdcode;
  config.flashWaitMs = static_cast<uint32_t>(device.flashWait);
  config.eraseWaitMs = static_cast<uint32_t>(device.eraseWait);
  config.writeWaitMs = static_cast<uint32_t>(device.writeWait);
  config.tckKhz = options.tckKhz;
  config.instant = options.instant;
  return true;
}

bool Preload(const SimOptions& options, const vudezo::Io& io, ZelTarget& target,
             std::string& error) {
  // The images go straight into the target's memories, so a failure in the second leaves the first
  // loaded; the caller gives up the run then.
  if (!options.flashPreload.empty() &&
      !LoadHex(options.flashPreload, "flash", io, target.Flash(), error)) {
    return false;
  }
  if (!options.eepromPreload.empty() &&
      !LoadHex(options.eepromPreload, "EEPROM", io, target.Eeprom(), error)) {
    return false;
  }
  // Presence is tested, not the value, so a given 0 is applied too. The lowest byte goes to index
  // 0: 0xFFD9E2 sets E2, D9 and FF in that order.
  if (options.fuses) {
    target.Fuses()[0] = static_cast<uint8_t>(*options.fuses);
    target.Fuses()[1] = static_cast<uint8_t>(*options.fuses >> 8);
    target.Fuses()[2] = static_cast<uint8_t>(*options.fuses >> 16);
  }
  if (options.lock) target.Lock() = *options.lock;
  return true;
}

bool CheckFilePlaces(const SimOptions& options, const vudezo::Io& io, std::string& error) {
  std::vector<vudezo::NamedFile> outputs, inputs;
  const auto add = [](std::vector<vudezo::NamedFile>& list, const char* role,
                      const std::string& path) {
    // An option left empty names no file and must not take part in the comparison.
    if (!path.empty()) list.push_back({role, path});
  };
  add(outputs, "flash dump", options.dumpFlash);
  add(outputs, "EEPROM dump", options.dumpEeprom);
  add(outputs, "fuse dump", options.dumpFuses);
  add(outputs, "report", options.report);
  add(outputs, "port", options.portFile);
  add(inputs, "flash preload", options.flashPreload);
  add(inputs, "EEPROM preload", options.eepromPreload);
  // Without an option the default device file is listed, so that an output cannot replace it
  // either.
  add(inputs, "device", options.deviceFile ? *options.deviceFile : io.deviceFile);
  add(inputs, "expected flash", options.expectFlash);
  add(inputs, "expected EEPROM", options.expectEeprom);
  add(inputs, "map", options.map);
  add(inputs, "ledger", options.ledger);
  for (const std::string& file : options.play) add(inputs, "played", file);
  const std::optional<vudezo::FileClash> clash = vudezo::FindFileClash(io, outputs, inputs);
  if (!clash) return true;
  const vudezo::NamedFile& out = *clash->output;
  // A clash without a second file means that the output itself is the console's stream.
  if (clash->other == nullptr) {
    error = Format(msg::kOutputIsConsole, out.role.c_str(), out.path.c_str());
  } else {
    error = Format(msg::kFileIsFile, out.role.c_str(), out.path.c_str(), clash->other->role.c_str(),
                   clash->other->path.c_str());
  }
  return false;
}

bool OpenOutputs(const SimOptions& options, const vudezo::Io& io, Outputs& outputs,
                 std::string& error) {
  // The chain of && stops at the first file that cannot be created, and `error` tells of that one.
  // The port file is not among them: RunZelsim writes it once the listener knows its port.
  return Create(options.dumpFlash, "flash dump", io, outputs.flash, error) &&
         Create(options.dumpEeprom, "EEPROM dump", io, outputs.eeprom, error) &&
         Create(options.dumpFuses, "fuse dump", io, outputs.fuses, error) &&
         Create(options.report, "report", io, outputs.report, error);
}

bool CheckAddress(const std::string& address, std::string& error) {
  // Compared as text, so no other spelling of the loopback address passes. Listener::Open takes a
  // port alone and binds to loopback, so another address could not be honoured.
  if (address == "127.0.0.1" || address == "localhost") return true;
  error = Format(msg::kBadAddress, address.c_str());
  return false;
}

}  // namespace zelsim
