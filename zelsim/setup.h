// Turning zelsim's options into a ready chain: the device looked up in the device file, the
// preloads read, the settings overridden, and the output files created, before a socket opens.
// Every failure is one line of text, for exit status 2.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "io/io.h"
#include "zelsim/chain.h"
#include "zelsim/options.h"

namespace zelsim {

// Each appears at its name only when committed, so a run that ends early leaves no empty or
// half-written file.
struct Outputs {
  std::unique_ptr<vudezo::OutputFile> flash;
  std::unique_ptr<vudezo::OutputFile> eeprom;
  std::unique_ptr<vudezo::OutputFile> fuses;
  std::unique_ptr<vudezo::OutputFile> report;
};

// The target's settings from the device file; false with `error` set.
bool MakeTargetConfig(const SimOptions& options, const vudezo::Io& io, TargetConfig& config,
                      std::string& error);

// An Intel HEX image into `into`, whose size is the memory's; bytes the file leaves out stay
// as they are. The messages name a preload, or with `expected` an expected image.
bool LoadHex(const std::string& file, const char* memory, const vudezo::Io& io,
             std::vector<uint8_t>& into, std::string& error, bool expected = false);

// Preloads and overrides on a new chain; false with `error` set.
bool Preload(const SimOptions& options, const vudezo::Io& io, ZelTarget& target,
             std::string& error);

// No output may take the place of another output, of a file the session reads (the preloads,
// the device file) or of the console's stream, however it is named; false with `error` set.
bool CheckFilePlaces(const SimOptions& options, const vudezo::Io& io, std::string& error);

// Creates the files that were asked for; false with `error` set.
bool OpenOutputs(const SimOptions& options, const vudezo::Io& io, Outputs& outputs,
                 std::string& error);

// A refused listening address; false with `error` set.
bool CheckAddress(const std::string& address, std::string& error);

}  // namespace zelsim
