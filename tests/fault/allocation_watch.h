// The largest single allocation a test program makes while a watch is held. It is the one way
// to see, from outside, that a large buffer was never allocated. And a limit that refuses larger
// requests, the way a process under a memory limit meets them.
#pragma once

#include <cstddef>

namespace vudezo::testing {

class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;
  // The largest size asked of operator new since the watch began.
  size_t Largest() const;
};

// While one is held, operator new throws std::bad_alloc for any request above `bytes`.
class AllocationLimit {
 public:
  explicit AllocationLimit(size_t bytes);
  ~AllocationLimit();
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;
};

}  // namespace vudezo::testing
