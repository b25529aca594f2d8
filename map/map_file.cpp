// The map's text: the column names, the digest line and one line per compare scan, addresses as
// 0x-prefixed hexadecimal in the unit their memory counts in.
#include "map/map_file.h"

#include <charconv>
#include <ostream>

#include "io/messages.h"
#include "writer/replay_cost.h"

namespace vudezo {

namespace {

struct MemoryNames {
  const char* name;
  const char* unit;  // what first_address and last_address count; "-" for no address
};

MemoryNames Names(Memory memory) {
  switch (memory) {
    case Memory::kSignature:
      return {"signature", "byte"};
    case Memory::kFlash:
      return {"flash", "word"};
    case Memory::kEeprom:
      return {"eeprom", "byte"};
    case Memory::kFuses:
      return {"fuses", "byte"};
    case Memory::kLock:
      return {"lock", "byte"};
    case Memory::kChip:
      break;
  }
  return {"chip", "-"};
}

// The text goes to the stream in pieces of about this size.
constexpr size_t kPiece = 64 * 1024;

// A map of a large serial image has a hundred thousand lines: numbers are put with to_chars, not
// through printf.
void PutDecimal(std::string& text, uint64_t value) {
  char digits[20];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void PutAddress(std::string& text, uint32_t value) {
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  text += "0x";
  for (char* c = digits; c < end; ++c) text += *c >= 'a' ? static_cast<char>(*c - 'a' + 'A') : *c;
}

}  // namespace

MapFile::MapFile(const Writer* svf, const Writer* xsvf) : svf_(svf), xsvf_(xsvf) {
  AcceptScopes(true);
}

void MapFile::AddDigest(const std::string& name, const Sha256::Digest& digest) {
  digests_.emplace_back(name, Sha256::Hex(digest));
}

void MapFile::ShowReplayCost(int32_t khz, const char* svfName, const char* xsvfName) {
  replayKhz_ = khz;
  svfName_ = svfName != nullptr ? svfName : "";
  xsvfName_ = xsvfName != nullptr ? xsvfName : "";
}

bool MapFile::End() {
  std::ostream& out = file_->Stream();
  std::string text;
  if (svf_) text += "svf_line\t";
  if (xsvf_) text += "xsvf_offset\t";
  text += "operation\tmemory\taddress_unit\tfirst_address\tlast_address\n# sha256";
  for (const auto& [name, hex] : digests_) text += " " + name + "=" + hex;
  if (digests_.empty()) text += " (no HEX input)";
  text += "\n";
  // The outputs it points into have ended: their costs are whole.
  if (replayKhz_ > 0) {
    if (svf_) text += "# " + ReplayLine(svfName_, replayKhz_, svf_->Cost()) + "\n";
    if (xsvf_) text += "# " + ReplayLine(xsvfName_, replayKhz_, xsvf_->Cost()) + "\n";
  }
  for (const Entry& e : entries_) {
    if (svf_) {
      PutDecimal(text, e.svfLine);
      text += '\t';
    }
    if (xsvf_) {
      PutDecimal(text, e.xsvfOffset);
      text += '\t';
    }
    const MemoryNames names = Names(e.scope.memory);
    text += e.scope.operation;
    text += '\t';
    text += names.name;
    text += '\t';
    text += names.unit;
    if (e.scope.memory == Memory::kChip) {
      text += "\t-\t-\n";
    } else {
      text += '\t';
      PutAddress(text, e.scope.first);
      text += '\t';
      PutAddress(text, e.scope.last);
      text += '\n';
    }
    if (text.size() >= kPiece) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      text.clear();
    }
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  written_ = !out.fail();
  return written_;
}

}  // namespace vudezo
