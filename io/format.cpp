// Format(): printf into a string sized to fit, for console messages; and the cut of a text to
// its room at a whole UTF-8 character.
#include <cstdio>
#include <vector>

#include "io/messages.h"

namespace vudezo {

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, again);
    out.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

std::string WholeCharacters(const std::string& text, size_t room) {
  if (text.size() <= room) return text;
  // A UTF-8 sequence is at most four bytes: its lead byte lies at most three bytes back.
  size_t cut = room;
  for (int back = 0; back < 3 && cut > 0; ++back) {
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) break;
    --cut;
  }
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = room;
  return text.substr(0, cut);
}

}  // namespace vudezo
