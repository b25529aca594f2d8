// The Device record: one device of the device file together with every run setting of the
// command line, and the reader of the device file (lookup by name, listing of all names).
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "io/io.h"
#include "io/scanner.h"

namespace vudezo {

// Operation bits of Device::operations.
namespace op {
inline constexpr uint32_t kProgFlash = 0x1;
inline constexpr uint32_t kVerifyFlash = 0x4;
inline constexpr uint32_t kProgEeprom = 0x8;
inline constexpr uint32_t kVerifyEeprom = 0x20;
inline constexpr uint32_t kErase = 0x40;
inline constexpr uint32_t kSignature = 0x80;
inline constexpr uint32_t kProgLock = 0x800;
inline constexpr uint32_t kVerifyLock = 0x2000;
inline constexpr uint32_t kProgFuses = 0x4000;
inline constexpr uint32_t kVerifyFuses = 0x10000;
inline constexpr uint32_t kFlashImage = kProgFlash | kVerifyFlash;
inline constexpr uint32_t kEepromImage = kProgEeprom | kVerifyEeprom;
}  // namespace op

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
  bool Lookup(const std::string& deviceName, const Io& io);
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
  uint8_t pollMode = 0;
  int32_t hdrDevices = 0;
  int32_t tdrDevices = 0;
  int32_t hirBits = 0;
  int32_t tirBits = 0;
  uint8_t commentLevel = 1;
  uint8_t progMode = 0;
  const char* svfFileName = nullptr;
  const char* eepromFileName = nullptr;
  const char* flashFileName = nullptr;
  int32_t eepromSize = 0;
  int32_t flashSize = 0;
  uint8_t lockMask = 0x3F;
  uint32_t fuseMask = 0xCFCF;
  uint8_t lockValue = 0;
  uint32_t fuseValue = 0;
  uint32_t operations = 0;
  int32_t flashWait = 0;
  int32_t eraseWait = 0;
  int32_t writeWait = 0;
  uint32_t signature = 0;
  float waitFactor = 1.5f;

 private:
  void Take(const DeviceRecord& record);
};

// Case-insensitive comparison for the letters A to Z only.
bool SameDeviceName(const std::string& a, const std::string& b);

}  // namespace vudezo
