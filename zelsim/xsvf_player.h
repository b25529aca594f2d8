// zelsim's own XSVF reader and player: it plays the commands that the common players take,
// repeating a failed compare as the chosen player does (players differ in how many attempts
// XREPEAT gives, what a retry shifts and when they wait). It shares nothing with the tool's XSVF
// writer or its player profiles.
#pragma once

#include <istream>
#include <string>

#include "zelsim/play_result.h"
#include "zelsim/tap_driver.h"

namespace zelsim {

enum class XsvfPlayer { kOpenocd, kLibxsvf, kXapp058 };

bool XsvfPlayerByName(const std::string& name, XsvfPlayer& player);

// Plays the XSVF bytes of `in` on `tap`; waits pass as time on the target. False when the file
// cannot be played (result.error) or a compare failed for good (result.mismatch).
bool PlayXsvf(std::istream& in, TapDriver& tap, XsvfPlayer player, FileResult& result);

}  // namespace zelsim
