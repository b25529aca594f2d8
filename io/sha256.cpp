// SHA-256 over 64-byte blocks: the message schedule and the 64 rounds, with the padding of the
// last block (a one bit, zeros, the length in bits as a 64-bit big-endian number); and the
// stream buffer that hashes what it passes on.
#include "io/sha256.h"

#include <algorithm>
#include <cstring>

#include "io/hex_digits.h"

namespace vudezo {

namespace {

// Computes SHA-256 incrementally: Update cuts the input into 64-byte blocks, keeps an incomplete
// one in pending_, and Block mixes each full one into state_. Finish pads through Update itself,
// writes out the state and resets, so the object can take a new message. DigestingInput feeds the
// same hash with each chunk it fetches for its reader, and its own Finish adds whatever was not
// read.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// `n` must be 1 to 31, since shifting a 32-bit value by 32 is undefined.
constexpr uint32_t Rotate(uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

}  // namespace

void Sha256::Reset() {
  state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  pendingLength_ = 0;
  totalLength_ = 0;
}

void Sha256::Block(const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
           uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                  kRound[i] + w[i];
    uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The variables shift from h down to a, so each takes its neighbour's old value; t1 and t2 are
    // computed first because they need the old a to h.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

// Between calls pendingLength_ stays below 64. With 10 bytes pending and 100 given, 54 complete
// the first block and the other 46 become pending.
void Sha256::Update(const uint8_t* data, size_t length) {
  totalLength_ += length;
  if (pendingLength_ > 0) {
    size_t take = std::min(length, pending_.size() - pendingLength_);
    std::memcpy(pending_.data() + pendingLength_, data, take);
    pendingLength_ += take;
    data += take;
    length -= take;
    if (pendingLength_ < pending_.size()) return;
    Block(pending_.data());
    pendingLength_ = 0;
  }
  // Full blocks are hashed straight from the caller's memory, without a copy through pending_.
  for (; length >= pending_.size(); data += pending_.size(), length -= pending_.size()) {
    Block(data);
  }
  if (length > 0) std::memcpy(pending_.data(), data, length);
  pendingLength_ = length;
}

Sha256::Digest Sha256::Finish() {
  // Taken before the padding goes through Update, which adds to totalLength_ as well.
  const uint64_t bits = totalLength_ * 8;
  // Sized for the longest padding: with 56 bytes pending, pad is 64 and the length adds 8, making
  // 72. With 55 pending, pad is 1 and the 9 bytes just fill the block.
  uint8_t tail[72] = {0x80};
  // The padding ends the message 8 bytes short of a block boundary, where the length goes.
  size_t pad = (pendingLength_ < 56 ? 56 : 120) - pendingLength_;
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(tail, pad + 8);
  Digest digest;
  for (size_t i = 0; i < 8; ++i) {
    for (size_t k = 0; k < 4; ++k)
      digest[4 * i + k] = static_cast<uint8_t>(state_[i] >> (24 - 8 * k));
  }
  Reset();
  return digest;
}

bool Sha256::OfStream(std::istream& in, Digest& digest) {
  Sha256 sha;
  char buffer[1 << 16];
  // The last read usually comes up short and sets the fail state, yet its gcount() bytes still
  // belong to the message.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    sha.Update(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  // Only a stream that stopped at its end counts; otherwise `digest` is left untouched.
  if (in.bad() || !in.eof()) return false;
  digest = sha.Finish();
  return true;
}

// Hashes a chunk once, when it is fetched, so bytes count whether or not the reader takes them
// from the get area.
DigestingInput::int_type DigestingInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::streamsize n = source_->sgetn(chunk_, static_cast<std::streamsize>(sizeof chunk_));
  if (n <= 0) return traits_type::eof();
  sha_.Update(reinterpret_cast<const uint8_t*>(chunk_), static_cast<size_t>(n));
  setg(chunk_, chunk_, chunk_ + n);
  return traits_type::to_int_type(*gptr());
}

void DigestingInput::Drain(std::streambuf* from) {
  std::streamsize n;
  while ((n = from->sgetn(chunk_, static_cast<std::streamsize>(sizeof chunk_))) > 0) {
    sha_.Update(reinterpret_cast<const uint8_t*>(chunk_), static_cast<size_t>(n));
  }
}

// The get area is emptied first because Drain overwrites chunk_. The source is drained before
// `more`, as the digest depends on the order of the bytes.
Sha256::Digest DigestingInput::Finish(std::streambuf* more) {
  // What stands in the get area was hashed when it was fetched.
  setg(chunk_, chunk_, chunk_);
  Drain(source_);
  if (more != nullptr) Drain(more);
  return sha_.Finish();
}

std::string Sha256::Hex(const Digest& digest) {
  std::string text(2 * digest.size(), '0');
  EncodeHex(text.data(), digest.data(), digest.size());
  return text;
}

}  // namespace vudezo
