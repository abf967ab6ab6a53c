// Time: a VelTime holds one instant (a default-constructed one holds the
// current time) and formats it with strftime conversions.
#ifndef VelTime_h
#define VelTime_h

#include <cstdint>
#include <ctime>

#include "VelExport.h"
#include "VelUnicodeString.h"

class VEL_RUNTIME_API VelTime {
 public:
  VelTime();  // now
  // The instant `seconds` since the epoch.
  explicit VelTime(time_t seconds) : _seconds(seconds) {}
  // The current instant.
  static VelTime GetCurrentLocalTime() { return VelTime(); }
  // Seconds since the epoch.
  time_t GetSeconds() const { return _seconds; }
  // Formats with strftime conversions. timeZone 0 is local time, 1 UTC.
  VelUnicodeString ConvertToString(const char* format, int timeZone = 0) const;

 private:
  time_t _seconds;
};

// The current time as whole seconds since the epoch and microseconds.
VEL_RUNTIME_API void VelGetCurrentTime(int32_t* seconds, int32_t* microseconds);
// The same with the full 64-bit count of seconds (good past 2038).
VEL_RUNTIME_API void VelGetCurrentTime(int64_t* seconds, int32_t* microseconds);

#endif
