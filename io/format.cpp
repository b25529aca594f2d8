// Format(): printf into a string sized to fit, for console messages; the cut of a text to its
// room at a whole UTF-8 character; counts with their nouns; and texts as messages quote them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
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

std::string Counted(uint64_t count, const char* const (&noun)[2]) {
  return std::to_string(count) + " " + noun[count == 1 ? 0 : 1];
}

std::string Quoted(const std::string& text, size_t room) {
  constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
  // Characters of the text as given, so that an escape never counts against the room, and a
  // UTF-8 character is one, whole.
  size_t end = 0;
  for (size_t characters = 0; end < text.size() && characters < room; ++characters) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  const std::string shown = text.substr(0, end);
  std::string out;
  for (size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (shown.compare(i, 3, kByteOrderMark) == 0) {
      out += "\\xEF\\xBB\\xBF";
      i += 2;
    } else if (c < 0x20 || c == 0x7F) {
      out += Format("\\x%02X", c);
    } else {
      out += shown[i];
    }
  }
  if (shown.size() < text.size()) out += "...";
  return out;
}

std::string SizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  if (bytes < 1000) return Counted(bytes, msg::kByteNoun);
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1000 && unit + 1 < sizeof kUnits / sizeof *kUnits) {
    value /= 1000;
    ++unit;
  }
  return Format("%.1f %s", value, kUnits[unit]);
}

std::string SystemRefused(const std::string& name, int error) {
  // An empty name was never the system's to refuse.
  if (error == 0 || name.empty()) return {};
  // strerror's buffer may be shared: units of a batch report from threads of their own.
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  return Format(msg::kSystemRefused, Quoted(name, SIZE_MAX).c_str(), std::strerror(error));
}

}  // namespace vudezo
