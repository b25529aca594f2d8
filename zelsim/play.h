// zelsim --play: files played in-process on one target, no port and no player, then the report
// of what each file did and of what the chip holds against what it should.
#pragma once

#include "io/io.h"
#include "zelsim/options.h"

namespace zelsim {

// Exit status: 0 the play passed and every expectation holds, 1 otherwise, 2 bad input.
int RunPlay(const SimOptions& options, const vudezo::Io& io);

}  // namespace zelsim
