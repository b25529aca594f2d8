// The Device record: one device of the device file, the reader of the device file (lookup by
// name, listing of all names), and the rules its data must keep, which the tool and the
// simulated target both check.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "io/io.h"
#include "io/scanner.h"

namespace vudezo {

// The thirteen fields of one device-file record, as read.
struct DeviceRecord {
  uint32_t hexField1 = 0;
  uint32_t hexField2 = 0;
  int32_t flashSize = 0;
  int32_t eepromSize = 0;
  int32_t fuseBytes = 0;
  int32_t decField6 = 0;
  uint32_t signature = 0;
  int32_t eepromPageSize = 0;
  int32_t flashPageSize = 0;
  int32_t flashWait = 0;
  int32_t eraseWait = 0;
  int32_t writeWait = 0;
  std::string name;
};

enum class RecordStatus {
  kOk,
  kEnd,     // the file ended before the record's first number
  kSyntax,  // the record was cut short or does not follow the pattern
};

// Reads a device file: the header token, then one record at a time.
class DeviceFileReader {
 public:
  explicit DeviceFileReader(std::istream& in);
  // Opens the device file of `io` and skips its header; null, after the message of what
  // failed, when the file cannot be opened or holds no header.
  static std::unique_ptr<DeviceFileReader> Open(const Io& io);
  // False when the file holds no header token.
  bool SkipHeader();
  // Reads the next record. On kSyntax, the fields read before the failing one are set.
  RecordStatus Next(DeviceRecord& record);

 private:
  explicit DeviceFileReader(std::unique_ptr<std::istream> file);

  std::unique_ptr<std::istream> file_;
  Scanner scan_;
};

class Device {
 public:
  Device() = default;

  // Reads the device file from its start and takes over the first record named `deviceName`
  // (case ignored for A to Z). False when there is none, after printing why, if there is a why.
  // With `echo`, the record found is printed as the device file's fields.
  bool Lookup(const std::string& deviceName, const Io& io, bool echo = false);
  // Prints " name " for every record of the device file; false only when the file or its
  // header cannot be read.
  bool List_Devices(const Io& io);

  uint8_t fuseBytes = 0;
  uint8_t decField6 = 0;
  int32_t flashPageSize = 0;
  int32_t eepromPageSize = 0;
  uint8_t hexField1 = 0;
  uint8_t hexField2 = 0;
  std::optional<std::string> name;
  int32_t eepromSize = 0;
  int32_t flashSize = 0;
  int32_t flashWait = 0;  // milliseconds, as the device file gives them
  int32_t eraseWait = 0;
  int32_t writeWait = 0;
  uint32_t signature = 0;

 private:
  void Take(const DeviceRecord& record);
};

// The rules of device data, one bit each. A program checks those that matter to it: the tool
// those of the memories its run uses, a simulated target all of them.
namespace fault {
inline constexpr uint32_t kFlashSize = 0x1;           // not 1 to kMaxFlashBytes
inline constexpr uint32_t kFlashPageTooSmall = 0x2;   // below 2 (a page holds whole words)
inline constexpr uint32_t kFlashPageOdd = 0x4;        // not whole words
inline constexpr uint32_t kFlashPageTooLarge = 0x8;   // above kMaxFlashBytes
inline constexpr uint32_t kFlashPageOverSize = 0x10;  // above the flash size
inline constexpr uint32_t kEepromSize = 0x20;         // not 0 to kMaxEepromBytes
inline constexpr uint32_t kEepromPageNegative = 0x40;
inline constexpr uint32_t kEepromPageOverSize = 0x80;  // above the EEPROM size
inline constexpr uint32_t kNegativeWait = 0x100;       // a flash, erase or write wait
}  // namespace fault

// Every rule that `device` breaks, as fault bits; 0 when it keeps them all.
uint32_t DeviceFaults(const Device& device);

// Case-insensitive comparison for the letters A to Z only.
bool SameDeviceName(const std::string& a, const std::string& b);

}  // namespace vudezo
