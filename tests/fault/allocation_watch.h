// The largest single allocation a test program makes while a watch is held. It is the one way
// to see, from outside, that a large buffer was never allocated.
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

}  // namespace vudezo::testing
