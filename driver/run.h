// The run driver: one run of the tool from its argument vector to its exit status.
#pragma once

#include <cstddef>
#include <string>

#include "io/io.h"

namespace vudezo {

// Echoes and parses the command line, builds the plan of the run (checks, device, waits,
// images, outputs) and executes it. Returns the exit status.
int Run(int argc, const char* const* argv, const Io& io);

// The command line as the SVF header and the console echo it: the program and its arguments,
// separated by blanks, cut to 199 characters. A control character (below 0x20, and 0x7F) is
// written \xHH with upper-case digits, so that no argument can end the comment line; a run of
// backslashes is doubled only before such an escape or before text that would read as one
// (x and two of those digits). Any other command line is echoed as typed. The cut keeps UTF-8
// characters whole. With `baseName`, the program is named by ProgramBaseName.
// `room` is the characters kept, 0 for the echo's own room.
std::string EchoCommandLine(int argc, const char* const* argv, bool baseName = false,
                            size_t room = 0);

// The program's name without its folders and extension: "vudezo" of "/opt/bin/vudezo" and of
// "Z:\tools\vudezo.exe".
std::string ProgramBaseName(const std::string& program);

}  // namespace vudezo
