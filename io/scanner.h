// Reading of the tool's text inputs the way their formats define them: white space skipped
// before an item, numbers in decimal or hexadecimal, tokens up to the next white space.
// Every read is bounded: numbers that do not fit their type are refused, long tokens are
// measured but only kept up to a limit, so no input can overrun memory.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace vudezo {

enum class ScanStatus {
  kOk,
  kEnd,       // the input ended before the item began
  kNoMatch,   // the item is not there (no digit, another character)
  kOverflow,  // digits that do not fit the item's type
};

class Scanner {
 public:
  explicit Scanner(std::istream& in) : buf_(in.rdbuf()) {}

  // Skips white space; true when a character follows.
  bool SkipSpace();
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

 private:
  int Peek();
  void Next();
  // Consumes an optional sign; true for a minus.
  bool ReadSign();
  std::streambuf* buf_;
};

// Reads a number from the start of an option value; text after the number is ignored.
ScanStatus ParseDecimal(const std::string& text, int32_t& value);
ScanStatus ParseHex(const std::string& text, uint32_t& value);

// Value of a hexadecimal digit, or -1.
int HexDigitValue(int c);

}  // namespace vudezo
