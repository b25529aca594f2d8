// UnitChange: what one unit of a batch changes in the execution of the batch's plan. The batch
// works it out for each unit (plan/unit_plan.h); the execution takes it as it is and knows no
// units, only names, images and bytes to write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "io/sha256.h"

namespace vudezo {

// A memory's image as one unit programs it: the plan's image with the unit's fields in it, and
// the check value after them.
struct ChangedImage {
  std::vector<uint8_t> bytes;
  Sha256::Digest digest{};  // of `bytes`, when the plan writes a map
};

// Bytes that a unit file writes alone, after the steps of their memory's image.
struct FieldWrite {
  bool flash = false;
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};

struct UnitChange {
  // The outputs' names, one for each output of the plan, in its order.
  std::vector<std::string> names;
  // Where the unit programs a memory otherwise than the plan's image holds it.
  std::optional<ChangedImage> flash, eeprom;
  std::vector<FieldWrite> alone;
  // A unit file compares what the common file left before it writes anything, leaving out the
  // ranges [first, end) of its fields in each memory.
  bool compareCommon = false;
  std::vector<std::pair<uint32_t, uint32_t>> flashMasked, eepromMasked;
};

}  // namespace vudezo
