// Scanner: character-level reading over a stream buffer.
#include "io/scanner.h"

#include <sstream>

namespace vudezo {

namespace {
bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int Scanner::Peek() {
  if (buf_ == nullptr) return EOF;
  return buf_->sgetc();
}

void Scanner::Next() {
  buf_->sbumpc();
}

bool Scanner::SkipSpace() {
  int c = Peek();
  while (c != EOF && IsSpace(c)) {
    Next();
    c = Peek();
  }
  return c != EOF;
}

bool Scanner::AtEnd() {
  return Peek() == EOF;
}

bool Scanner::Expect(char c) {
  if (Peek() != static_cast<unsigned char>(c)) return false;
  Next();
  return true;
}

bool Scanner::ReadSign() {
  int c = Peek();
  if (c != '+' && c != '-') return false;
  Next();
  return c == '-';
}

ScanStatus Scanner::ReadDecimal(int32_t& value) {
  if (!SkipSpace()) return ScanStatus::kEnd;
  bool negative = ReadSign();
  int c = Peek();
  if (c < '0' || c > '9') return ScanStatus::kNoMatch;
  int64_t v = 0;
  bool overflow = false;
  while (c >= '0' && c <= '9') {
    if (!overflow) {
      v = v * 10 + (c - '0');
      if (v > int64_t{INT32_MAX} + 1) overflow = true;
    }
    Next();
    c = Peek();
  }
  if (negative) v = -v;
  if (overflow || v > INT32_MAX || v < INT32_MIN) return ScanStatus::kOverflow;
  value = static_cast<int32_t>(v);
  return ScanStatus::kOk;
}

ScanStatus Scanner::ReadHex(uint32_t& value) {
  if (!SkipSpace()) return ScanStatus::kEnd;
  bool negative = ReadSign();
  int c = Peek();
  bool digits = false;
  if (c == '0') {
    // "0x" is a prefix only when a digit follows; a bare "0" is the number zero.
    Next();
    digits = true;
    c = Peek();
    if (c == 'x' || c == 'X') {
      Next();
      c = Peek();
      if (HexDigitValue(c) < 0) return ScanStatus::kNoMatch;
    }
  }
  uint64_t v = 0;
  bool overflow = false;
  for (int d = HexDigitValue(c); d >= 0; d = HexDigitValue(c)) {
    digits = true;
    v = (v << 4) | static_cast<uint64_t>(d);
    if (v > UINT32_MAX) overflow = true, v &= 0xFFFFFFFFu;
    Next();
    c = Peek();
  }
  if (!digits) return ScanStatus::kNoMatch;
  if (overflow) return ScanStatus::kOverflow;
  auto u = static_cast<uint32_t>(v);
  value = negative ? 0u - u : u;
  return ScanStatus::kOk;
}

ScanStatus Scanner::ReadHexDigits(int digits, uint32_t& value) {
  if (!SkipSpace()) return ScanStatus::kEnd;
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigitValue(Peek());
    if (d < 0) return ScanStatus::kNoMatch;
    v = (v << 4) | static_cast<uint32_t>(d);
    Next();
  }
  value = v;
  return ScanStatus::kOk;
}

ScanStatus Scanner::ReadToken(std::string& token, size_t keep, size_t& length) {
  token.clear();
  length = 0;
  if (!SkipSpace()) return ScanStatus::kEnd;
  for (int c = Peek(); c != EOF && !IsSpace(c); c = Peek()) {
    if (length < keep) token.push_back(static_cast<char>(c));
    ++length;
    Next();
  }
  return ScanStatus::kOk;
}

ScanStatus ParseDecimal(const std::string& text, int32_t& value) {
  std::istringstream in(text);
  Scanner s(in);
  return s.ReadDecimal(value);
}

ScanStatus ParseHex(const std::string& text, uint32_t& value) {
  std::istringstream in(text);
  Scanner s(in);
  return s.ReadHex(value);
}

}  // namespace vudezo
