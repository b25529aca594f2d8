// The system's cryptographic random source, the one place the tool draws secret bytes from:
// getrandom on Linux, BCryptGenRandom on Windows, arc4random_buf on the BSDs and macOS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vudezo {

// Fills `bytes` with `count` random bytes; false when the system gives none.
bool FillRandom(uint8_t* bytes, size_t count);

}  // namespace vudezo
