// The unit field's codings, the list file, the checks of a batch, the units' output names and
// the ledger's rows.
#include "unit/unit_field.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "io/messages.h"
#include "io/scanner.h"
#include "run/words.h"

namespace vudezo {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// The base of one byte of `coding`: a field of w bytes holds base^w values.
unsigned BaseOf(UnitCoding coding) {
  switch (coding) {
    case UnitCoding::kBin:
      return 256;
    case UnitCoding::kBcd:
      return 100;
    case UnitCoding::kDec:
      return 10;
    case UnitCoding::kHex:
      return 16;
  }
  return 256;
}

std::string HexText(const std::vector<uint8_t>& bytes) {
  return UnitBytesText(bytes);
}

const char* MemoryName(UnitMemory memory) {
  return memory == UnitMemory::kFlash ? "FLASH" : "EEPROM";
}

}  // namespace

std::string UnitBytesText(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    text += kUpperDigits[b >> 4];
    text += kUpperDigits[b & 15];
  }
  return text;
}

std::optional<UnitValue> DecodeUnitValue(const std::vector<uint8_t>& bytes, UnitCoding coding,
                                         bool msbFirst) {
  std::vector<uint8_t> order = bytes;
  // Most significant first, as the digits are read.
  const bool ascii = coding == UnitCoding::kDec || coding == UnitCoding::kHex;
  if (!ascii && !msbFirst) std::reverse(order.begin(), order.end());
  UnitValue value = 0;
  for (uint8_t b : order) {
    switch (coding) {
      case UnitCoding::kBin:
        value = value << 8 | b;
        break;
      case UnitCoding::kBcd:
        if ((b >> 4) > 9 || (b & 15) > 9) return std::nullopt;
        value = value * 100 + static_cast<unsigned>((b >> 4) * 10 + (b & 15));
        break;
      case UnitCoding::kDec:
        if (b < '0' || b > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(b - '0');
        break;
      case UnitCoding::kHex: {
        const char* at = b != 0 ? std::strchr(kUpperDigits, b) : nullptr;
        if (at == nullptr) return std::nullopt;
        value = value << 4 | static_cast<unsigned>(at - kUpperDigits);
        break;
      }
    }
  }
  return value;
}

const char* CodingName(UnitCoding coding) {
  switch (coding) {
    case UnitCoding::kBin:
      return "bin";
    case UnitCoding::kBcd:
      return "bcd";
    case UnitCoding::kDec:
      return "dec";
    case UnitCoding::kHex:
      return "hex";
  }
  return "";
}

UnitValue CodingMax(int width, UnitCoding coding) {
  const unsigned base = BaseOf(coding);
  // base^width - 1, which for 16 binary bytes is every bit set.
  UnitValue limit = 1;
  for (int i = 0; i < width; ++i) {
    if (limit > ~UnitValue{0} / base) return ~UnitValue{0};
    limit *= base;
  }
  return limit - 1;
}

bool CodingHolds(UnitValue value, int width, UnitCoding coding) {
  return value <= CodingMax(width, coding);
}

std::string UnitValueText(UnitValue value) {
  std::string text;
  do {
    text += static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  std::reverse(text.begin(), text.end());
  return text;
}

std::vector<uint8_t> EncodeUnitValue(UnitValue value, int width, UnitCoding coding, bool msbFirst) {
  const auto w = static_cast<size_t>(width);
  std::vector<uint8_t> bytes(w);
  // Least significant first: byte or digit i of the value into place i.
  for (size_t i = 0; i < w; ++i) {
    switch (coding) {
      case UnitCoding::kBin:
        bytes[i] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
        break;
      case UnitCoding::kBcd: {
        const auto pair = static_cast<unsigned>(value % 100);
        bytes[i] = static_cast<uint8_t>((pair / 10) << 4 | pair % 10);
        value /= 100;
        break;
      }
      case UnitCoding::kDec:
        bytes[i] = static_cast<uint8_t>('0' + static_cast<int>(value % 10));
        value /= 10;
        break;
      case UnitCoding::kHex:
        bytes[i] = static_cast<uint8_t>(kUpperDigits[static_cast<int>(value & 15)]);
        value >>= 4;
        break;
    }
  }
  // Digits are read most significant first, so ASCII is always reversed.
  const bool ascii = coding == UnitCoding::kDec || coding == UnitCoding::kHex;
  if (ascii || msbFirst) std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

namespace {

// The longest line a list reads: far more than any entry with its separators and blanks, so that
// a file that is no list (-ul/dev/zero, a binary) fails within it, not after gigabytes.
constexpr uint32_t kListLineRoom = 4096;

// The next line of `in`, without its line feed, into `line`; false at the end of the file.
// `tooLong` is set, with the line's first kListLineRoom + 1 bytes read, for a longer one.
bool ReadListLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf& buf = *in.rdbuf();
  for (;;) {
    const int c = buf.sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return !line.empty();
    }
    if (c == '\n') return true;
    line += static_cast<char>(c);
    if (line.size() > kListLineRoom) {
      tooLong = true;
      return true;
    }
  }
}

}  // namespace

bool ReadUnitList(std::istream& in, const std::string& name, int width,
                  std::vector<UnitListEntry>& entries, std::string& message) {
  std::map<std::vector<uint8_t>, uint32_t> seen;
  std::string line;
  uint32_t number = 0;
  bool tooLong = false;
  while (ReadListLine(in, line, tooLong)) {
    ++number;
    if (tooLong) {
      message =
          Format(msg::kUnitListLongLine, number, name.c_str(), kListLineRoom, Quoted(line).c_str());
      return false;
    }
    size_t first = 0, last = line.size();
    while (first < last && IsSpace(static_cast<unsigned char>(line[first]))) ++first;
    while (last > first && IsSpace(static_cast<unsigned char>(line[last - 1]))) --last;
    if (first == last || line[first] == '#') continue;
    const std::string text = line.substr(first, last - first);
    // Pairs of digits, a ':' or '-' allowed between two pairs.
    UnitListEntry entry{number, {}};
    bool good = true;
    for (size_t at = 0; good && at < text.size();) {
      if (!entry.bytes.empty() && (text[at] == ':' || text[at] == '-')) ++at;
      const int hi = at < text.size() ? HexDigitValue(static_cast<unsigned char>(text[at])) : -1;
      const int lo =
          at + 1 < text.size() ? HexDigitValue(static_cast<unsigned char>(text[at + 1])) : -1;
      good = hi >= 0 && lo >= 0;
      if (good) entry.bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
      at += 2;
    }
    if (!good || entry.bytes.size() != static_cast<size_t>(width)) {
      message = Format(msg::kUnitListBadLine, number, name.c_str(),
                       Counted(static_cast<uint64_t>(width), msg::kByteNoun).c_str(),
                       Quoted(text).c_str());
      return false;
    }
    auto [at, fresh] = seen.emplace(entry.bytes, number);
    if (!fresh) {
      message = Format(msg::kUnitListDuplicate, at->second, number, name.c_str(),
                       HexText(entry.bytes).c_str());
      return false;
    }
    entries.push_back(std::move(entry));
  }
  if (in.bad()) {
    message = Format(msg::kUnitListUnreadable, name.c_str());
    return false;
  }
  return true;
}

bool UnitBatch::Prepare(const UnitOptions& unit, const Io& io, std::string& message,
                        const UnitHistory* history) {
  unit_ = unit;
  first_ = history != nullptr ? history->rows : 0;
  const bool ascii = unit.coding == UnitCoding::kDec || unit.coding == UnitCoding::kHex;
  if (unit.msbFirst && ascii) {
    message = msg::kUnitOrderAscii;
    return false;
  }
  if (unit.listFile != nullptr) {
    if (unit.start || unit.step || unit.startAfterLedger) {
      message = msg::kUnitListWithCounter;
      return false;
    }
    errno = 0;
    std::unique_ptr<std::istream> in = io.openInput ? io.openInput(unit.listFile) : nullptr;
    if (!in) {
      message =
          Format(msg::kUnitListUnreadable, unit.listFile) + SystemRefused(unit.listFile, errno);
      return false;
    }
    if (!ReadUnitList(*in, unit.listFile, unit.width, list_, message)) return false;
    // A list is consumed: what the ledger issued is left out, the rest taken in the list's order.
    if (history != nullptr && history->issued) {
      const size_t listed = list_.size();
      list_.erase(std::remove_if(list_.begin(), list_.end(),
                                 [&](const UnitListEntry& e) { return history->issued(e.bytes); }),
                  list_.end());
      const auto left = static_cast<uint32_t>(list_.size());
      if (left < listed && (left == 0 || unit.count.value_or(left) > left)) {
        message = Format(msg::kLedgerListShort, unit.listFile, left,
                         Counted(listed, msg::kEntryNoun).c_str(), history->ledger,
                         unit.count.value_or(1));
        return false;
      }
    }
    const auto held = static_cast<uint32_t>(list_.size());
    count_ = unit.count.value_or(held);
    if (held == 0 || count_ > held) {
      message = Format(msg::kUnitListShort, unit.listFile, Counted(held, msg::kUnitNoun).c_str(),
                       count_ == 0 ? 1 : count_);
      return false;
    }
    list_.resize(count_);
  } else {
    start_ = unit.start.value_or(history != nullptr && history->next ? *history->next : 0);
    step_ = unit.step.value_or(1);
    count_ = unit.count.value_or(1);
    // The last value, start + step * (count - 1), checked without overflow.
    const UnitValue max = CodingMax(unit.width, unit.coding);
    const UnitValue steps = count_ - 1;
    const bool fits = start_ <= max && (steps == 0 || (max - start_) / steps >= step_);
    if (!fits) {
      message = Format(msg::kUnitCounterOutgrows, UnitValueText(start_).c_str(),
                       UnitValueText(step_).c_str(), Counted(count_, msg::kUnitNoun).c_str(),
                       Counted(static_cast<uint64_t>(unit.width), msg::kByteNoun).c_str(),
                       CodingName(unit.coding), UnitValueText(max).c_str());
      return false;
    }
  }
  digits_ = static_cast<int>(UnitValueText(UnitValue{first_} + count_).size());
  return true;
}

Unit UnitBatch::At(uint32_t index) const {
  Unit u;
  u.number = first_ + index + 1;
  if (!list_.empty()) {
    u.bytes = list_[index].bytes;
    u.serial = HexText(u.bytes);
  } else {
    const UnitValue value = start_ + step_ * index;
    u.bytes = EncodeUnitValue(value, unit_.width, unit_.coding, unit_.msbFirst);
    u.serial = UnitValueText(value);
  }
  return u;
}

UnitForm FormOf(const UnitOptions& unit, uint32_t operations) {
  const uint32_t program = unit.memory == UnitMemory::kFlash ? op::kProgFlash : op::kProgEeprom;
  return (operations & program) != 0 ? UnitForm::kWholeFile : UnitForm::kUnitFile;
}

std::string CheckUnitRun(const UnitOptions& unit, int32_t flashSize, int32_t eepromSize,
                         uint32_t operations, uint32_t count,
                         const std::vector<NamedFile>& outputs) {
  if (unit.memory == UnitMemory::kNone) return unit.anyGiven ? msg::kUnitNoField : "";
  const bool flash = unit.memory == UnitMemory::kFlash;
  const int32_t size =
      flash ? std::min(flashSize, kMaxFlashBytes) : std::min(eepromSize, kMaxEepromBytes);
  if (!flash && size <= 0) return msg::kUnitNoMemory;
  if (uint64_t{unit.address} + static_cast<uint64_t>(unit.width) > static_cast<uint64_t>(size)) {
    return Format(msg::kUnitPastEnd,
                  Counted(static_cast<uint64_t>(unit.width), msg::kByteNoun).c_str(), unit.address,
                  MemoryName(unit.memory),
                  Counted(static_cast<uint64_t>(size), msg::kByteNoun).c_str());
  }
  // The unit file runs after the common file: an erase in it would take what that programmed.
  if ((operations & op::kErase) && !(operations & (op::kProgFlash | op::kProgEeprom)) &&
      FormOf(unit, operations) == UnitForm::kUnitFile) {
    return msg::kUnitEraseOnly;
  }
  if (count > 1) {
    for (const NamedFile& o : outputs) {
      if (!HoldsUnitPlaceholder(o.path)) {
        return Format(msg::kUnitNoPlaceholder, count, o.role.c_str(), o.path.c_str());
      }
    }
  }
  return "";
}

int64_t FieldOverData(const std::vector<uint8_t>& image, uint32_t address, int width) {
  for (uint64_t a = address; a < uint64_t{address} + static_cast<uint64_t>(width); ++a) {
    if (a < image.size() && image[a] != 0xFF) return static_cast<int64_t>(a);
  }
  return -1;
}

void PatchField(std::vector<uint8_t>& image, uint32_t address, const std::vector<uint8_t>& bytes) {
  const size_t end = address + bytes.size();
  // Images hold whole 16-bit words.
  if (end > image.size()) image.resize((end + 1) & ~size_t{1}, 0xFF);
  std::copy(bytes.begin(), bytes.end(), image.begin() + address);
}

bool HoldsUnitPlaceholder(const std::string& name) {
  return name.find("{n}") != std::string::npos || name.find("{serial}") != std::string::npos;
}

std::string UnitOutputName(const std::string& pattern, const Unit& unit, int numberDigits) {
  std::string number = std::to_string(unit.number);
  if (static_cast<int>(number.size()) < numberDigits) {
    number.insert(0, static_cast<size_t>(numberDigits) - number.size(), '0');
  }
  std::string name;
  for (size_t at = 0; at < pattern.size();) {
    if (pattern.compare(at, 3, "{n}") == 0) {
      name += number;
      at += 3;
    } else if (pattern.compare(at, 8, "{serial}") == 0) {
      name += unit.serial;
      at += 8;
    } else {
      name += pattern[at++];
    }
  }
  return name;
}

std::string LedgerRow(const Unit& unit, UnitMemory memory, uint32_t address,
                      const std::vector<std::pair<std::string, Sha256::Digest>>& outputs,
                      uint32_t batch) {
  std::string row = std::to_string(unit.number) + '\t' + unit.serial + '\t' + HexText(unit.bytes) +
                    '\t' + (memory == UnitMemory::kFlash ? "flash" : "eeprom") + '\t' +
                    Format("0x%X", address);
  for (const auto& [name, digest] : outputs) row += '\t' + name + '\t' + Sha256::Hex(digest);
  return row + '\t' + std::to_string(batch) + '\n';
}

}  // namespace vudezo
