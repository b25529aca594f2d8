// The unit options of the command line (-uf, -ue, -uw, -ub, -uc, -us, -ui, -un, -ul and the
// ledger -ou) as read, before any check against the device or the other options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vudezo {

// Counter values reach 256^16, the widest binary field.
__extension__ typedef unsigned __int128 UnitValue;

enum class UnitMemory : uint8_t { kNone, kFlash, kEeprom };
enum class UnitCoding : uint8_t { kBin, kBcd, kDec, kHex };

struct UnitOptions {
  static constexpr int kMinWidth = 1;
  static constexpr int kMaxWidth = 16;

  UnitMemory memory = UnitMemory::kNone;  // -uf, -ue
  uint32_t address = 0;                   // byte address of the field's first byte
  int width = 4;                          // -uw
  bool msbFirst = false;                  // -ub
  UnitCoding coding = UnitCoding::kBin;   // -uc
  std::optional<UnitValue> start;         // -us
  bool startAfterLedger = false;          // -us+: after the largest value the ledger issued
  std::optional<UnitValue> step;          // -ui
  std::optional<uint32_t> count;          // -un
  const char* listFile = nullptr;         // -ul
  const char* ledgerFile = nullptr;       // -ou
  // Any option of this record given other than -uf/-ue, for the check that they name a field.
  bool anyGiven = false;
};

// Reads the option that starts "-u" (`rest` points after the 'u') into `unit`; the message to
// print when it is refused, naming the option, its value and what it takes; empty when it is
// taken.
std::string ParseUnitOption(const char* rest, UnitOptions& unit);

}  // namespace vudezo
