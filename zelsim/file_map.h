// The map a file was written with (vudezo's -om): for every scan that compares TDO, its SVF line
// or XSVF offset, the operation, the memory and the addresses the compare covers. zelsim reads
// it on its own, to tell where a failed compare of a play looked.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace zelsim {

struct MapEntry {
  uint64_t svfLine = 0;     // 0: the map has no SVF lines
  uint64_t xsvfOffset = 0;  // UINT64_MAX: the map has no XSVF offsets
  std::string operation, memory, unit, first, last;
};

class FileMap {
 public:
  // False with `error` (no file name) when the text is not a map.
  bool Read(std::istream& in, std::string& error);
  // The entry of a compare at this SVF line or XSVF offset; null when the map has none.
  const MapEntry* AtLine(uint64_t line) const;
  const MapEntry* AtOffset(uint64_t offset) const;

 private:
  std::vector<MapEntry> entries_;
};

// "flash words 0x0 to 0x3F, Verify_Flash_PAGELOAD"
std::string Describe(const MapEntry& e);

}  // namespace zelsim
