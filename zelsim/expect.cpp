// Ranges of differences, as the report lists them.
#include "zelsim/expect.h"

#include "io/messages.h"

namespace zelsim {

namespace {

using vudezo::Format;

// Bytes shown of a range; a longer one ends in "...".
constexpr size_t kBytesShown = 16;

// Both `from` and `to` are inclusive indexes into `m`, so the caller must pass `to` below its
// size. A run of 21 bytes prints its first 16, then the dots.
std::string Bytes(const std::vector<uint8_t>& m, size_t from, size_t to) {
  std::string text;
  for (size_t a = from; a <= to && a - from < kBytesShown; ++a) {
    if (!text.empty()) text += ' ';
    text += Format("%02X", m[a]);
  }
  // The length counts both ends, so a run of exactly 16 bytes gets no dots.
  if (to - from + 1 > kBytesShown) text += " ...";
  return text;
}

}  // namespace

void Expectations::Memory(const char* memory, const std::vector<uint8_t>& chip,
                          const std::vector<uint8_t>& image) {
  // Counted here because Range() leaves `checked_` alone.
  ++checked_;
  const size_t n = chip.size() < image.size() ? chip.size() : image.size();
  Range("", memory, chip.data(), image.data(), n, 0, "the image");
}

// `base` only shifts the printed addresses; both pointers already start at the first byte to
// compare. With base 0x100 and differences at 2, 3 and 5, it adds one line for 0x0102 to 0x0103
// and one for 0x0105.
void Expectations::Range(const std::string& prefix, const char* memory, const uint8_t* chip,
                         const uint8_t* want, size_t n, size_t base, const char* other) {
  const std::vector<uint8_t> c(chip, chip + n), w(want, want + n);
  for (size_t a = 0; a < n;) {
    if (c[a] == w[a]) {
      ++a;
      continue;
    }
    // `end` stays on the last differing byte of the run, the inclusive end Bytes() expects.
    size_t end = a;
    while (end + 1 < n && c[end + 1] != w[end + 1]) ++end;
    // An en dash spelled as UTF-8 bytes, so it does not depend on the source file's encoding.
    const char* dash = "\xE2\x80\x93";
    const auto from = static_cast<unsigned long long>(base + a);
    const auto to = static_cast<unsigned long long>(base + end);
    std::string range =
        end == a ? Format("0x%04llX", from) : Format("0x%04llX%s0x%04llX", from, dash, to);
    lines_.push_back(Format("%s%s %s: the chip holds %s, %s %s", prefix.c_str(), memory,
                            range.c_str(), Bytes(c, a, end).c_str(), other,
                            Bytes(w, a, end).c_str()));
    a = end + 1;
  }
}

void Expectations::Byte(const char* name, uint8_t chip, uint8_t expected) {
  ++checked_;
  if (chip == expected) return;
  lines_.push_back(
      Format("%s: the chip holds 0x%02x, the expectation 0x%02x", name, chip, expected));
}

void ExpectFuses(Expectations& e, const ZelTarget& target, uint32_t fuses) {
  const auto& f = target.Fuses();
  // The casts keep the lowest eight bits after each shift: 0xFDD9E2 gives low 0xE2, high 0xD9 and
  // extended 0xFD.
  e.Byte("low fuse", f[0], static_cast<uint8_t>(fuses));
  e.Byte("high fuse", f[1], static_cast<uint8_t>(fuses >> 8));
  if (target.Config().fuseBytes == 3)
    e.Byte("extended fuse", f[2], static_cast<uint8_t>(fuses >> 16));
}

}  // namespace zelsim
