// Reading of the tool's text inputs the way their formats define them: white space skipped
// before an item, numbers in decimal or hexadecimal, tokens up to the next white space.
// Every read is bounded: numbers that do not fit their type are refused, long tokens are
// measured but only kept up to a limit, so no input can overrun memory.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace vudezo {

// The class of every character value, and EOF at index 0: bit 0x10 marks white space, and
// the low four bits hold the value of a hexadecimal digit, which kNotHex marks as absent.
namespace scan_detail {
inline constexpr uint8_t kSpace = 0x10;
inline constexpr uint8_t kNotHex = 0x20;
struct CharClasses {
  uint8_t of[257];
  constexpr CharClasses() : of() {
    for (int c = 0; c < 256; ++c) {
      uint8_t v = kNotHex;
      if (c >= '0' && c <= '9') v = static_cast<uint8_t>(c - '0');
      if (c >= 'a' && c <= 'f') v = static_cast<uint8_t>(c - 'a' + 10);
      if (c >= 'A' && c <= 'F') v = static_cast<uint8_t>(c - 'A' + 10);
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        v = kSpace | kNotHex;
      }
      of[c + 1] = v;
    }
    of[0] = kNotHex;  // EOF
  }
};
inline constexpr CharClasses kClasses;
}  // namespace scan_detail

// Value of a hexadecimal digit, or -1; `c` is a character as unsigned char, or EOF.
inline int HexDigitValue(int c) {
  uint8_t v = scan_detail::kClasses.of[c + 1];
  return (v & scan_detail::kNotHex) != 0 ? -1 : v;
}
inline bool IsSpace(int c) {
  return (scan_detail::kClasses.of[c + 1] & scan_detail::kSpace) != 0;
}

enum class ScanStatus {
  kOk,
  kEnd,       // the input ended before the item began
  kNoMatch,   // the item is not there (no digit, another character)
  kOverflow,  // digits that do not fit the item's type
};

// A Scanner reads ahead from the stream in chunks: one Scanner serves a stream to its end.
class Scanner {
 public:
  explicit Scanner(std::istream& in) : buf_(in.rdbuf()) {}
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Skips white space; true when a character follows.
  bool SkipSpace() {
    // Most calls find the next item at once: the HEX reader skips the line break with the record.
    if (pos_ < end_ && !IsSpace(static_cast<unsigned char>(chunk_[pos_]))) return true;
    return SkipSpaceRun();
  }
  bool AtEnd();
  // True when the next character is `c`, which is then consumed; nothing is skipped before it.
  bool Expect(char c);
  // A decimal number with an optional sign, after optional white space.
  ScanStatus ReadDecimal(int32_t& value);
  // A hexadecimal number with an optional sign and an optional 0x prefix, after optional white
  // space. A minus sign negates modulo 2^32.
  ScanStatus ReadHex(uint32_t& value);
  // Exactly `digits` hexadecimal digits (1 to 8), after optional white space.
  ScanStatus ReadHexDigits(int digits, uint32_t& value);
  // The run of non-space characters after optional white space. At most `keep` characters are
  // stored; `length` receives the whole length of the token.
  ScanStatus ReadToken(std::string& token, size_t keep, size_t& length);
  // The same into a character array of `room` characters (no terminating zero).
  ScanStatus ReadToken(char* token, size_t room, size_t& length);
  // The buffered characters from the current one on, after reading ahead so that at least
  // `want` (at most kWindow) stand there unless the stream ends first; nothing is consumed.
  // Lets a caller decode a whole item in one run and fall back to the reads above when the
  // item is not in its common form.
  static constexpr size_t kWindow = 1024;
  const char* Window(size_t want, size_t& available) {
    if (end_ - pos_ < want) Widen(want);
    available = end_ - pos_;
    return chunk_ + pos_;
  }
  // Consumes `n` characters of the window.
  void Skip(size_t n) { pos_ += n; }

 private:
  int Peek() { return pos_ < end_ ? static_cast<unsigned char>(chunk_[pos_]) : Refill(); }
  // Consumes the character that Peek() returned.
  void Next() { ++pos_; }
  int Refill();
  // Reads ahead until at least `want` (at most kWindow) characters stand after pos_, or the
  // stream ends.
  void Widen(size_t want);
  bool SkipSpaceRun();
  // Consumes an optional sign; true for a minus.
  bool ReadSign();
  template <typename Store>
  ScanStatus ReadTokenWith(Store store, size_t& length);
  std::streambuf* buf_;
  // Large enough that a file stream hands it over in reads of its size, past its own smaller
  // buffer: a HEX file of 311 KB took 98 reads in chunks of 4 KiB, and takes 10 now.
  char chunk_[1 << 16];
  static_assert(kWindow <= sizeof chunk_, "the window must fit in one chunk");
  size_t pos_ = 0;
  size_t end_ = 0;
  // The stream said it ended: asked again, a file says so again, a system call each time the
  // last records ask for a window.
  bool ended_ = false;
};

// Reads a number from the start of an option value; text after the number is ignored.
ScanStatus ParseDecimal(const std::string& text, int32_t& value);
ScanStatus ParseHex(const std::string& text, uint32_t& value);

}  // namespace vudezo
