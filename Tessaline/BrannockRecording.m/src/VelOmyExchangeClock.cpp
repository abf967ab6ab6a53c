// The system's clocks, or the one a test installed.
#include "VelOmyExchangeClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// Supplies wall time, monotonic time and waiting through one replaceable clock. Current reads this
// pointer on each call and falls back to a built-in system clock while it is null. The pointer
// carries no ownership.
std::atomic<VelOmyExchangeClock*> installed{nullptr};
}  // namespace

VelOmyExchangeClock::~VelOmyExchangeClock() = default;

int64_t VelOmyExchangeClock::WallMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t VelOmyExchangeClock::MonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void VelOmyExchangeClock::Wait(int64_t microseconds) {
  if (microseconds > 0) std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

VelOmyExchangeClock& VelOmyExchangeClock::Current() {
  static VelOmyExchangeClock system;
  VelOmyExchangeClock* clock = installed.load(std::memory_order_acquire);
  return clock ? *clock : system;
}

// Returns the clock installed before, null for the system's, so that the caller can put it back.
// An installed clock must outlive its use through Current.
VelOmyExchangeClock* VelOmyExchangeClock::Install(VelOmyExchangeClock* clock) {
  return installed.exchange(clock, std::memory_order_acq_rel);
}
