// The unit field's codings, the list file, the checks of a batch, the units' output names and
// the ledger's rows.
#include "unit/unit_field.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "io/messages.h"
#include "io/random_source.h"
#include "io/scanner.h"
#include "run/words.h"
#include "unit/check_value.h"

namespace vudezo {

namespace {

// Gives each unit of a batch its field bytes, from a counter or from a hex list, and refuses
// batches that cannot be written. UnitBatch::Prepare settles what the options and the list decide
// alone, and At relies on it, checking nothing itself. CheckUnitRun holds the limits set by the
// device and the run. PatchField, UnitOutputName and LedgerRow then use a unit's bytes, number and
// serial. Refusals come back as message text; nothing is printed here.
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// The base of one byte of `coding`: a field of w bytes holds base^w values.
unsigned BaseOf(UnitCoding coding) {
  switch (coding) {
    case UnitCoding::kBin:
    case UnitCoding::kRand:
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
      case UnitCoding::kRand:
        return std::nullopt;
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
    case UnitCoding::kRand:
      return "rand";
  }
  return "";
}

UnitValue CodingMax(int width, UnitCoding coding) {
  const unsigned base = BaseOf(coding);
  // base^width - 1, which for 16 binary bytes is every bit set.
  UnitValue limit = 1;
  for (int i = 0; i < width; ++i) {
    // Tested before multiplying, since 256^16 is one more than a UnitValue holds: after 15 binary
    // bytes the limit is 2^120, above max / 256, so all bits set is returned. Two BCD bytes go 1,
    // 100, 10000 and give 9999.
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
  // The body runs once even for 0, which must give "0" and not an empty string.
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
      case UnitCoding::kRand:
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

bool UnitBatch::PrepareField(Field& field, const Io& io, std::string& message,
                             const UnitHistory* history, const FieldHistory* past, bool first) {
  const UnitOptions& unit = field.options;
  const bool ascii = unit.coding == UnitCoding::kDec || unit.coding == UnitCoding::kHex;
  if (unit.msbFirst && (ascii || unit.IsRandom())) {
    message = msg::kUnitOrderAscii;
    return false;
  }
  if (unit.IsRandom()) {
    if (unit.start || unit.step || unit.startAfterLedger || unit.listFile != nullptr) {
      message = msg::kUnitRandomWithCounter;
      return false;
    }
    if (count_ == 0) count_ = 1;
    return true;
  }
  if (unit.listFile != nullptr) return PrepareList(field, io, message, history, past, first);
  if (count_ == 0) count_ = 1;
  field.start = unit.start.value_or(past != nullptr && past->next ? *past->next : 0);
  field.step = unit.step.value_or(1);
  // The last value, start + step * (count - 1), checked without overflow.
  const UnitValue max = CodingMax(unit.width, unit.coding);
  const UnitValue steps = count_ - 1;
  const bool fits = field.start <= max && (steps == 0 || (max - field.start) / steps >= field.step);
  if (!fits) {
    message = Format(msg::kUnitCounterOutgrows, UnitValueText(field.start).c_str(),
                     UnitValueText(field.step).c_str(), Counted(count_, msg::kUnitNoun).c_str(),
                     Counted(static_cast<uint64_t>(unit.width), msg::kByteNoun).c_str(),
                     CodingName(unit.coding), UnitValueText(max).c_str());
    return false;
  }
  return true;
}

bool UnitBatch::PrepareList(Field& field, const Io& io, std::string& message,
                            const UnitHistory* history, const FieldHistory* past, bool first) {
  const UnitOptions& unit = field.options;
  if (unit.start || unit.step || unit.startAfterLedger) {
    message = msg::kUnitListWithCounter;
    return false;
  }
  errno = 0;
  std::unique_ptr<std::istream> in = io.openInput ? io.openInput(unit.listFile) : nullptr;
  if (!in) {
    message = Format(msg::kUnitListUnreadable, unit.listFile) + SystemRefused(unit.listFile, errno);
    return false;
  }
  std::vector<UnitListEntry>& list = field.list;
  if (!ReadUnitList(*in, unit.listFile, unit.width, list, message)) return false;
  // A list is consumed: what the ledger issued is left out, the rest taken in the list's order.
  if (history != nullptr && past != nullptr && past->issued) {
    const size_t listed = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const UnitListEntry& e) { return past->issued(e.bytes); }),
               list.end());
    const auto left = static_cast<uint32_t>(list.size());
    const uint32_t wanted = count_ != 0 ? count_ : left;
    if (left < listed && (left == 0 || wanted > left)) {
      message = Format(msg::kLedgerListShort, unit.listFile, left,
                       Counted(listed, msg::kEntryNoun).c_str(), history->ledger,
                       count_ != 0 ? count_ : 1);
      return false;
    }
  }
  const auto held = static_cast<uint32_t>(list.size());
  // The batch's count is -un, else the first field's list.
  if (count_ == 0) count_ = first ? held : 1;
  if (held == 0 || count_ > held) {
    message = Format(msg::kUnitListShort, unit.listFile, Counted(held, msg::kUnitNoun).c_str(),
                     count_ == 0 ? 1 : count_);
    return false;
  }
  list.resize(count_);
  return true;
}

bool UnitBatch::DrawRandom(Field& field, const FieldHistory* past, const RandomSource& random,
                           std::string& message) {
  const auto width = static_cast<size_t>(field.options.width);
  field.random.assign(size_t{count_} * width, 0);
  const auto value = [&](uint32_t i) { return field.random.data() + size_t{i} * width; };
  // Every unit is drawn at first; then those whose value an earlier unit or the ledger holds,
  // again, until none does. The values are compared sorted, so that a large batch keeps no
  // set of them.
  std::vector<uint32_t> again(count_);
  for (uint32_t i = 0; i < count_; ++i) again[i] = i;
  std::vector<uint32_t> order(count_);
  for (uint32_t i = 0; i < count_; ++i) order[i] = i;
  // A source that gives the same bytes over and over would never end the draw.
  for (int round = 0; !again.empty(); ++round) {
    if (round == 64) {
      message = msg::kUnitRandomRepeats;
      return false;
    }
    // In the units' order, so that a source's bytes go to the same units whatever the values.
    std::sort(again.begin(), again.end());
    for (uint32_t i : again) {
      if (!random(value(i), width)) {
        message = msg::kUnitRandomFailed;
        return false;
      }
    }
    again.clear();
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const int c = std::memcmp(value(a), value(b), width);
      return c != 0 ? c < 0 : a < b;
    });
    for (size_t k = 0; k < order.size(); ++k) {
      const uint32_t i = order[k];
      const bool twice = k > 0 && std::memcmp(value(order[k - 1]), value(i), width) == 0;
      if (twice || (past != nullptr && past->issued &&
                    past->issued(std::vector<uint8_t>(value(i), value(i) + width)))) {
        again.push_back(i);
      }
    }
  }
  return true;
}

bool UnitBatch::Prepare(const UnitOptions& unit, const Io& io, std::string& message,
                        const UnitHistory* history, const RandomSource& random) {
  first_ = history != nullptr ? history->rows : 0;
  count_ = unit.count.value_or(0);
  fields_.clear();
  for (size_t k = 0; k < std::max<size_t>(1, unit.Fields()); ++k) {
    Field field;
    field.options = unit.Field(k);
    field.options.more.clear();
    fields_.push_back(std::move(field));
  }
  const auto pastOf = [&](size_t k) -> const FieldHistory* {
    return history != nullptr && k < history->fields.size() ? &history->fields[k] : nullptr;
  };
  // The first field's list sets the count when -un does not; then every other field.
  for (size_t k = 0; k < fields_.size(); ++k) {
    if (!PrepareField(fields_[k], io, message, history, pastOf(k), k == 0)) return false;
  }
  const RandomSource source = random ? random : RandomSource(FillRandom);
  for (size_t k = 0; k < fields_.size(); ++k) {
    if (fields_[k].options.IsRandom() && !DrawRandom(fields_[k], pastOf(k), source, message)) {
      return false;
    }
  }
  digits_ = static_cast<int>(UnitValueText(UnitValue{first_} + count_).size());
  return true;
}

FieldValue UnitBatch::ValueOf(const Field& field, uint32_t index) const {
  FieldValue v;
  if (!field.random.empty()) {
    const auto width = static_cast<size_t>(field.options.width);
    const uint8_t* at = field.random.data() + size_t{index} * width;
    v.bytes.assign(at, at + width);
    v.serial = HexText(v.bytes);
  } else if (!field.list.empty()) {
    v.bytes = field.list[index].bytes;
    v.serial = HexText(v.bytes);
  } else {
    const UnitValue value = field.start + field.step * index;
    v.bytes =
        EncodeUnitValue(value, field.options.width, field.options.coding, field.options.msbFirst);
    v.serial = UnitValueText(value);
  }
  return v;
}

Unit UnitBatch::At(uint32_t index) const {
  Unit u;
  u.number = first_ + index + 1;
  FieldValue first = ValueOf(fields_[0], index);
  u.serial = std::move(first.serial);
  u.bytes = std::move(first.bytes);
  for (size_t k = 1; k < fields_.size(); ++k) u.more.push_back(ValueOf(fields_[k], index));
  return u;
}

std::string UnitBatch::ShownSerial(uint32_t index) const {
  return IsRandom(0) ? std::string(msg::kRandomShown) : At(index).serial;
}

// Only programming of the field's own memory counts: an EEPROM field in a run that programs just
// flash still gets unit files.
UnitForm FormOf(const UnitOptions& unit, uint32_t operations) {
  const uint32_t program = unit.memory == UnitMemory::kFlash ? op::kProgFlash : op::kProgEeprom;
  return (operations & program) != 0 ? UnitForm::kWholeFile : UnitForm::kUnitFile;
}

bool AnyWholeFile(const UnitOptions& unit, uint32_t operations) {
  for (size_t k = 0; k < unit.Fields(); ++k) {
    if (FormOf(unit.Field(k), operations) == UnitForm::kWholeFile) return true;
  }
  return false;
}

namespace {

// The check of one field against the device.
std::string CheckField(const UnitOptions& unit, int32_t flashSize, int32_t eepromSize) {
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
  return "";
}

std::string FieldName(const UnitOptions& unit) {
  return Format("%s 0x%X (%s)", unit.memory == UnitMemory::kFlash ? "flash" : "EEPROM",
                unit.address, Counted(static_cast<uint64_t>(unit.width), msg::kByteNoun).c_str());
}

bool Overlap(uint64_t a, uint64_t aEnd, uint64_t b, uint64_t bEnd) {
  return a < bEnd && b < aEnd;
}

// -uk against the device, the run and the flash fields.
std::string CheckCheckValue(const UnitOptions& unit, int32_t flashSize, uint32_t operations) {
  const CheckValueOptions& k = unit.check;
  if (k.kind == CheckKind::kNone) return "";
  if (!(operations & op::kProgFlash)) return msg::kCheckNeedsWholeFile;
  const auto size = static_cast<uint64_t>(std::max(0, std::min(flashSize, kMaxFlashBytes)));
  const uint64_t valueEnd = uint64_t{k.address} + CheckValueWidth(k.kind);
  if (uint64_t{k.last} >= size || valueEnd > size) {
    return Format(msg::kCheckPastEnd, k.first, k.last, k.address,
                  Counted(size, msg::kByteNoun).c_str());
  }
  if (Overlap(k.address, valueEnd, k.first, uint64_t{k.last} + 1)) {
    return Format(msg::kCheckInsideRange, k.address, k.first, k.last);
  }
  for (size_t f = 0; f < unit.Fields(); ++f) {
    const UnitOptions& field = unit.Field(f);
    if (field.memory != UnitMemory::kFlash) continue;
    if (Overlap(k.address, valueEnd, field.address,
                uint64_t{field.address} + static_cast<uint64_t>(field.width))) {
      return Format(msg::kCheckOverField, k.address, FieldName(field).c_str());
    }
  }
  return "";
}

}  // namespace

std::string CheckUnitRun(const UnitOptions& unit, int32_t flashSize, int32_t eepromSize,
                         uint32_t operations, uint32_t count,
                         const std::vector<NamedFile>& outputs) {
  if (unit.memory == UnitMemory::kNone) return unit.anyGiven ? msg::kUnitNoField : "";
  for (size_t f = 0; f < unit.Fields(); ++f) {
    std::string message = CheckField(unit.Field(f), flashSize, eepromSize);
    if (!message.empty()) return message;
  }
  // Two fields on one byte would leave one unit's bytes half of each.
  for (size_t a = 0; a < unit.Fields(); ++a) {
    for (size_t b = a + 1; b < unit.Fields(); ++b) {
      const UnitOptions& x = unit.Field(a);
      const UnitOptions& y = unit.Field(b);
      if (x.memory == y.memory &&
          Overlap(x.address, uint64_t{x.address} + static_cast<uint64_t>(x.width), y.address,
                  uint64_t{y.address} + static_cast<uint64_t>(y.width))) {
        return Format(msg::kUnitFieldsOverlap, static_cast<unsigned>(a + 1), FieldName(x).c_str(),
                      static_cast<unsigned>(b + 1), FieldName(y).c_str());
      }
    }
  }
  // The unit file runs after the common file: an erase in it would take what that programmed.
  if ((operations & op::kErase) && !(operations & (op::kProgFlash | op::kProgEeprom))) {
    return msg::kUnitEraseOnly;
  }
  std::string message = CheckCheckValue(unit, flashSize, operations);
  if (!message.empty()) return message;
  // Names carry no secret, and name only fields that are there.
  for (const NamedFile& o : outputs) {
    size_t at = 0, length = 0;
    for (size_t from = 0;; from = at + length) {
      const std::optional<size_t> k = SerialPlaceholder(o.path, from, at, length);
      if (!k) break;
      if (*k >= unit.Fields()) {
        return Format(msg::kUnitNoSuchSerial, o.role.c_str(), o.path.c_str(),
                      o.path.substr(at, length).c_str(),
                      Counted(unit.Fields(), msg::kFieldNoun).c_str());
      }
      if (unit.Field(*k).IsRandom()) {
        return Format(msg::kUnitRandomInName, o.role.c_str(), o.path.c_str(),
                      o.path.substr(at, length).c_str());
      }
    }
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

// The 64-bit result keeps every 32-bit address distinct from -1.
int64_t FieldOverData(const std::vector<uint8_t>& image, uint32_t address, int width) {
  for (uint64_t a = address; a < uint64_t{address} + static_cast<uint64_t>(width); ++a) {
    if (a < image.size() && image[a] != 0xFF) return static_cast<int64_t>(a);
  }
  return -1;
}

// Any gap before the field is filled with 0xFF as well. Three bytes at address 4 of an empty image
// end at 7, so it grows to 8 and the last byte stays 0xFF.
void PatchField(std::vector<uint8_t>& image, uint32_t address, const std::vector<uint8_t>& bytes) {
  const size_t end = address + bytes.size();
  // Images hold whole 16-bit words.
  if (end > image.size()) image.resize((end + 1) & ~size_t{1}, 0xFF);
  std::copy(bytes.begin(), bytes.end(), image.begin() + address);
}

std::optional<size_t> SerialPlaceholder(const std::string& name, size_t from, size_t& at,
                                        size_t& length) {
  for (at = name.find("{serial", from); at != std::string::npos;
       at = name.find("{serial", at + 1)) {
    size_t end = at + 7;
    size_t number = 0;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9' && end - at < 12) {
      number = number * 10 + static_cast<size_t>(name[end] - '0');
      ++end;
    }
    if (end >= name.size() || name[end] != '}') continue;
    length = end + 1 - at;
    // {serial} is the first field, {serial2} the second; {serial1} the first too.
    if (end == at + 7) return size_t{0};
    if (number == 0) continue;
    return number - 1;
  }
  return std::nullopt;
}

bool HoldsUnitPlaceholder(const std::string& name) {
  size_t at = 0, length = 0;
  return name.find("{n}") != std::string::npos || SerialPlaceholder(name, 0, at, length);
}

std::string UnitOutputName(const std::string& pattern, const Unit& unit, int numberDigits) {
  std::string number = std::to_string(unit.number);
  if (static_cast<int>(number.size()) < numberDigits) {
    number.insert(0, static_cast<size_t>(numberDigits) - number.size(), '0');
  }
  std::string name;
  for (size_t at = 0; at < pattern.size();) {
    size_t found = 0, length = 0;
    size_t k = SIZE_MAX;
    if (pattern[at] == '{') k = SerialPlaceholder(pattern, at, found, length).value_or(SIZE_MAX);
    if (pattern.compare(at, 3, "{n}") == 0) {
      name += number;
      at += 3;
    } else if (k != SIZE_MAX && found == at && k <= unit.more.size()) {
      name += unit.SerialOf(k);
      at += length;
    } else {
      name += pattern[at++];
    }
  }
  return name;
}

std::string LedgerRow(const Unit& unit, const UnitOptions& fields,
                      const std::vector<std::pair<std::string, Sha256::Digest>>& outputs,
                      uint32_t batch) {
  std::string row = std::to_string(unit.number);
  for (size_t k = 0; k < std::max<size_t>(1, fields.Fields()); ++k) {
    const UnitOptions& field = fields.Field(k);
    row += '\t' + unit.SerialOf(k) + '\t' + HexText(unit.BytesOf(k)) + '\t' +
           (field.memory == UnitMemory::kFlash ? "flash" : "eeprom") + '\t' +
           Format("0x%X", field.address);
  }
  for (const auto& [name, digest] : outputs) row += '\t' + name + '\t' + Sha256::Hex(digest);
  return row + '\t' + std::to_string(batch) + '\n';
}

}  // namespace vudezo
