// The comm tests replace the global allocation functions of their program
// with ones that count the bytes held, so that a test can see how much
// memory a record costs at its peak, and can make large allocations fail to
// see what running out of memory does.
#ifndef CountingAllocator_h
#define CountingAllocator_h

#include <cstddef>

namespace commtest {

// Starts a measure: the peak is brought down to what is held now.
void ResetPeak();
// The most bytes held at once since ResetPeak, above what was held then.
size_t PeakAboveStart();
// From now on, every allocation of at least `bytes` throws std::bad_alloc
// (0: none does).
void FailAllocationsFrom(size_t bytes);

}  // namespace commtest

#endif
