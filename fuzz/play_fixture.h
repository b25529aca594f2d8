// What the fuzz targets of zelsim's readers share: a small timed target in a chain, the limit on
// the cycles of one play, and the promises every play keeps, whatever the file.
#pragma once

#include <string>

#include "fuzz/fuzz_io.h"
#include "zelsim/chain.h"
#include "zelsim/play_result.h"
#include "zelsim/tap_driver.h"

namespace zelsim::fuzz {

// Enough for every sequence of a small file, few enough for a fuzzer's pace.
inline constexpr uint64_t kCycleLimit = uint64_t{1} << 22;

inline TargetConfig SmallTarget() {
  TargetConfig c;
  c.name = "small";
  c.flashSize = 256;
  c.eepromSize = 16;
  c.flashPageSize = 8;
  c.eepromPageSize = 4;
  c.fuseBytes = 3;
  c.signature = 0x5E9403;
  c.flashWaitMs = 5;
  c.eraseWaitMs = 20;
  c.writeWaitMs = 9;
  c.tckKhz = 100;
  c.otherDevices = 2;
  return c;
}

struct PlayFixture {
  Chain chain{SmallTarget(), {3}, {5}};
  TapDriver tap{chain};
  PlayFixture() { tap.SetLimit(kCycleLimit); }

  // `where` is how a refusal begins: "line " or "offset ".
  void Check(bool ok, const FileResult& r, const char* where) const {
    FUZZ_CHECK(r.passed <= r.compares);
    FUZZ_CHECK(r.mismatches == 0 || r.mismatch);
    if (ok) {
      FUZZ_CHECK(r.error.empty() && !r.mismatch);
      return;
    }
    FUZZ_CHECK(r.mismatch || !r.error.empty());
    if (r.mismatch) {
      FUZZ_CHECK(r.read.size() == (r.bits + 3) / 4 && r.expected.size() == r.read.size() &&
                 r.mask.size() == r.read.size());
    }
    if (!r.error.empty()) {
      FUZZ_CHECK(r.error.rfind(where, 0) == 0);
      for (char c : r.error) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    }
    // The limit is checked after each statement; one statement clocks at most a scan of the
    // longest length and the moves around it more.
    FUZZ_CHECK(chain.Cycles() <= kCycleLimit + 2 * (uint64_t{1} << 24) + 64);
  }
};

}  // namespace zelsim::fuzz
