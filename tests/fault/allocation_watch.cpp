// Replaces the global allocation functions of the test program to record the largest request
// and to refuse requests above a limit.
// In a file of its own, so that no caller sees the replacements' bodies.
#include "allocation_watch.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};
std::atomic<size_t> g_limit{SIZE_MAX};
}  // namespace

void* operator new(size_t n) {
  if (g_watching.load()) {
    size_t seen = g_largest.load();
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  if (n > g_limit.load()) throw std::bad_alloc();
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
  g_largest = 0;
  g_watching = true;
}

AllocationWatch::~AllocationWatch() {
  g_watching = false;
}

size_t AllocationWatch::Largest() const {
  return g_largest.load();
}

AllocationLimit::AllocationLimit(size_t bytes) {
  g_limit = bytes;
}

AllocationLimit::~AllocationLimit() {
  g_limit = SIZE_MAX;
}

}  // namespace vudezo::testing
