// SHA-256 (FIPS 180-4), for the digests of the inputs and images that a map records: the tool
// needs nothing beyond the standard library, so it carries its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace vudezo {

class Sha256 {
 public:
  using Digest = std::array<uint8_t, 32>;

  Sha256() { Reset(); }
  void Update(const uint8_t* data, size_t length);
  void Update(const std::string& text) {
    Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  // The digest of everything given since the last Reset; starts afresh.
  Digest Finish();
  void Reset();

  // The digest of everything `in` holds from where it stands; false when it could not be read
  // to its end.
  static bool OfStream(std::istream& in, Digest& digest);
  // 64 lower-case hexadecimal digits.
  static std::string Hex(const Digest& digest);

 private:
  void Block(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> pending_;
  size_t pendingLength_ = 0;
  uint64_t totalLength_ = 0;
};

}  // namespace vudezo
