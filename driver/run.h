// The run driver: one run of the tool from its argument vector to its exit status.
#pragma once

#include "device/device.h"
#include "io/io.h"

namespace vudezo {

// The device used when no -d option is given.
inline constexpr const char DEFAULTDEVICE[] = "ZELdev400";

// Echoes, parses and checks the command line, selects the device, scales the waits and writes
// the SVF file. Returns the exit status.
int Run(int argc, const char* const* argv, const Io& io);

// Turns the device file's waits (milliseconds) into what the file states: TCK cycles under
// -wc (the rate in kHz is in `tmp`), then times the wait factor. False when a wait would be
// negative or would not fit 32 bits.
bool Scale_Waits(Device& info, const Device& tmp);

}  // namespace vudezo
