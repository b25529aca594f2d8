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

constexpr size_t kBlockSize = 1 << 16;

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

struct LevelStyle {
  const char* filePrefix;
  const char* echoPrefix;
  const char* echoSuffix;
};
constexpr LevelStyle kLevels[] = {
    {"", nullptr, nullptr},
    {"// ", "\n// ", ""},
    {"// =============== ", "\n// =============== ", "\n"},
    {"// ----------------------------------- ", nullptr, nullptr},
};

}  // namespace

SvfFile::SvfFile(const Io& io) : io_(io) {}

SvfFile::~SvfFile() {
  Drain();
}

void SvfFile::Drain() {
  if (outFile && used_ > 0) outFile->write(block_.get(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

void SvfFile::Put(const char* text, size_t length) {
  if (used_ + length > kBlockSize) {
    Drain();
    if (length > kBlockSize) {
      outFile->write(text, static_cast<std::streamsize>(length));
      return;
    }
  }
  std::memcpy(block_.get() + used_, text, length);
  used_ += length;
}

void SvfFile::Put(const char* text) {
  Put(text, std::strlen(text));
}

void SvfFile::PutDecimal(int64_t value) {
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  bool negative = value < 0;
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (negative) *--p = '-';
  Put(p, static_cast<size_t>(end - p));
}

void SvfFile::PutHexBytes(const uint8_t* bytes, size_t count, unsigned& width) {
  for (size_t i = 0; i < count; ++i) {
    if (used_ + 3 > kBlockSize) Drain();
    char* out = block_.get() + used_;
    const char* pair = kHexPairs.text + 2 * bytes[i];
    out[0] = pair[0];
    out[1] = pair[1];
    used_ += 2;
    // The test sees the width before this byte is counted, so a break may follow the last byte
    // of a field.
    if (width >= kWrapWidth) {
      block_[used_++] = '\n';
      width = 0;
    }
    width += 2;
  }
}

bool SvfFile::Open(const std::string& fileName, const std::string& commandLine, int32_t hirBits,
                   int32_t tirBits, int32_t hdrDevices, int32_t tdrDevices) {
  outFile = io_.createOutput(fileName);
  if (!outFile) return false;
  block_.reset(new char[kBlockSize]);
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
  outFile->flush();
  bool ok = !outFile->fail();
  outFile.reset();
  return ok;
}

bool SvfFile::Comment(const char* text, uint8_t level) {
  if (level > commentLevel || level >= sizeof kLevels / sizeof kLevels[0]) return true;
  const LevelStyle& style = kLevels[level];
  Put(style.filePrefix);
  Put(text);
  Put("\n", 1);
  if (style.echoPrefix != nullptr) *io_.console << style.echoPrefix << text << style.echoSuffix;
  return true;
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
  size_t n = bits / 8 + (bits % 8 != 0 ? 1 : 0);
  Put("SDR ", 4);
  PutDecimal(bits);
  Put(" TDI(", 5);
  unsigned width = 14;
  // Scans of up to 4 bits are written as a single digit.
  auto field = [&](const uint8_t* bytes) {
    if (bits > 4) {
      PutHexBytes(bytes, n, width);
    } else {
      const char* pair = kHexPairs.text + 2 * bytes[0];
      if (bytes[0] >= 16) Put(pair, 1);
      Put(pair + 1, 1);
    }
  };
  field(tdi);
  if (tdo != nullptr) {
    Put(") TDO(", 6);
    width += 6;
    field(tdo);
  }
  if (mask != nullptr) {
    Put(") MASK(", 7);
    width += 7;
    field(mask);
  }
  Put(");\n", 3);
  return true;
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
    int64_t digits = count / 4 + (count % 4 != 0 ? 1 : 0);
    for (int64_t i = 0; i < digits; ++i) Put("f", 1);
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
