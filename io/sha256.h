// SHA-256 (FIPS 180-4), for the digests of the inputs and images that a map of a file records:
// the tool needs nothing beyond the standard library, so it carries its own. DigestingInput
// hashes an input as a reader takes it, so that an input that can be read only once is hashed
// in the same pass that reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>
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

// Passes on what `source` gives and hashes it on the way.
class DigestingInput : public std::streambuf {
 public:
  explicit DigestingInput(std::streambuf* source) : source_(source) {}
  DigestingInput(const DigestingInput&) = delete;
  DigestingInput& operator=(const DigestingInput&) = delete;

  // Hashes what the reader left of the source, then what `more` still holds (an input whose
  // start the source was a copy of), and returns the digest of it all.
  Sha256::Digest Finish(std::streambuf* more = nullptr);

 protected:
  int_type underflow() override;

 private:
  void Drain(std::streambuf* from);

  std::streambuf* source_;
  Sha256 sha_;
  char chunk_[1 << 16];
};

}  // namespace vudezo
