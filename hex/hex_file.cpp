// The Intel HEX reader: the per-record parser and the pass over a file.
#include "hex/hex_file.h"

#include <algorithm>
#include <cstring>

#include "io/hex_digits.h"
#include "io/messages.h"

namespace vudezo {

namespace {
constexpr uint8_t kData = 0x00;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kSegmentAddress = 0x02;
constexpr uint8_t kLinearAddress = 0x04;
}  // namespace

namespace {
// A record's data into the image, in fixed-size moves. Left to the compiler, the copy of a
// length it can only bound became a string instruction that cost a third of the filling pass
// (perf, 16-byte records) for its start-up alone.
void CopyData(uint8_t* to, const uint8_t* from, size_t count) {
  for (; count >= 16; count -= 16, to += 16, from += 16) std::memcpy(to, from, 16);
  if (count >= 8) {
    std::memcpy(to, from, 8);
    to += 8;
    from += 8;
    count -= 8;
  }
  for (; count > 0; --count) *to++ = *from++;
}

// Characters of the longest record, ":LLAAAATT", 255 data pairs and the checksum pair, and the
// one after it, which must be white space or the end of the file.
constexpr size_t kLongestRecord = 1 + 8 + 2 * 255 + 2;

// A record in its common form, all on one line without white space inside, decoded straight
// from the scanner's window; false, with nothing consumed, for any other form.
bool ParseWhole(Scanner& in, HexRecord& r) {
  size_t available = 0;
  const char* text = in.Window(kLongestRecord + 1, available);
  uint8_t head[4];
  if (available < 11 || text[0] != ':' || !DecodeHex(text + 1, 4, head)) return false;
  size_t end = 9 + 2 * size_t{head[0]} + 2;
  // Fewer characters than asked for means the file ends after them.
  bool ended = available == end && available < kLongestRecord + 1;
  if (available < end || (!ended && !IsSpace(static_cast<unsigned char>(text[end])))) return false;
  if (!DecodeHex(text + 9, size_t{head[0]} + 1, r.bytes)) return false;
  r.length = head[0];
  r.address = static_cast<uint16_t>(head[1] << 8 | head[2]);
  r.type = head[3];
  r.checkSum = r.bytes[r.length];
  // The line break after the record goes too, while it is in the window: the reader skips it
  // next anyway, a character at a time.
  size_t next = end;
  while (next < available && IsSpace(static_cast<unsigned char>(text[next]))) ++next;
  in.Skip(next);
  return true;
}
}  // namespace

int HexRecord::Parse(Scanner& in, HexRecord& r) {
  uint32_t length = 0, address = 0, type = 0;
  in.SkipSpace();
  if (ParseWhole(in, r)) return hex::kOk;
  if (!in.Expect(':')) return hex::kInvalid;
  if (in.ReadHexDigits(2, length) != ScanStatus::kOk) return hex::kInvalid;
  if (in.ReadHexDigits(4, address) != ScanStatus::kOk) return hex::kInvalid;
  if (in.ReadHexDigits(2, type) != ScanStatus::kOk) return hex::kInvalid;
  char data[kDataRoom];
  size_t dataLength = 0;
  if (in.ReadToken(data, kDataRoom, dataLength) != ScanStatus::kOk) return hex::kInvalid;
  if (dataLength != 2 * length + 2) return hex::kInvalid;
  r.length = static_cast<uint8_t>(length);
  r.address = static_cast<uint16_t>(address);
  r.type = static_cast<uint8_t>(type);
  // Every pair must be two hexadecimal digits; the last pair is the checksum.
  if (!DecodeHex(data, length + 1, r.bytes)) return hex::kInvalid;
  r.checkSum = r.bytes[length];
  return hex::kOk;
}

bool HexRecord::ChecksumMatches() const {
  unsigned sum = length + (address >> 8) + (address & 0xFF) + type + checkSum;
  return ((sum + SumBytes(bytes, length)) & 0xFF) == 0;
}

bool HexFile::Read(const std::string& fileName, uint8_t* buffer, uint64_t bufferLength) {
  auto in = io_.openInput(fileName);
  return Read(in.get(), buffer, bufferLength);
}

bool HexFile::Read(std::istream* in, uint8_t* buffer, uint64_t bufferLength) {
  if (in == nullptr) {
    errorCode = hex::kCannotOpen;
    return false;
  }
  errorCode = ReadRecords(*in, buffer, bufferLength);
  return errorCode == hex::kOk;
}

int HexFile::ReadRecords(std::istream& in, uint8_t* buffer, uint64_t bufferLength) {
  lowestAddress = 0xFFFFFFFF;
  highestAddress = 0;
  uint64_t baseAddress = 0;
  Scanner scan(in);
  HexRecord r;
  for (bool first = true;; first = false) {
    // The record before, or the white space after it, ran up to the end of the file.
    if (!first && !scan.SkipSpace()) return hex::kNoEndRecord;
    int code = HexRecord::Parse(scan, r);
    if (code != hex::kOk) return code;
    switch (r.type) {
      case kData: {
        uint64_t start = baseAddress + r.address;
        if (r.length != 0) {
          uint64_t last = start + r.length - 1;
          if (last > highestAddress) highestAddress = last;
          if (start < lowestAddress) lowestAddress = start;
        }
        if (buffer != nullptr) {
          // The bytes before the first one beyond the buffer are stored.
          uint64_t room = start < bufferLength ? bufferLength - start : 0;
          CopyData(buffer + (room > 0 ? start : 0), r.bytes,
                   static_cast<size_t>(std::min<uint64_t>(room, r.length)));
          if (room < r.length) return hex::kBufferExceeded;
        }
        if (!r.ChecksumMatches()) return hex::kChecksum;
        break;
      }
      // These types have one length each; any other is a malformed record, whatever its sum.
      case kEndOfFile:
        if (r.length != 0) return hex::kInvalid;
        return r.ChecksumMatches() ? hex::kOk : hex::kChecksum;
      case kSegmentAddress:
      case kLinearAddress: {
        if (r.length != 2) return hex::kInvalid;
        uint64_t value = uint64_t{r.bytes[0]} << 8 | r.bytes[1];
        if (!r.ChecksumMatches()) return hex::kChecksum;
        baseAddress = r.type == kSegmentAddress ? value << 4 : value << 16;
        break;
      }
      default:
        break;
    }
  }
}

const char* HexFile::Get_Error_Text() const {
  constexpr int kCodes = sizeof msg::kHexResultTexts / sizeof msg::kHexResultTexts[0];
  if (errorCode < 0 || errorCode >= kCodes) return msg::kHexResultTexts[hex::kNoEndRecord];
  return msg::kHexResultTexts[errorCode];
}

void HexFile::Get_Address_Range(uint64_t& lowest, uint64_t& highest) const {
  lowest = lowestAddress;
  highest = highestAddress;
}

}  // namespace vudezo
