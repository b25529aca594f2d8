// The device-file reader, the Device record's lookup and listing, and the rules of its data.
//
// A record is "%x,%x,%d,%d,%d,%d,%x,%d,%d,%d,%d,%d,%s": white space may stand before each
// number and before the name, but each comma follows its number directly. Names and the header
// are read whole, whatever their length, and compared whole.
#include "device/device.h"

#include "io/messages.h"
#include "io/scanner.h"
#include "run/words.h"

namespace vudezo {

namespace {

// Reads the device file one record at a time and copies each record into a Device.
// DeviceFileReader::Open gets the stream from the Io and consumes the header token, which has to
// happen before Next, since Next expects a number first. Next walks kFields and then reads the
// name; Lookup stops at the first matching name, while List_Devices goes on until a read is not
// kOk. Both pass records through Take, so the Device ends up holding the last record read, not
// only a wanted one. DeviceFaults stands apart: it judges a Device's values and is not called
// while reading.
constexpr size_t kNoLimit = static_cast<size_t>(-1);

// One field of the record pattern: how it is read and where it goes.
struct FieldSpec {
  // Chooses which of the two member pointers Next follows; the other one is null and must not be
  // used.
  bool hex;
  uint32_t DeviceRecord::*hexField;
  int32_t DeviceRecord::*decField;
};

// The order is that of the numbers in the file. Next counts to 12 by itself, so a new field needs
// both counts changed.
constexpr FieldSpec kFields[12] = {
    {true, &DeviceRecord::hexField1, nullptr},      {true, &DeviceRecord::hexField2, nullptr},
    {false, nullptr, &DeviceRecord::flashSize},     {false, nullptr, &DeviceRecord::eepromSize},
    {false, nullptr, &DeviceRecord::fuseBytes},     {false, nullptr, &DeviceRecord::decField6},
    {true, &DeviceRecord::signature, nullptr},      {false, nullptr, &DeviceRecord::eepromPageSize},
    {false, nullptr, &DeviceRecord::flashPageSize}, {false, nullptr, &DeviceRecord::flashWait},
    {false, nullptr, &DeviceRecord::eraseWait},     {false, nullptr, &DeviceRecord::writeWait},
};

}  // namespace

DeviceFileReader::DeviceFileReader(std::istream& in) : scan_(in) {}

// The scanner reads from *file_, which works because file_ is declared before scan_ and so is
// initialised first. The pointer must not be null.
DeviceFileReader::DeviceFileReader(std::unique_ptr<std::istream> file)
    : file_(std::move(file)), scan_(*file_) {}

std::unique_ptr<DeviceFileReader> DeviceFileReader::Open(const Io& io) {
  auto file = io.openInput(io.deviceFile);
  if (!file) {
    *io.console << msg::kDeviceFileUnreadable;
    return nullptr;
  }
  // Spelled with new because this constructor is private, out of reach of std::make_unique.
  std::unique_ptr<DeviceFileReader> reader(new DeviceFileReader(std::move(file)));
  if (!reader->SkipHeader()) {
    *io.console << msg::kDeviceHeaderUnreadable;
    return nullptr;
  }
  return reader;
}

bool DeviceFileReader::SkipHeader() {
  std::string token;
  size_t length = 0;
  return scan_.ReadToken(token, 0, length) == ScanStatus::kOk;
}

RecordStatus DeviceFileReader::Next(DeviceRecord& record) {
  Scanner& s = scan_;
  for (size_t i = 0; i < 12; ++i) {
    const FieldSpec& f = kFields[i];
    ScanStatus st;
    if (f.hex) {
      uint32_t v = 0;
      st = s.ReadHex(v);
      // Stored only on success: a field that fails keeps what the caller's record held, which in
      // Lookup is the previous record's value.
      if (st == ScanStatus::kOk) record.*f.hexField = v;
    } else {
      int32_t v = 0;
      st = s.ReadDecimal(v);
      if (st == ScanStatus::kOk) record.*f.decField = v;
    }
    // Only an end before the first number is a normal end of the file; an end at any later field
    // means a record cut short.
    if (st == ScanStatus::kEnd && i == 0) return RecordStatus::kEnd;
    if (st != ScanStatus::kOk) return RecordStatus::kSyntax;
    // The twelfth number needs its comma too, the one before the name.
    if (!s.Expect(',')) return RecordStatus::kSyntax;
  }
  size_t length = 0;
  if (s.ReadToken(record.name, kNoLimit, length) != ScanStatus::kOk) return RecordStatus::kSyntax;
  return RecordStatus::kOk;
}

bool SameDeviceName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) {
      // Plain range arithmetic, so the locale has no say and all other characters must match
      // exactly.
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

void Device::Take(const DeviceRecord& r) {
  // The casts keep the low 8 bits: 0x1FF becomes 0xFF. The name is not copied here; Lookup sets
  // it.
  hexField1 = static_cast<uint8_t>(r.hexField1);
  hexField2 = static_cast<uint8_t>(r.hexField2);
  flashSize = r.flashSize;
  eepromSize = r.eepromSize;
  fuseBytes = static_cast<uint8_t>(r.fuseBytes);
  decField6 = static_cast<uint8_t>(r.decField6);
  signature = r.signature;
  eepromPageSize = r.eepromPageSize;
  flashPageSize = r.flashPageSize;
  flashWait = r.flashWait;
  eraseWait = r.eraseWait;
  writeWait = r.writeWait;
}

bool Device::Lookup(const std::string& deviceName, const Io& io, bool echo) {
  std::ostream& con = *io.console;
  auto reader = DeviceFileReader::Open(io);
  if (!reader) return false;
  DeviceRecord record;
  for (;;) {
    RecordStatus st = reader->Next(record);
    // Every record read, matching or not, overwrites the fields.
    Take(record);
    // At the end Next has changed nothing, so Take has just repeated the last record. No message
    // is printed for a name that is not found.
    if (st == RecordStatus::kEnd) return false;
    if (st == RecordStatus::kSyntax) {
      con << msg::kDeviceRecordSyntax;
      return false;
    }
    // Set before the comparison, so after a failed search it is the name of the last complete
    // record.
    name = record.name;
    if (!SameDeviceName(deviceName, record.name)) continue;
    if (echo) {
      // Shows the Device's own copies, after Take's narrowing, rather than the record's raw
      // numbers.
      con << Format(msg::kDeviceEcho, hexField1, hexField2, flashSize, eepromSize, fuseBytes,
                    decField6, signature, eepromPageSize, flashPageSize, flashWait, eraseWait,
                    writeWait, record.name.c_str());
    }
    return true;
  }
}

uint32_t DeviceFaults(const Device& d) {
  // The rules are tested independently and their bits add up: flash size 0 with flash page size 1
  // gives 0x1, 0x2, 0x4 and 0x10, together 0x17.
  uint32_t faults = 0;
  if (d.flashSize <= 0 || d.flashSize > kMaxFlashBytes) faults |= fault::kFlashSize;
  if (d.flashPageSize < 2) faults |= fault::kFlashPageTooSmall;
  // Compared with 0 rather than 1 because the remainder of a negative odd number is -1.
  if (d.flashPageSize % 2 != 0) faults |= fault::kFlashPageOdd;
  if (d.flashPageSize > kMaxFlashBytes) faults |= fault::kFlashPageTooLarge;
  if (d.flashPageSize > d.flashSize) faults |= fault::kFlashPageOverSize;
  if (d.eepromSize < 0 || d.eepromSize > kMaxEepromBytes) faults |= fault::kEepromSize;
  if (d.eepromPageSize < 0) faults |= fault::kEepromPageNegative;
  // An EEPROM size of 0 passes only with a page size of 0 or less, and the line above refuses the
  // negative ones.
  if (d.eepromPageSize > d.eepromSize) faults |= fault::kEepromPageOverSize;
  if (d.flashWait < 0 || d.eraseWait < 0 || d.writeWait < 0) faults |= fault::kNegativeWait;
  return faults;
}

bool Device::List_Devices(const Io& io) {
  std::ostream& con = *io.console;
  auto reader = DeviceFileReader::Open(io);
  if (!reader) return false;
  DeviceRecord record;
  // A malformed record ends the listing just as the end of the file does, without a message, and
  // the result is still true.
  while (reader->Next(record) == RecordStatus::kOk) {
    Take(record);
    con << Format(msg::kDeviceListEntry, record.name.c_str());
  }
  return true;
}

}  // namespace vudezo
