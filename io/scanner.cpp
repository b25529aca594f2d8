// Scanner: character-level reading over a stream buffer.
#include "io/scanner.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "io/output_file.h"

namespace vudezo {

int Scanner::Refill() {
  pos_ = 0;
  end_ = 0;
  if (buf_ == nullptr || ended_) return EOF;
  PollStopSignals();
  std::streamsize n = buf_->sgetn(chunk_, sizeof chunk_);
  if (n <= 0) {
    ended_ = true;
    return EOF;
  }
  end_ = static_cast<size_t>(n);
  return static_cast<unsigned char>(chunk_[0]);
}

void Scanner::Widen(size_t want) {
  want = std::min(want, kWindow);
  if (end_ - pos_ < want && buf_ != nullptr && !ended_) {
    std::memmove(chunk_, chunk_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    PollStopSignals();
    while (end_ < want) {
      std::streamsize n =
          buf_->sgetn(chunk_ + end_, static_cast<std::streamsize>(sizeof chunk_ - end_));
      if (n <= 0) {
        ended_ = true;
        break;
      }
      end_ += static_cast<size_t>(n);
    }
  }
}

bool Scanner::SkipSpaceRun() {
  for (;;) {
    while (pos_ < end_ && IsSpace(static_cast<unsigned char>(chunk_[pos_]))) ++pos_;
    if (pos_ < end_ || Refill() == EOF) return pos_ < end_;
  }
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
      // 2^31 passes here because it fits with a minus: -2147483648 is accepted, 2147483648 is
      // refused below. After an overflow v stops growing, so it cannot overflow int64_t, but the
      // remaining digits are still consumed.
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
    // Cutting v back to 32 bits leaves room for the next shift however many digits follow; the
    // flag remembers the loss.
    if (v > UINT32_MAX) overflow = true, v &= 0xFFFFFFFFu;
    Next();
    c = Peek();
  }
  if (!digits) return ScanStatus::kNoMatch;
  if (overflow) return ScanStatus::kOverflow;
  auto u = static_cast<uint32_t>(v);
  // Unsigned subtraction wraps, so "-1" gives 0xFFFFFFFF.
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

// Hands each run to `store` with its offset in the token. With a limit of 8, a token of 10
// characters split 4 and 6 over two chunks stores 4 at offset 0 and 4 at offset 4, while `length`
// still becomes 10.
template <typename Store>
ScanStatus Scanner::ReadTokenWith(Store store, size_t& length) {
  length = 0;
  if (!SkipSpace()) return ScanStatus::kEnd;
  // The token is taken in runs that stand within one chunk.
  while (pos_ < end_ || Refill() != EOF) {
    size_t start = pos_;
    while (pos_ < end_ && !IsSpace(static_cast<unsigned char>(chunk_[pos_]))) ++pos_;
    store(chunk_ + start, pos_ - start, length);
    length += pos_ - start;
    if (pos_ < end_) break;
  }
  return ScanStatus::kOk;
}

ScanStatus Scanner::ReadToken(std::string& token, size_t keep, size_t& length) {
  token.clear();
  return ReadTokenWith(
      [&](const char* run, size_t n, size_t at) {
        if (at < keep) token.append(run, std::min(n, keep - at));
      },
      length);
}

ScanStatus Scanner::ReadToken(char* token, size_t room, size_t& length) {
  return ReadTokenWith(
      [&](const char* run, size_t n, size_t at) {
        if (at < room) std::memcpy(token + at, run, std::min(n, room - at));
      },
      length);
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
