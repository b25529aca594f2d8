// zelsim's own SVF reader and player: it reads a file statement by statement, however the
// statements are split across lines and comments, and plays each on the chain as OpenOCD's svf
// command does. It shares nothing with the tool's SVF
// writer, so that a fault of the one is not hidden by the other.
#pragma once

#include <istream>

#include "zelsim/play_result.h"
#include "zelsim/tap_driver.h"

namespace zelsim {

// Limits that keep a hostile file in bounded memory: no scan a target could need is longer.
inline constexpr uint64_t kMaxScanBits = uint64_t{1} << 24;
inline constexpr size_t kMaxStatementChars = 64u << 20;

// Plays the SVF text of `in` on `tap`; waits in seconds pass as time on the target. A failed
// compare ends the play, or with `playOn` (OpenOCD's svf command) is counted and the file
// played to its end. False when the file cannot be played (result.error) or a compare failed
// (result.mismatch).
bool PlaySvf(std::istream& in, TapDriver& tap, bool playOn, FileResult& result);

}  // namespace zelsim
