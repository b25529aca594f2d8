// Reading a ledger: one tab-separated row per unit, its fields as its columns line names them.
#include "zelsim/ledger.h"

#include <sstream>

#include "io/hex_digits.h"
#include "io/messages.h"

namespace zelsim {

namespace {

constexpr size_t kMaxLine = 1 << 16;

// `base` is 10 or 16. No sign, blank or "0x" is accepted, so a caller with a prefixed number
// strips the prefix first.
bool Number(const std::string& text, int base, uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return false;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return true;
}

// Both separators count, so a ledger written with backslashes can be matched against a path with
// slashes.
std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// A row is the unit, four columns per field (value, bytes, memory, address), then pairs of file
// name and SHA-256, then the batch number if the columns line ends with it.
bool Ledger::Read(std::istream& in, std::string& error) {
  rows_.clear();
  std::string line;
  uint64_t number = 0;
  // A ledger that names its columns may end its rows with the batch's number, after the files,
  // and may give a unit several fields (columns "memory", "memory2", ...).
  bool batchColumn = false;
  // Without a columns line each row is read as having one field.
  size_t fieldCount = 1;
  while (std::getline(in, line)) {
    ++number;
    const auto n = static_cast<unsigned long long>(number);
    if (line.size() > kMaxLine) {
      error = vudezo::Format("line %llu is longer than a ledger's", n);
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') {
      // Of the comment lines, only one starting with "# unit" and a tab sets the layout, and it
      // applies to the rows after it.
      if (line.rfind("# unit\t", 0) == 0) {
        const size_t tab = line.find_last_of('\t');
        batchColumn = line.compare(tab + 1, std::string::npos, "batch") == 0;
        fieldCount = 0;
        std::istringstream names(line.substr(2));
        for (std::string name; std::getline(names, name, '\t');) {
          // Each field has one column whose name starts with "memory", so counting those counts
          // the fields.
          fieldCount += name.rfind("memory", 0) == 0 ? 1 : 0;
        }
        if (fieldCount == 0) fieldCount = 1;
      }
      continue;
    }
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::string field;
    std::istringstream fields(line);
    while (std::getline(fields, field, '\t')) f.push_back(field);
    uint64_t batch = 0;
    if (batchColumn) {
      // The batch number must come off before the file columns are checked to be in pairs; left
      // on, it would make their count odd.
      if (f.empty() || !Number(f.back(), 10, batch)) {
        error = vudezo::Format("line %llu is not a unit's row", n);
        return false;
      }
      f.pop_back();
    }
    LedgerRow row;
    // Index of the first file name: 5 with one field, 9 with two. At least one pair must follow,
    // so a row with one field has 7, 9, 11 or more columns.
    const size_t first = 1 + 4 * fieldCount;
    bool ok = f.size() >= first + 2 && (f.size() - first) % 2 == 0 && Number(f[0], 10, row.unit);
    // The size check above makes the four columns of every field present, so the indexing below
    // stays in range.
    for (size_t k = 0; ok && k < fieldCount; ++k) {
      const size_t c = 1 + 4 * k;
      LedgerField field;
      uint64_t address = 0;
      // Two digits make a byte, so the count must be even and not zero. The address needs its
      // "0x", which is cut off before Number(), and must fit the 32 bits it is stored in.
      ok = f[c + 1].size() % 2 == 0 && !f[c + 1].empty() &&
           (f[c + 2] == "flash" || f[c + 2] == "eeprom") && f[c + 3].rfind("0x", 0) == 0 &&
           Number(f[c + 3].substr(2), 16, address) && address <= UINT32_MAX;
      if (!ok) break;
      field.value = f[c];
      field.bytes.resize(f[c + 1].size() / 2);
      if (!vudezo::DecodeHex(f[c + 1].data(), field.bytes.size(), field.bytes.data())) {
        error = vudezo::Format("line %llu: the field's bytes are not hexadecimal", n);
        return false;
      }
      field.memory = f[c + 2];
      field.address = static_cast<uint32_t>(address);
      row.fields.push_back(std::move(field));
    }
    if (!ok) {
      error = vudezo::Format("line %llu is not a unit's row", n);
      return false;
    }
    for (size_t k = first; k + 1 < f.size(); k += 2) row.files.emplace_back(f[k], f[k + 1]);
    rows_.push_back(std::move(row));
  }
  // Unlike a map, a ledger without rows is an error.
  if (rows_.empty()) {
    error = "it holds no unit";
    return false;
  }
  return true;
}

// If a unit number occurs twice, the first row is returned.
const LedgerRow* Ledger::Unit(uint64_t unit) const {
  for (const LedgerRow& r : rows_) {
    if (r.unit == unit) return &r;
  }
  return nullptr;
}

// Two passes, so that an exact name in a late row wins over a mere last-part match in an early
// one. Asked for "b/u1.svf", a row naming "a/u1.svf" is returned only when no row spells
// "b/u1.svf".
const LedgerRow* Ledger::OfFile(const std::string& file) const {
  for (const LedgerRow& r : rows_) {
    for (const auto& f : r.files) {
      if (f.first == file) return &r;
    }
  }
  for (const LedgerRow& r : rows_) {
    for (const auto& f : r.files) {
      if (LastPart(f.first) == LastPart(file)) return &r;
    }
  }
  return nullptr;
}

}  // namespace zelsim
