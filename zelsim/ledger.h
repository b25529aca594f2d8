// A batch's ledger (vudezo's -ou), as zelsim reads it to check a unit: the unit's number, the
// bytes of each of its fields, the memory and address they go to, and its files with their
// SHA-256.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace zelsim {

// One field of a unit: its value, and the bytes the chip must hold for it.
struct LedgerField {
  std::string value;
  std::vector<uint8_t> bytes;  // in memory order
  std::string memory;          // "flash" or "eeprom"
  uint32_t address = 0;        // a byte address
};

struct LedgerRow {
  uint64_t unit = 0;
  std::vector<LedgerField> fields;                         // in the row's order
  std::vector<std::pair<std::string, std::string>> files;  // name, SHA-256 in hex
};

class Ledger {
 public:
  // False with `error` (no file name) when the text is not a ledger.
  bool Read(std::istream& in, std::string& error);
  const LedgerRow* Unit(uint64_t unit) const;
  // The row that names this file, by its name as the ledger spells it or by its last part.
  const LedgerRow* OfFile(const std::string& file) const;

 private:
  std::vector<LedgerRow> rows_;
};

}  // namespace zelsim
