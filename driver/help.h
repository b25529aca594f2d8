// The help screen of -h and -?.
#pragma once

#include "io/io.h"

namespace vudezo {

// Prints the fixed help text, then the names of the devices in the device file.
void Show_Help(const Io& io);

}  // namespace vudezo
