// A batch's units in its plan: the unit options checked against the device, the images, the
// outputs and the ledger; and, for each unit, what it changes in the execution of the plan.
#pragma once

#include <string>
#include <vector>

#include "io/io.h"
#include "plan/plan.h"
#include "plan/unit_change.h"

namespace vudezo {

// With unit options, checks them against the device, the images and the outputs, takes and
// reads the ledger, and sets `plan.units`. False after printing why the run is refused.
bool PlanUnits(const Io& io, Plan& plan);

// The names of a unit's outputs, one for each output of the plan, in its order.
std::vector<std::string> UnitNames(const Plan& plan, const Unit& unit);

// What `unit` changes in the plan's execution: its names, its images with its fields and check
// value in them, the fields it writes alone, and the compare of the common data.
UnitChange UnitChangeOf(const Plan& plan, const Unit& unit);

}  // namespace vudezo
