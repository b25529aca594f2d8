// The unit options of the command line (-uf, -ue, -uw, -ub, -uc, -us, -ui, -un, -ul, the check
// value -uk and the ledger -ou) as read, before any check against the device or the other
// options. Each -uf or -ue starts a field; the field options after it are that field's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vudezo {

// Counter values reach 256^16, the widest binary field.
__extension__ typedef unsigned __int128 UnitValue;

enum class UnitMemory : uint8_t { kNone, kFlash, kEeprom };
// kRand: bytes of the system's cryptographic random source, a secret of each unit.
enum class UnitCoding : uint8_t { kBin, kBcd, kDec, kHex, kRand };

// The check value of -uk: its kind, where it goes and the bytes it covers, in flash byte
// addresses, `last` included.
enum class CheckKind : uint8_t { kNone, kCrc32, kCrc16, kSum8, kSum16 };
struct CheckValueOptions {
  CheckKind kind = CheckKind::kNone;
  uint32_t address = 0;
  uint32_t first = 0;
  uint32_t last = 0;
  bool msbFirst = false;  // -ub right after -uk
};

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
  // The fields after the first, each started by its own -uf or -ue; this record is the first
  // field and the batch's (-un, -ul's count, -ou and -uk are the batch's alone).
  std::vector<UnitOptions> more;
  CheckValueOptions check;  // -uk
  // The option read last was -uk, so that a -ub right after it orders the check value.
  bool afterCheck = false;

  // Field `k` of the batch, from 0: this record, then `more`.
  const UnitOptions& Field(size_t k) const { return k == 0 ? *this : more[k - 1]; }
  size_t Fields() const {
    return memory == UnitMemory::kNone && more.empty() ? 0 : 1 + more.size();
  }
  bool IsRandom() const { return coding == UnitCoding::kRand; }
};

// Reads the option that starts "-u" (`rest` points after the 'u') into `unit`; the message to
// print when it is refused, naming the option, its value and what it takes; empty when it is
// taken.
std::string ParseUnitOption(const char* rest, UnitOptions& unit);

}  // namespace vudezo
