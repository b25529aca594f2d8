// A batch of units: one plan executed once per unit, each unit's field patched into its image or
// written alone, on the machine's cores; the files of every unit and the ledger are put in place
// only once every unit is written, and none when one fails.
#pragma once

#include "io/io.h"
#include "plan/plan.h"

namespace vudezo {

// Writes every unit of the plan's batch and the ledger, then puts them in place; the run's exit
// status. The console shows the first unit's run as a single run shows it.
int ExecuteBatch(const Plan& plan, const Io& io);

}  // namespace vudezo
