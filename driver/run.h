// The run driver: one run of the tool from its argument vector to its exit status.
#pragma once

#include <ctime>
#include <string>

#include "device/device.h"
#include "io/io.h"

namespace vudezo {

// Echoes, parses and checks the command line, selects the device (DEFAULTDEVICE when none is
// named), scales the waits and writes the SVF file. Returns the exit status.
int Run(int argc, const char* const* argv, const Io& io);

// The command line as the SVF header and the console echo it: the program and its arguments,
// separated by blanks, cut to 199 characters. A control character (below 0x20, and 0x7F) is
// written \xHH with upper-case digits, so that no argument can end the comment line; a run of
// backslashes is doubled only before such an escape or before text that would read as one
// (x and two of those digits). Any other command line is echoed as typed.
std::string EchoCommandLine(int argc, const char* const* argv);

// Turns the device file's waits (milliseconds) into what the file states: TCK cycles under
// -wc (the rate in kHz is in `tmp`), then times the wait factor. False when a wait would be
// negative or would not fit 32 bits.
bool ScaleDeviceWaits(Device& info, const Device& tmp);

// Reads a value of SOURCE_DATE_EPOCH, the instant that reproducible files carry instead of the
// wall clock: decimal digits only, 0 to 253402300799 (the last second of the year 9999, the
// last that a four-digit year can show). False for anything else.
bool ReadSourceDateEpoch(const std::string& text, std::time_t& when);

}  // namespace vudezo
