// What the chip should hold after a play: the memories against images and the fuse and lock
// bytes against values, every difference told as a range of addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelsim/zel_target.h"

namespace zelsim {

// Lines of differences shown before the rest are only counted: a screenful.
inline constexpr size_t kDifferencesShown = 20;

class Expectations {
 public:
  // One line per run of neighbouring bytes that differ.
  void Memory(const char* memory, const std::vector<uint8_t>& chip,
              const std::vector<uint8_t>& image);
  // The same for `length` bytes from address `base`, against what `other` names ("the image",
  // "the ledger"), each line begun with `prefix`.
  void Range(const std::string& prefix, const char* memory, const uint8_t* chip,
             const uint8_t* want, size_t length, size_t base, const char* other);
  void Byte(const char* name, uint8_t chip, uint8_t expected);
  // A difference told in its own words (a ledger's field, a digest).
  void Add(std::string line) { lines_.push_back(std::move(line)); }

  bool Held() const { return lines_.empty(); }
  const std::vector<std::string>& Lines() const { return lines_; }
  uint64_t Checked() const { return checked_; }
  void Count() { ++checked_; }

 private:
  std::vector<std::string> lines_;
  uint64_t checked_ = 0;
};

// The fuse and lock expectations of the options, against the target.
void ExpectFuses(Expectations& e, const ZelTarget& target, uint32_t fuses);

}  // namespace zelsim
