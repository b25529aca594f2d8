// Reading a map: a line of column names, comment lines, one tab-separated line per compare.
#include "zelsim/file_map.h"

#include <cstdlib>
#include <sstream>

#include "io/messages.h"

namespace zelsim {

namespace {

// Longer lines are no map's.
constexpr size_t kMaxLine = 4096;

// Splits at tabs and keeps empty fields, since the column count of a row is checked against the
// header.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  // getline() yields nothing after a final tab, so "a<tab>" would give one field instead of two.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

// At most 18 digits keeps the value below 10^18, so the multiplication cannot overflow 64 bits.
// `value` may be partly filled when this returns false.
bool Decimal(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

// Rows are appended as they are read, so the entries are complete only when this returns true.
bool FileMap::Read(std::istream& in, std::string& error) {
  entries_.clear();
  std::string line;
  std::vector<std::string> columns;
  uint64_t number = 0;
  // -1 marks a column the header has not named.
  int svf = -1, xsvf = -1, operation = -1, memory = -1, unit = -1, first = -1, last = -1;
  while (std::getline(in, line)) {
    ++number;
    if (line.size() > kMaxLine) {
      error = vudezo::Format("line %llu is longer than a map's",
                             static_cast<unsigned long long>(number));
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = Fields(line);
    // The first line that is neither blank nor a comment is the header. Columns may come in any
    // order, and unknown names are ignored but still count towards the width of a row.
    if (columns.empty()) {
      columns = f;
      for (size_t k = 0; k < f.size(); ++k) {
        const int i = static_cast<int>(k);
        if (f[k] == "svf_line") svf = i;
        if (f[k] == "xsvf_offset") xsvf = i;
        if (f[k] == "operation") operation = i;
        if (f[k] == "memory") memory = i;
        if (f[k] == "address_unit") unit = i;
        if (f[k] == "first_address") first = i;
        if (f[k] == "last_address") last = i;
      }
      // One of the two position columns is enough; the other five must all be there.
      if ((svf < 0 && xsvf < 0) || operation < 0 || memory < 0 || unit < 0 || first < 0 ||
          last < 0) {
        error = "its first line does not name the columns of a map";
        return false;
      }
      continue;
    }
    // Equal widths make every column index found in the header valid for this row.
    if (f.size() != columns.size()) {
      error = vudezo::Format("line %llu has %llu columns, not %llu",
                             static_cast<unsigned long long>(number),
                             static_cast<unsigned long long>(f.size()),
                             static_cast<unsigned long long>(columns.size()));
      return false;
    }
    MapEntry e;
    // Offset 0 could be a real position, so "no offset" needs another mark. Decimal() stops at 18
    // digits and cannot produce this value from a file.
    e.xsvfOffset = UINT64_MAX;
    if ((svf >= 0 && !Decimal(f[svf], e.svfLine)) ||
        (xsvf >= 0 && !Decimal(f[xsvf], e.xsvfOffset))) {
      error = vudezo::Format("line %llu: not a line or offset",
                             static_cast<unsigned long long>(number));
      return false;
    }
    e.operation = f[operation];
    e.memory = f[memory];
    e.unit = f[unit];
    e.first = f[first];
    e.last = f[last];
    entries_.push_back(std::move(e));
  }
  // A header without rows is accepted as a map with no compares; only a text without a header
  // fails.
  if (columns.empty()) {
    error = "it is empty";
    return false;
  }
  return true;
}

const MapEntry* FileMap::AtLine(uint64_t line) const {
  for (const MapEntry& e : entries_) {
    if (e.svfLine == line && line != 0) return &e;
  }
  return nullptr;
}

const MapEntry* FileMap::AtOffset(uint64_t offset) const {
  for (const MapEntry& e : entries_) {
    if (e.xsvfOffset == offset) return &e;
  }
  return nullptr;
}

std::string Describe(const MapEntry& e) {
  std::string where = e.memory;
  // A first address of "-" leaves out the unit and addresses. Otherwise unit "word" from 0x0 to
  // 0x3F becomes "words 0x0 to 0x3F", and equal ends give the singular "word 0x0".
  if (e.first != "-") {
    where += " " + e.unit + (e.first == e.last ? " " + e.first : "s " + e.first + " to " + e.last);
  }
  return where + ", " + e.operation;
}

}  // namespace zelsim
