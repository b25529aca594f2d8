// Fuzz target of the device-file reader: the input's first line is a device name (up to a NUL,
// as on a command line), the rest is the device file. The name is looked up at comment levels 1 and
// 3 and every name is listed; a device that is found must be one the listing shows, under the name
// that was asked for.
#include <cstdint>
#include <string>

#include "device/device.h"
#include "fuzz/fuzz_io.h"
#include "io/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t eol = input.find('\n');
  // A name from a command line ends at its first NUL, as an argument does.
  const std::string line = input.substr(0, eol);
  const std::string name = line.substr(0, line.find('\0'));
  vudezo::fuzz::FuzzIo f;
  if (eol != std::string::npos) f.files[f.io.deviceFile] = input.substr(eol + 1);

  vudezo::Device quiet;
  const bool found = quiet.Lookup(name, f.io);
  const std::string quietConsole = f.console.str();
  if (found) {
    FUZZ_CHECK(quiet.name.has_value() && vudezo::SameDeviceName(*quiet.name, name));
    FUZZ_CHECK(quietConsole.empty());
  }

  f.console.str("");
  vudezo::Device loud;
  FUZZ_CHECK(loud.Lookup(name, f.io, true) == found);
  const std::string loudConsole = f.console.str();
  if (found) {
    // The echo line is the only output, and it ends with the name as the file has it.
    const std::string tail = *loud.name + "\n";
    FUZZ_CHECK(loudConsole.compare(0, 2, "0x") == 0);
    FUZZ_CHECK(loudConsole.find('\n') == loudConsole.size() - 1);
    FUZZ_CHECK(loudConsole.size() > tail.size() &&
               loudConsole.compare(loudConsole.size() - tail.size(), tail.size(), tail) == 0);
  } else {
    FUZZ_CHECK(loudConsole == quietConsole);
  }

  f.console.str("");
  vudezo::Device informa;
  const bool listed = informa.List_Devices(f.io);
  const std::string list = f.console.str();
  if (!listed) {
    FUZZ_CHECK(!found);
    FUZZ_CHECK(list == vudezo::msg::kDeviceFileUnreadable ||
               list == vudezo::msg::kDeviceHeaderUnreadable);
    FUZZ_CHECK(list == quietConsole);
  }
  if (found) FUZZ_CHECK(list.find(" " + *quiet.name + " ") != std::string::npos);
  return 0;
}
