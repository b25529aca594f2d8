// Replaces the global allocation functions of the test program to record the largest request
// and to refuse requests above a limit.
// In a file of its own, so that no caller sees the replacements' bodies.
#include "allocation_watch.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> watchingAllocations{false};
std::atomic<size_t> largestAllocation{0};
std::atomic<size_t> allocationLimit{SIZE_MAX};
}  // namespace

void* operator new(size_t n) {
  if (watchingAllocations.load()) {
    size_t seen = largestAllocation.load();
    while (n > seen && !largestAllocation.compare_exchange_weak(seen, n)) {
    }
  }
  if (n > allocationLimit.load()) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);
}

void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace vudezo::testing {

AllocationWatch::AllocationWatch() {
  largestAllocation = 0;
  watchingAllocations = true;
}

AllocationWatch::~AllocationWatch() {
  watchingAllocations = false;
}

size_t AllocationWatch::Largest() const {
  return largestAllocation.load();
}

AllocationLimit::AllocationLimit(size_t bytes) {
  allocationLimit = bytes;
}

AllocationLimit::~AllocationLimit() {
  allocationLimit = SIZE_MAX;
}

}  // namespace vudezo::testing
