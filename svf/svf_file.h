// SvfFile: the only writer of SVF text. It owns the statement syntax, the frame of every file
// (header, init sequence, chain description, end sequence), comment levels with their console
// echo, and the wrapping of long scans.
//
// Text is assembled in a block buffer and handed to the output stream in large writes; the
// stream's state is checked when the file is closed, so a full disk is reported, not hidden.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "io/io.h"

namespace vudezo {

// JTAG instructions of the target, 4 bits each.
namespace jtag {
inline constexpr uint8_t kProgEnable = 0x4;
inline constexpr uint8_t kProgCommands = 0x5;
inline constexpr uint8_t kProgPageLoad = 0x6;
inline constexpr uint8_t kProgPageRead = 0x7;
inline constexpr uint8_t kZelReset = 0xC;
}  // namespace jtag

// How a wait is written.
namespace poll {
inline constexpr uint8_t kSeconds = 0;
inline constexpr uint8_t kTck = 1;
inline constexpr uint8_t kTdo = 2;
}  // namespace poll

// The banner, also the first line of every file.
extern const char kBanner[];

class SvfFile {
 public:
  explicit SvfFile(const Io& io);
  SvfFile(const SvfFile&) = delete;
  SvfFile& operator=(const SvfFile&) = delete;
  // Hands what is buffered to the stream, without the end sequence; a file not committed is
  // then discarded.
  virtual ~SvfFile();

  void Set_Comment_Level(uint8_t level) { commentLevel = level; }
  // Creates the file and writes header, init sequence and chain description.
  bool Open(const std::string& fileName, const std::string& commandLine, int32_t hirBits,
            int32_t tirBits, int32_t hdrDevices, int32_t tdrDevices);
  // Writes the end sequence and flushes; false when anything could not be written.
  bool Close();
  // Makes the file appear at its name; false when it could not be closed or put in place.
  // Without it the file is discarded.
  bool Commit();

  // Most step comments lie above the run's level: that test is made here, without a call.
  bool Comment(const char* text, uint8_t level) {
    if (level <= commentLevel) WriteComment(text, level);
    return true;
  }
  bool Write_SIR(uint8_t instruction);
  // One SDR of `bits` bits; `tdo` and `mask` may be null. The arrays are most significant byte
  // first, bits/8 bytes rounded up.
  bool Write_SDR(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask);
  bool Write_State(const char* state);
  bool Wait_Ready(int32_t wait, uint8_t pollMode, const uint8_t* tdi);
  bool Write_Head_Trailer(int32_t hirBits, int32_t tirBits, int32_t hdrDevices, int32_t tdrDevices);

 private:
  // Where the next run of at most kSlack characters goes; a full block is handed on first.
  char* Room();
  void Put(const char* text, size_t length);
  void Put(const char* text);
  void PutDecimal(int64_t value);
  void PutHexBytes(const uint8_t* bytes, size_t count, unsigned& width);
  void WriteComment(const char* text, uint8_t level);
  void WriteChainStatement(const char* name, int32_t count, bool allOnes);
  // Every scan but a command with room for it in the block.
  void WriteScan(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask);
  // Scans too long for the wrap-free form.
  void WriteLongSdr(uint32_t bits, size_t count, const uint8_t* tdi, const uint8_t* tdo,
                    const uint8_t* mask);
  // Hands everything held to the stream.
  void Drain();
  // Hands the first block to the stream and keeps what spilled over.
  void Spill();

  uint8_t commentLevel = 1;
  std::unique_ptr<OutputFile> outFile;
  const Io& io_;
  std::unique_ptr<char[]> block_;
  size_t used_ = 0;
};

}  // namespace vudezo
