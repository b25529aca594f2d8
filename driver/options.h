// Option parsing: the command line into the run's two device records.
#pragma once

#include <ostream>

#include "device/device.h"

namespace vudezo {

enum class ParseOutcome {
  kRun,    // all options read
  kHelp,   // -h or -? met: show the help screen
  kError,  // a message was printed; the run ends with status 1
};

// Reads argv[1..argc-1] into `info` and, for the values a device lookup would overwrite (the
// device name, the TCK rate in the three wait fields, the signature), into `tmp`.
ParseOutcome ParseOptions(int argc, const char* const* argv, Device& info, Device& tmp,
                          std::ostream& console);

}  // namespace vudezo
