// Output files on the real file system that appear only when they are complete: the text goes
// to a temporary file beside the named one, which is renamed over the name when committed.
// SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on Windows) remove the temporary files of a
// run before the process ends.
#pragma once

#include <memory>
#include <string>

#include "io/io.h"

namespace vudezo {

// The output for `path`; null with errno set when a plain create would fail too (no such
// folder, a folder at the name, no permission, a name too long).
//  - A symbolic link at `path` is followed: the file it names is replaced, the link stays.
//  - A regular file or a new name is written through a temporary file, `.<name>.XXXXXX` in
//    the same folder; a new file gets the mode a plain create gives it (0666 less the umask),
//    a replaced file keeps its mode.
//  - Anything else (a terminal, a pipe, a device, /dev/stdout) is opened and written straight.
// On Windows the same, less what it does not have: names are not followed as links, a file's
// mode is the system's default, and NUL, CON and the names of the device namespace (\\.\...)
// are the outputs written straight.
std::unique_ptr<OutputFile> CreateFileOutput(const std::string& path);

}  // namespace vudezo
