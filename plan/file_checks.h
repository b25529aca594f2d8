// The checks of a run's files against each other: no output may take the place of another
// output, of a file the run reads, or of the console's own stream, however it is named; nor may
// the ledger. The messages name both files.
#pragma once

#include <optional>
#include <ostream>
#include <vector>

#include "io/io.h"
#include "plan/run_options.h"

namespace vudezo {

// The files a run reads, in their roles: the HEX files of the memories it programs or checks,
// and the device file.
std::vector<NamedFile> RunInputs(const Options& options, const Io& io);
// Prints the message of a clash; false when there is none.
bool ReportFileClash(const std::optional<FileClash>& clash, std::ostream& con);
// The outputs against each other, the inputs and the console. False after printing the clash.
bool CheckFilePlaces(const Options& options, const Io& io, std::ostream& con);
// The ledger against the inputs, the unit lists and the console. False after printing the clash.
bool CheckLedgerPlace(const Options& options, const Io& io, std::ostream& con);

}  // namespace vudezo
