// The plan of a run: everything a run writes, read and checked once (the device record, the
// waits as the files state them, the loaded images and the outputs), before any output exists.
// An execution then writes one plan to a set of writers; a plan may be executed many times.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/device.h"
#include "hex/hex_image.h"
#include "io/io.h"
#include "io/sha256.h"
#include "plan/outputs.h"
#include "plan/run_options.h"
#include "unit/unit_field.h"
#include "writer/writer.h"

namespace vudezo {

class Ledger;

// A memory image read from its HEX file.
struct PlannedImage {
  bool wanted = false;
  // What reading it printed ("Reading HEX input file.. OK", or why it failed): an execution
  // shows it where the image is programmed, as a run has always shown its progress.
  std::string report;
  LoadResult result = LoadResult::kFailed;
  std::vector<uint8_t> bytes;  // whole 16-bit words; bytes the file left out are 0xFF
  Sha256::Digest fileDigest{};
  Sha256::Digest imageDigest{};
};

// The three waits as the files state them: milliseconds, or TCK cycles under -wc, wait factor
// applied.
struct PlannedWaits {
  int32_t flash = 0;
  int32_t erase = 0;
  int32_t write = 0;
};

struct Plan {
  Options options;  // the command line as parsed
  Device device;    // the record looked up, signature override applied
  PlannedWaits waits;
  FileHeader header;
  PlannedImage flash;
  PlannedImage eeprom;
  std::vector<PlannedOutput> outputs;  // in the order of the output table
  // With a unit field: the units, each an execution of this plan (plan/batch.h).
  std::optional<UnitBatch> units;
  // With -ou: the ledger the batch continues, locked until the plan ends (plan/ledger.h).
  std::shared_ptr<Ledger> ledger;
};

// Builds and checks the plan of a parsed command line. Prints the banner, the fuse warnings and
// every refusal, in the order a run has always shown them. Returns the exit status to end with,
// or none when the plan is ready to execute. `commandLine` is the echo the headers carry.
std::optional<int> BuildPlan(const Options& options, const std::string& commandLine, const Io& io,
                             Plan& plan);

// Turns the device file's waits (milliseconds) into what the file states: TCK cycles under
// -wc, then times the wait factor. False when a wait would be negative or would not fit 32 bits.
bool ScaleDeviceWaits(const Device& device, const Options& options, PlannedWaits& waits);

// Reads a value of SOURCE_DATE_EPOCH, the instant that reproducible files carry instead of the
// wall clock: decimal digits only, 0 to 253402300799 (the last second of the year 9999, the
// last that a four-digit year can show). False for anything else.
bool ReadSourceDateEpoch(const std::string& text, std::time_t& when);

}  // namespace vudezo
