// The unit options. Unlike the older options, a value must be a number to its end: a serial
// start with a typing slip in it would otherwise number a whole batch wrongly.
#include "unit/unit_options.h"

#include <cstring>

#include "io/messages.h"
#include "io/scanner.h"

namespace vudezo {

namespace {

// Digits of `base` to the end of `text`, at least one, into `value` without overflow.
bool ReadDigits(const char* text, unsigned base, UnitValue& value) {
  if (*text == '\0') return false;
  const UnitValue max = ~UnitValue{0};
  UnitValue v = 0;
  for (; *text != '\0'; ++text) {
    int d = HexDigitValue(static_cast<unsigned char>(*text));
    if (d < 0 || static_cast<unsigned>(d) >= base) return false;
    if (v > (max - static_cast<unsigned>(d)) / base) return false;
    v = v * base + static_cast<unsigned>(d);
  }
  value = v;
  return true;
}

bool HasHexPrefix(const char* text) {
  return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Decimal, or hexadecimal after 0x.
bool ReadCount(const char* text, UnitValue& value) {
  return HasHexPrefix(text) ? ReadDigits(text + 2, 16, value) : ReadDigits(text, 10, value);
}

// Hexadecimal, 0x optional.
bool ReadAddress(const char* text, uint32_t& address) {
  UnitValue v = 0;
  if (!ReadDigits(HasHexPrefix(text) ? text + 2 : text, 16, v) || v > UINT32_MAX) return false;
  address = static_cast<uint32_t>(v);
  return true;
}

// The message for an option of two letters whose value is refused.
std::string Refused(const char* rest, const char* value, const char* takes) {
  const std::string option = std::string("-u") + rest[0];
  if (*value == '\0') return Format(msg::kUnitOptionWithoutValue, option.c_str(), takes);
  return Format(msg::kUnitOptionRefused, option.c_str(), Quoted(value).c_str(), takes);
}

// -uk<kind>,<address>,<first>-<last>.
bool ReadCheckValue(const char* text, CheckValueOptions& check) {
  static const struct {
    const char* name;
    CheckKind kind;
  } kKinds[] = {{"crc32", CheckKind::kCrc32},
                {"crc16", CheckKind::kCrc16},
                {"sum8", CheckKind::kSum8},
                {"sum16", CheckKind::kSum16}};
  const std::string all = text;
  const size_t comma = all.find(',');
  const size_t comma2 = comma == std::string::npos ? comma : all.find(',', comma + 1);
  const size_t dash = comma2 == std::string::npos ? comma2 : all.find('-', comma2 + 1);
  if (dash == std::string::npos) return false;
  CheckValueOptions read;
  const std::string kind = all.substr(0, comma);
  for (const auto& k : kKinds) {
    if (kind == k.name) read.kind = k.kind;
  }
  if (read.kind == CheckKind::kNone ||
      !ReadAddress(all.substr(comma + 1, comma2 - comma - 1).c_str(), read.address) ||
      !ReadAddress(all.substr(comma2 + 1, dash - comma2 - 1).c_str(), read.first) ||
      !ReadAddress(all.substr(dash + 1).c_str(), read.last) || read.last < read.first) {
    return false;
  }
  check = read;
  return true;
}

bool ReadCoding(const char* value, UnitCoding& coding) {
  static const struct {
    const char* name;
    UnitCoding coding;
  } kCodings[] = {{"bin", UnitCoding::kBin},
                  {"bcd", UnitCoding::kBcd},
                  {"dec", UnitCoding::kDec},
                  {"hex", UnitCoding::kHex},
                  {"rand", UnitCoding::kRand}};
  for (const auto& c : kCodings) {
    if (std::strcmp(value, c.name) == 0) {
      coding = c.coding;
      return true;
    }
  }
  return false;
}

// The options of one field: its width, byte order, coding, start, step or list.
std::string ParseFieldOption(const char* rest, const char* value, UnitOptions& unit) {
  UnitValue v = 0;
  switch (rest[0]) {
    case 'w':
      if (!ReadDigits(value, 10, v) || v < UnitOptions::kMinWidth || v > UnitOptions::kMaxWidth) {
        return Refused(rest, value, msg::kUnitTakesWidth);
      }
      unit.width = static_cast<int>(v);
      break;
    case 'b':
      unit.msbFirst = true;
      break;
    case 'c':
      if (!ReadCoding(value, unit.coding)) return Refused(rest, value, msg::kUnitTakesCoding);
      break;
    case 's':
      if (std::strcmp(value, "+") == 0) {
        unit.start.reset();
        unit.startAfterLedger = true;
        break;
      }
      if (!ReadCount(value, v)) return Refused(rest, value, msg::kUnitTakesStart);
      unit.start = v;
      unit.startAfterLedger = false;
      break;
    case 'i':
      // A step of 0 would give every unit the same value.
      if (!ReadCount(value, v) || v == 0) return Refused(rest, value, msg::kUnitTakesStep);
      unit.step = v;
      break;
    case 'l':
      if (*value == '\0') return Refused(rest, value, msg::kUnitTakesListFile);
      unit.listFile = value;
      break;
    default:
      return Format(msg::kUnitOptionUnknown, Quoted(std::string("-u") + rest).c_str());
  }
  unit.anyGiven = true;
  return {};
}

}  // namespace

std::string ParseUnitOption(const char* rest, UnitOptions& batch) {
  const char* value = rest[0] != '\0' ? rest + 1 : rest;
  UnitValue v = 0;
  const bool afterCheck = batch.afterCheck;
  batch.afterCheck = false;
  switch (rest[0]) {
    case 'f':
    case 'e': {
      uint32_t address = 0;
      if (!ReadAddress(value, address)) return Refused(rest, value, msg::kUnitTakesAddress);
      // A field after the first starts from the defaults.
      UnitOptions& field = batch.memory == UnitMemory::kNone ? batch : batch.more.emplace_back();
      field.address = address;
      field.memory = rest[0] == 'f' ? UnitMemory::kFlash : UnitMemory::kEeprom;
      return {};
    }
    case 'k':
      if (batch.check.kind != CheckKind::kNone) return msg::kCheckTwice;
      if (!ReadCheckValue(value, batch.check)) return Refused(rest, value, msg::kUnitTakesCheck);
      batch.afterCheck = true;
      batch.anyGiven = true;
      return {};
    case 'b':
      // Right after -uk, the check value's byte order.
      if (!afterCheck) break;
      batch.check.msbFirst = true;
      return {};
    case 'n':
      if (!ReadCount(value, v) || v == 0 || v > UINT32_MAX) {
        return Refused(rest, value, msg::kUnitTakesCount);
      }
      batch.count = static_cast<uint32_t>(v);
      batch.anyGiven = true;
      return {};
    default:
      break;
  }
  // The field the options after a -uf or -ue belong to: the last one started.
  return ParseFieldOption(rest, value, batch.more.empty() ? batch : batch.more.back());
}

}  // namespace vudezo
