// The options record: what the command line asks of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plan/outputs.h"
#include "run/words.h"
#include "unit/unit_options.h"
#include "writer/player_profile.h"
#include "writer/writer.h"

namespace vudezo {

// Everything the command line says about a run, as typed: nothing here is looked up or scaled.
// Names refer to the argument texts, which live as long as the run.
struct Options {
  std::optional<std::string> deviceName;  // -d, even empty; none: the default device
  uint32_t operations = 0;                // op:: bits, accumulated
  uint32_t fuseValue = 0;                 // -f
  // The hexadecimal digits the -f value was written with, leading zeros included: two for each
  // fuse byte the value gives.
  uint32_t fuseValueDigits = 0;
  uint8_t lockValue = 0;                     // -l, its low 8 bits
  uint32_t signature = 0;                    // -s with a value; 0: the device file's
  uint8_t commentLevel = 1;                  // -t
  ChainDescription chain;                    // -ch, -ct
  FlashMode flashMode = FlashMode::kSerial;  // -ms, -mp, -mn
  WaitForm waitForm = WaitForm::kSeconds;    // -ws, -wc, -wo
  int32_t tckKhz = 0;                    // -wc: the rate that turns milliseconds into TCK cycles
  float waitFactor = 1.5f;               // -wm
  PlayerProfile player;                  // -j; unnamed without it
  bool keepErased = false;               // -k: pages all 0xFF are left out after the erase
  int32_t replayKhz = 0;                 // -r: the rate each file's replay cost is shown at
  const char* flashFileName = nullptr;   // -if
  const char* eepromFileName = nullptr;  // -ie
  // -o<letter>: the name of each output kind, null where none is given.
  const char* outputNames[kOutputKinds] = {};
  UnitOptions unit;              // -u..., -ou: the unit field of a batch
  std::string wholeCommandLine;  // as echoed, uncut: the ledger records it
};

}  // namespace vudezo
