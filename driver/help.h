// The help screen of -h and -?, and the list of every option of --help.
#pragma once

#include "io/io.h"

namespace vudezo {

// Prints the fixed help text, then the names of the devices in the device file.
void Show_Help(const Io& io);

// Prints the banner, every option the tool takes with a line each, then the device names.
void Show_Every_Option(const Io& io);

}  // namespace vudezo
