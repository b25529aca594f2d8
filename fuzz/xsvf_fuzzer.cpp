// Fuzz target of zelsim's XSVF reader: the input's first byte picks the player whose retries
// are played, the rest is one XSVF file, played as the SVF target plays its file.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_io.h"
#include "fuzz/play_fixture.h"
#include "zelsim/xsvf_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const zelsim::XsvfPlayer players[] = {zelsim::XsvfPlayer::kOpenocd, zelsim::XsvfPlayer::kLibxsvf,
                                        zelsim::XsvfPlayer::kXapp058};
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  zelsim::fuzz::PlayFixture f;
  zelsim::FileResult result;
  const bool ok = zelsim::PlayXsvf(in, f.tap, players[data[0] % 3], result);
  f.Check(ok, result, "offset ");
  return 0;
}
