// The clocks of the recording and replaying managers: the wall clock that
// tells when an exchange began, the monotonic clock that tells how long it
// took, and the wait that paces a replay. The process has one; the system's
// unless another is installed, so that a test can run a session under a
// clock of its own and never wait on real time.
#ifndef VelOmyExchangeClock_h
#define VelOmyExchangeClock_h

#include <cstdint>

#include "BrannockRecordingExport.h"
#include "VelOmyRecordingReport.h"

class BRANNOCK_RECORDING_API VelOmyExchangeClock {
 public:
  VelOmyExchangeClock() = default;
  virtual ~VelOmyExchangeClock();
  VelOmyExchangeClock(const VelOmyExchangeClock&) = delete;
  VelOmyExchangeClock& operator=(const VelOmyExchangeClock&) = delete;

  // Microseconds since the Unix epoch.
  virtual int64_t WallMicroseconds();
  // Microseconds from a fixed point in the past; never goes back.
  virtual int64_t MonotonicMicroseconds();
  // Returns after `microseconds` (at once for 0 or less).
  virtual void Wait(int64_t microseconds);

  // The clock in use: the installed one, else the system's.
  static VelOmyExchangeClock& Current();
  // Makes `clock` the one in use (null: the system's again) and answers the
  // one it replaces (null for the system's). The caller keeps `clock` alive
  // while it is installed.
  static VelOmyExchangeClock* Install(VelOmyExchangeClock* clock);
};

#endif
