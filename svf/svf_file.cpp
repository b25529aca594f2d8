// SvfFile: statement texts, wrapping of long scans and the file frame.
#include "svf/svf_file.h"

#include <cstring>
#include <ctime>
#include <iostream>

#include "io/messages.h"
#include "version.h"

namespace vudezo {

const char kBanner[] = "VUDezo v" VUDEZO_VERSION;

namespace {

// The file is written in whole blocks of this size, each at an offset that is a multiple of it:
// writes that begin and end inside a page cost the system far more than whole pages.
constexpr size_t kBlockSize = 1 << 16;
// Text is formatted straight into the buffer, in runs of at most this many characters; the
// buffer holds a block and this much more, and the run that fills a block spills over into it.
constexpr size_t kSlack = 4096;

// A long field is formatted in pieces of this many bytes: two digits and at most one line break
// each, so a piece is one run.
constexpr size_t kPiece = kSlack / 3;

// The header line "with this cmd: ..." has room for this many characters of command line.
constexpr size_t kCommandLineRoom = 184;

// Long scans are broken into lines once this many characters stand on the line.
constexpr unsigned kWrapWidth = 230;

struct HexPairs {
  char text[512];
  constexpr HexPairs() : text() {
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 256; ++i) {
      text[2 * i] = digits[i >> 4];
      text[2 * i + 1] = digits[i & 15];
    }
  }
};
constexpr HexPairs kHexPairs;

struct DecimalPairs {
  char text[200];
  constexpr DecimalPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DecimalPairs kDecimalPairs;

// File prefixes are padded to one size, so they are copied with one fixed-size move whatever
// the level; only `prefixLength` characters of the copy are kept.
constexpr size_t kPrefixRoom = 48;
struct LevelStyle {
  char filePrefix[kPrefixRoom];
  size_t prefixLength;
  const char* echoPrefix;
  const char* echoSuffix;
};
constexpr LevelStyle kLevels[] = {
    {"", 0, nullptr, nullptr},
    {"// ", 3, "\n// ", ""},
    {"// =============== ", 19, "\n// =============== ", "\n"},
    {"// ----------------------------------- ", 39, nullptr, nullptr},
};

// The formatting below writes through a bare pointer into room that was made beforehand, so the
// compiler keeps everything in registers and copies fixed texts with fixed-size moves.

template <size_t N>
char* Copy(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

char* Unsigned(char* out, uint64_t value) {
  // Scan lengths are mostly one or two digits: 1, 8, 15 and 16 bits.
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  if (value < 100) {
    std::memcpy(out, kDecimalPairs.text + 2 * value, 2);
    return out + 2;
  }
  size_t digits = 1;
  for (uint64_t rest = value; rest >= 10; rest /= 10) ++digits;
  char* p = out + digits;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return out + digits;
}

char* Pairs(char* out, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) std::memcpy(out + 2 * i, kHexPairs.text + 2 * bytes[i], 2);
  return out + 2 * count;
}

// Two digits per byte, and a line break after the byte whose width test finds the line full.
// The test sees the width before the byte is counted, so a break may follow the last byte of a
// field. Writes at most 3 characters per byte.
char* HexRun(char* out, const uint8_t* bytes, size_t count, unsigned& width) {
  unsigned w = width;
  while (count > 0) {
    // The test before the k-th byte from here sees w + 2k: this many bytes pass it.
    size_t quiet = w >= kWrapWidth ? 0 : (kWrapWidth - w + 1) / 2;
    size_t run = quiet < count ? quiet : count;
    out = Pairs(out, bytes, run);
    w += static_cast<unsigned>(2 * run);
    bytes += run;
    count -= run;
    if (count == 0) break;
    out = Pairs(out, bytes, 1);
    *out++ = '\n';
    w = 2;
    ++bytes;
    --count;
  }
  width = w;
  return out;
}

// Scans of up to 4 bits are written as a single digit, without a leading zero.
char* ShortField(char* out, uint8_t byte) {
  const char* pair = kHexPairs.text + 2 * byte;
  if (byte >= 16) *out++ = pair[0];
  *out++ = pair[1];
  return out;
}

// Scans of up to this many bytes never reach the wrap width, even with all three fields: the
// widest test, before the last mask byte, sees 14 + 6 + 7 + 2 * (3 * 32 - 1) = 217.
constexpr size_t kShortScan = 32;
static_assert(14 + 6 + 7 + 2 * (3 * kShortScan - 1) < kWrapWidth, "short scans must not wrap");

// Characters of an SDR statement of 2 bytes with all three fields: "SDR 16 TDI(xxxx) TDO(xxxx)
// MASK(xxxx);" and its line break.
constexpr size_t kCommandRoom = 39;
static_assert(kCommandRoom <= kSlack, "a command must be one run");

// Characters of an SDR statement with `fields` fields of `count` bytes, at most.
constexpr size_t SdrRoom(size_t count, size_t fields) {
  return 32 + fields * (6 + 3 * count);
}
static_assert(SdrRoom(kShortScan, 3) <= kSlack, "a short scan must be one run");

}  // namespace

SvfFile::SvfFile(const Io& io) : io_(io) {}

SvfFile::~SvfFile() {
  Drain();
}

void SvfFile::Drain() {
  if (outFile && used_ > 0)
    outFile->Stream().write(block_.get(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

void SvfFile::Spill() {
  outFile->Stream().write(block_.get(), static_cast<std::streamsize>(kBlockSize));
  used_ -= kBlockSize;
  std::memcpy(block_.get(), block_.get() + kBlockSize, used_);
}

// Less than a block is held after this, so a run of up to kSlack characters fits.
char* SvfFile::Room() {
  if (used_ >= kBlockSize) Spill();
  return block_.get() + used_;
}

void SvfFile::Put(const char* text, size_t length) {
  while (length > 0) {
    size_t run = length < kSlack ? length : kSlack;
    std::memcpy(Room(), text, run);
    used_ += run;
    text += run;
    length -= run;
  }
}

void SvfFile::Put(const char* text) {
  Put(text, std::strlen(text));
}

void SvfFile::PutDecimal(int64_t value) {
  char* out = Room();
  char* start = out;
  if (value < 0) *out++ = '-';
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  used_ += static_cast<size_t>(Unsigned(out, magnitude) - start);
}

void SvfFile::PutHexBytes(const uint8_t* bytes, size_t count, unsigned& width) {
  while (count > 0) {
    size_t piece = count < kPiece ? count : kPiece;
    char* out = Room();
    used_ = static_cast<size_t>(HexRun(out, bytes, piece, width) - block_.get());
    bytes += piece;
    count -= piece;
  }
}

bool SvfFile::Open(const std::string& fileName, const std::string& commandLine, int32_t hirBits,
                   int32_t tirBits, int32_t hdrDevices, int32_t tdrDevices) {
  outFile = io_.createOutput(fileName);
  if (!outFile) return false;
  block_.reset(new char[kBlockSize + kSlack]);
  used_ = 0;

  Comment(kBanner, 1);
  std::time_t now = io_.now();
  std::tm local{};
  localtime_r(&now, &local);
  std::string made =
      Format("This file was made: %02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
             local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
  Comment(made.c_str(), 1);
  std::string cmd = "with this cmd: " + commandLine.substr(0, kCommandLineRoom);
  Comment(cmd.c_str(), 1);
  Comment("Init Sequence", 2);
  Put("TRST ABSENT;\nENDIR IDLE;\nENDDR IDLE;\n");
  Write_Head_Trailer(hirBits, tirBits, hdrDevices, tdrDevices);
  Write_State("RESET");
  Write_State("IDLE");
  return true;
}

bool SvfFile::Close() {
  Comment("End Sequence", 2);
  Write_State("RESET");
  Comment("EOF", 2);
  Drain();
  outFile->Stream().flush();
  return !outFile->Stream().fail();
}

bool SvfFile::Commit() {
  bool ok = outFile && outFile->Commit();
  outFile.reset();
  return ok;
}

void SvfFile::WriteComment(const char* text, uint8_t level) {
  if (level >= sizeof kLevels / sizeof kLevels[0]) return;
  const LevelStyle& style = kLevels[level];
  size_t length = std::strlen(text);
  if (kPrefixRoom + length + 1 <= kSlack) {
    char* out = Room();
    std::memcpy(out, style.filePrefix, kPrefixRoom);
    std::memcpy(out + style.prefixLength, text, length);
    out[style.prefixLength + length] = '\n';
    used_ += style.prefixLength + length + 1;
  } else {
    Put(style.filePrefix, style.prefixLength);
    Put(text, length);
    Put("\n", 1);
  }
  if (style.echoPrefix != nullptr) *io_.console << style.echoPrefix << text << style.echoSuffix;
}

bool SvfFile::Write_SIR(uint8_t instruction) {
  Put("SIR 4 TDI(", 10);
  const char* pair = kHexPairs.text + 2 * instruction;
  if (instruction >= 16) Put(pair, 1);
  Put(pair + 1, 1);
  Put(");\n", 3);
  return true;
}

bool SvfFile::Write_SDR(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo,
                        const uint8_t* mask) {
  if (bits >= 10 && bits <= 16 && used_ < kBlockSize) {
    // A programming command, most statements of any file: a fixed layout, written without a
    // call, so this path needs no registers saved.
    char* out = block_.get() + used_;
    out = Copy(out, "SDR ");
    out = Unsigned(out, bits);
    out = Copy(out, " TDI(");
    out = Pairs(out, tdi, 2);
    if (tdo != nullptr) out = Pairs(Copy(out, ") TDO("), tdo, 2);
    if (mask != nullptr) out = Pairs(Copy(out, ") MASK("), mask, 2);
    out = Copy(out, ");\n");
    used_ = static_cast<size_t>(out - block_.get());
    return true;
  }
  WriteScan(bits, tdi, tdo, mask);
  return true;
}

void SvfFile::WriteScan(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo,
                        const uint8_t* mask) {
  const size_t n = bits / 8 + (bits % 8 != 0 ? 1 : 0);
  if (n > kShortScan) {
    WriteLongSdr(bits, n, tdi, tdo, mask);
    return;
  }
  // Byte scans and the rest of the short ones: no line can grow long.
  char* out = Room();
  out = Copy(out, "SDR ");
  out = Unsigned(out, bits);
  out = Copy(out, " TDI(");
  auto field = [&](const uint8_t* bytes) {
    out = bits > 4 ? Pairs(out, bytes, n) : ShortField(out, bytes[0]);
  };
  field(tdi);
  if (tdo != nullptr) {
    out = Copy(out, ") TDO(");
    field(tdo);
  }
  if (mask != nullptr) {
    out = Copy(out, ") MASK(");
    field(mask);
  }
  out = Copy(out, ");\n");
  used_ = static_cast<size_t>(out - block_.get());
}

void SvfFile::WriteLongSdr(uint32_t bits, size_t n, const uint8_t* tdi, const uint8_t* tdo,
                           const uint8_t* mask) {
  const size_t fields = 1 + (tdo != nullptr ? 1 : 0) + (mask != nullptr ? 1 : 0);
  unsigned width = 14;
  if (SdrRoom(n, fields) <= kSlack) {
    // Page scans: the whole statement in one run.
    char* out = Room();
    out = Copy(out, "SDR ");
    out = Unsigned(out, bits);
    out = Copy(out, " TDI(");
    out = HexRun(out, tdi, n, width);
    if (tdo != nullptr) {
      out = Copy(out, ") TDO(");
      width += 6;
      out = HexRun(out, tdo, n, width);
    }
    if (mask != nullptr) {
      out = Copy(out, ") MASK(");
      width += 7;
      out = HexRun(out, mask, n, width);
    }
    out = Copy(out, ");\n");
    used_ = static_cast<size_t>(out - block_.get());
    return;
  }
  // A scan longer than the block goes out in pieces.
  Put("SDR ", 4);
  PutDecimal(bits);
  Put(" TDI(", 5);
  PutHexBytes(tdi, n, width);
  if (tdo != nullptr) {
    Put(") TDO(", 6);
    width += 6;
    PutHexBytes(tdo, n, width);
  }
  if (mask != nullptr) {
    Put(") MASK(", 7);
    width += 7;
    PutHexBytes(mask, n, width);
  }
  Put(");\n", 3);
}

bool SvfFile::Write_State(const char* state) {
  Put("STATE ", 6);
  Put(state);
  Put(";\n", 2);
  return true;
}

bool SvfFile::Wait_Ready(int32_t wait, uint8_t pollMode, const uint8_t* tdi) {
  static const uint8_t kReady[2] = {0x02, 0x00};
  if (pollMode == poll::kTdo) return Write_SDR(15, tdi, kReady, kReady);
  Put("RUNTEST ", 8);
  PutDecimal(wait);
  if (pollMode == poll::kTck) {
    Put(" TCK;\n", 6);
  } else {
    Put("E-3 SEC;\n", 9);
  }
  return true;
}

void SvfFile::WriteChainStatement(const char* name, int32_t count, bool allOnes) {
  Put(name);
  if (count == 0) {
    Put(" 0;\n", 4);
    return;
  }
  Put(" ", 1);
  PutDecimal(count);
  Put(" TDI(", 5);
  if (allOnes) {
    // All ones over exactly `count` bits: a leading digit with bits beyond the length set is
    // refused by players (OpenOCD: "value exceeds length").
    static const char kLeading[] = "f137";
    if (count % 4 != 0) Put(&kLeading[count % 4], 1);
    for (int64_t i = 0; i < count / 4; ++i) Put("f", 1);
  } else {
    Put("0", 1);
  }
  Put(");\n", 3);
}

bool SvfFile::Write_Head_Trailer(int32_t hirBits, int32_t tirBits, int32_t hdrDevices,
                                 int32_t tdrDevices) {
  Comment("Head/Trailer description", 2);
  WriteChainStatement("HIR", hirBits, true);
  WriteChainStatement("HDR", hdrDevices, false);
  WriteChainStatement("TIR", tirBits, true);
  WriteChainStatement("TDR", tdrDevices, false);
  return true;
}

}  // namespace vudezo
