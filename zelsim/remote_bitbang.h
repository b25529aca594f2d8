// OpenOCD's remote-bitbang protocol over a byte stream: pin writes, TDO reads, resets and the
// quit request. It turns the bytes a client sends into clock edges of the chain and collects
// the answers to 'R'; the socket around it is someone else's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zelsim/chain.h"

namespace zelsim {

struct UnknownByte {
  uint8_t value;
  uint64_t offset;  // its place in the stream, counted from 0
};

class RemoteBitbang {
 public:
  static constexpr size_t kUnknownKept = 20;

  explicit RemoteBitbang(Chain& chain) : chain_(chain) {}

  // Handles `length` bytes of the stream and appends the answers to `replies`. Returns the
  // number of bytes used: all of them, or fewer when a 'Q' ended the session.
  size_t Feed(const char* data, size_t length, std::string& replies);

  bool QuitReceived() const { return quit_; }
  uint64_t BytesReceived() const { return offset_; }
  uint64_t UnknownCount() const { return unknownCount_; }
  const std::vector<UnknownByte>& Unknown() const { return unknown_; }

 private:
  Chain& chain_;
  bool tck_ = false;
  bool quit_ = false;
  uint64_t offset_ = 0;
  uint64_t unknownCount_ = 0;
  std::vector<UnknownByte> unknown_;
};

}  // namespace zelsim
