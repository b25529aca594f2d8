// Option parsing: the command line into the run's options record.
#pragma once

#include <ostream>

#include "plan/run_options.h"

namespace vudezo {

enum class ParseOutcome {
  kRun,          // all options read
  kHelp,         // -h or -? met: show the help screen
  kEveryOption,  // --help met: list every option
  kError,        // a message was printed; the run ends with status 1
};

// Reads argv[1..argc-1] into `options`; stops at the first error or at -h, -? or --help.
ParseOutcome ParseOptions(int argc, const char* const* argv, Options& options,
                          std::ostream& console);

}  // namespace vudezo
