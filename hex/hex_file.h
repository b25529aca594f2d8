// HexFile: the Intel HEX reader. One pass either measures the range of addresses that the
// file's data fill or copies the data into a buffer. Records of types 00 (data), 01 (end of
// file), 02 (extended segment address) and 04 (extended linear address) are honoured; other
// types are skipped.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "io/io.h"
#include "io/scanner.h"

namespace vudezo {

// Result codes of HexFile::Read; their texts are msg::kHexResultTexts.
namespace hex {
inline constexpr int kOk = 0;
inline constexpr int kCannotOpen = 1;
inline constexpr int kInvalid = 2;
inline constexpr int kChecksum = 3;
inline constexpr int kBufferExceeded = 4;
inline constexpr int kNoBuffer = 5;
inline constexpr int kNoEndRecord = 6;
}  // namespace hex

// One record, " :LLAAAATT<data and checksum> ", as it stands in the file.
struct HexRecord {
  // Longest remainder kept; a longer one cannot have the length its byte count asks for.
  static constexpr size_t kDataRoom = 519;

  uint8_t length = 0;
  uint16_t address = 0;
  uint8_t type = 0;
  uint8_t bytes[256 + 1] = {};  // the data bytes, and the checksum after them
  uint8_t checkSum = 0;

  // Reads and decodes the next record; a hex::* code. The checksum is not tested here: which
  // records take one is the reader's rule.
  static int Parse(Scanner& in, HexRecord& record);
  // True when the byte count, address, type, every data byte and the checksum add up to 0
  // modulo 256.
  bool ChecksumMatches() const;
};

class HexFile {
 public:
  explicit HexFile(const Io& io) : io_(io) {}

  // Reads `fileName`; with a buffer, also stores every data byte at its address. True exactly
  // when the result code is 0.
  bool Read(const std::string& fileName, uint8_t* buffer, uint64_t bufferLength);
  // The same over an input already opened; null stands for one that could not be opened.
  bool Read(std::istream* in, uint8_t* buffer, uint64_t bufferLength);
  const char* Get_Error_Text() const;
  // Lowest and highest data address of the last Read; 0xFFFFFFFF.. and 0 without data.
  void Get_Address_Range(uint64_t& lowest, uint64_t& highest) const;
  int ErrorCode() const { return errorCode; }

 private:
  int ReadRecords(std::istream& in, uint8_t* buffer, uint64_t bufferLength);

  const Io& io_;
  uint64_t lowestAddress = 0;
  uint64_t highestAddress = 0;
  int32_t errorCode = 0;
};

}  // namespace vudezo
