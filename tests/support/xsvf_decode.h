// A reader of XSVF for the tests: lists every command of a file with its fields, one a line, so
// that a failing test shows commands rather than bytes. It knows only the commands the tool may
// write; any other code, a record cut short, a vector with bits set beyond its length, a scan
// before its length is set or a file that does not end with XCOMPLETE is an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vudezo::testing {

struct XsvfCommand {
  size_t offset;  // of the command byte
  uint8_t code;
  std::string name;    // e.g. "XSDRTDO"
  std::string fields;  // e.g. "3300 00a1": numbers in decimal, vectors in hexadecimal
};

struct XsvfListing {
  std::vector<XsvfCommand> commands;
  std::string error;          // empty when the file is well formed
  uint64_t longestShift = 0;  // bits of the longest XSIR, XSIR2, XSDR or XSDRTDO

  // "NAME fields" per command, then "error: ..." when there is one.
  std::string Text() const;
};

XsvfListing DecodeXsvf(const std::string& bytes);

// Checks a listing against what a player takes, as -j names it ("openocd", "libxsvf",
// "xapp058", "xapp058,N", "max,N"): its commands, its longest vector, and its retries (none for
// OpenOCD, a fixed interval for libxsvf, the reference player's growing interval outlasting four
// times the write that its first interval is a tenth of). Empty when the file fits, else what
// does not; "unknown player" for a name it does not know. The players' limits are written here
// from their own descriptions, not taken from the tool.
std::string CheckForPlayer(const XsvfListing& listing, const std::string& player);

}  // namespace vudezo::testing
