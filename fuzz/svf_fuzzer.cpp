// Fuzz target of zelsim's SVF reader: the input is one SVF file, played on a timed target with
// a bypass device on each side. The play either passes, fails a compare with the line and the
// bits of it, or refuses the file with one printable line that names where; never more cycles
// than its limit allows.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_io.h"
#include "fuzz/play_fixture.h"
#include "zelsim/svf_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  zelsim::fuzz::PlayFixture f;
  zelsim::FileResult result;
  const bool ok = zelsim::PlaySvf(in, f.tap, true, result);
  f.Check(ok, result, "line ");
  return 0;
}
