// The remote-bitbang request decoder.
#include "zelsim/remote_bitbang.h"

namespace zelsim {

size_t RemoteBitbang::Feed(const char* data, size_t length, std::string& replies) {
  size_t i = 0;
  while (i < length && !quit_) {
    auto c = static_cast<unsigned char>(data[i]);
    ++i;
    ++offset_;
    if (c >= '0' && c <= '7') {
      int pins = c - '0';
      bool tck = pins & 4;
      if (tck && !tck_) chain_.Clock(pins & 2, pins & 1);
      tck_ = tck;
    } else if (c == 'R') {
      replies += chain_.Tdo() ? '1' : '0';
    } else if (c >= 'r' && c <= 'u') {
      int pins = c - 'r';  // TRST in bit 1, SRST in bit 0, 1 meaning asserted
      if (pins & 2) chain_.TestReset();
      chain_.Target().SetSystemReset(pins & 1);
    } else if (c == 'B' || c == 'b') {
      // The adapter's LED: nothing to simulate.
    } else if (c == 'Q') {
      quit_ = true;
    } else {
      ++unknownCount_;
      if (unknown_.size() < kUnknownKept)
        unknown_.push_back({static_cast<uint8_t>(c), offset_ - 1});
    }
  }
  return i;
}

}  // namespace zelsim
