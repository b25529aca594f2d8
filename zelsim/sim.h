// zelsim's run: options, setup, one session on the loopback interface, and the results.
#pragma once

#include "io/io.h"

namespace zelsim {

// Exit status: 0 clean, 1 one or more violations, 2 bad input.
inline constexpr int kClean = 0;
inline constexpr int kViolations = 1;
inline constexpr int kBadInput = 2;

int RunZelsim(int argc, const char* const* argv, const vudezo::Io& io);

}  // namespace zelsim
