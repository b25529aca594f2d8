// The random source of each system. A short read (a signal, a large request) is continued; a
// source that fails is never replaced by a weaker one.
#include "io/random_source.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#elif defined(__linux__)
#include <sys/random.h>
#else
#include <stdlib.h>
#endif

namespace vudezo {

#ifdef _WIN32

bool FillRandom(uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ULONG n = count > 0x10000000 ? 0x10000000 : static_cast<ULONG>(count);
    if (BCryptGenRandom(nullptr, bytes, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    bytes += n;
    count -= n;
  }
  return true;
}

#elif defined(__linux__)

bool FillRandom(uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::getrandom(bytes, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

#else

bool FillRandom(uint8_t* bytes, size_t count) {
  ::arc4random_buf(bytes, count);
  return true;
}

#endif

}  // namespace vudezo
