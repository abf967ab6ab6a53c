// Replacement allocation functions that count the bytes held.
#include "CountingAllocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Counts usable block sizes, which can be larger than the sizes asked for.
std::atomic<size_t> gHeld{0};
std::atomic<size_t> gPeak{0};
std::atomic<size_t> gStart{0};
// Zero means that no allocation is made to fail.
std::atomic<size_t> gFailFrom{0};

void* Allocate(size_t size, bool nothrow) {
  const size_t failFrom = gFailFrom.load(std::memory_order_relaxed);
  // malloc may return null for size 0, which would look like a failure, so at least one byte is
  // asked for.
  void* p = (failFrom && size >= failFrom) ? nullptr : std::malloc(size ? size : 1);
  if (!p) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // fetch_add returns the old total, so the block's size is added again to get the new one.
  const size_t held = gHeld.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
                      malloc_usable_size(p);
  size_t peak = gPeak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once another thread has recorded a peak at
  // least as high.
  while (held > peak && !gPeak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
  return p;
}

void Free(void* p) {
  if (!p) return;
  // The size must be read before the block is freed.
  gHeld.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

namespace commtest {

void ResetPeak() {
  gStart = gHeld.load();
  gPeak = gStart.load();
}

size_t PeakAboveStart() {
  const size_t peak = gPeak.load(), start = gStart.load();
  // The sizes are unsigned, so a plain difference could wrap around.
  return peak > start ? peak - start : 0;
}

void FailAllocationsFrom(size_t bytes) { gFailFrom = bytes; }

}  // namespace commtest

void* operator new(size_t size) { return Allocate(size, false); }
void* operator new[](size_t size) { return Allocate(size, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
