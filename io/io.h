// The tool's only contact with the outside world: console, file opening and the clock.
// Everything in the library reaches files and the terminal through an Io, so tests can run
// the whole tool against in-memory streams and read exactly what a user would see.
#pragma once

#include <ctime>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace vudezo {

struct Io {
  // Standard output of the run; nothing is ever written to standard error.
  std::ostream* console = nullptr;
  // Opens a text file for reading; null when it cannot be opened (missing, a directory, ...).
  std::function<std::unique_ptr<std::istream>(const std::string&)> openInput;
  // Creates or replaces a text file for writing; null when it cannot be created.
  std::function<std::unique_ptr<std::ostream>(const std::string&)> createOutput;
  // The wall clock, for the date line of the SVF header.
  std::function<std::time_t()> now;
  // Where the device file is read from.
  std::string deviceFile = "devices.cfg";

  // Real files relative to the current directory, the system clock, and `console`. The device
  // file is "devices.cfg" of the current directory when there is one, else the one installed
  // with the executable (<its folder>/../share/vudezo/devices.cfg).
  static Io Standard(std::ostream& console);

  // An openInput over texts held in memory by path, for callers that have their inputs there
  // (the tests, the fuzz targets). `files` is read at each opening and must outlive the Io.
  using Files = std::map<std::string, std::string>;
  static std::function<std::unique_ptr<std::istream>(const std::string&)> InputsFrom(
      const Files& files);
};

}  // namespace vudezo
