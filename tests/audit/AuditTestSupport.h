// Small helpers of the audit tests: lists from initialiser lists, lists as
// vectors, and a local time zone fixed for the length of a test.
#ifndef AuditTestSupport_h
#define AuditTestSupport_h

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "VelListValVelUnicodeString.h"

inline VelListValVelUnicodeString MakeList(const std::vector<std::string>& items) {
  VelListValVelUnicodeString list;
  for (const std::string& item : items) list.Append(VelUnicodeString(item));
  return list;
}

inline std::vector<std::string> ToVector(const VelListValVelUnicodeString& list) {
  std::vector<std::string> items;
  for (int i = 1; i <= list.Size(); ++i) items.push_back(list[i].GetUTF8());
  return items;
}

// Local time is `zone` (a POSIX TZ text) until the end of the scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) _old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (_old)
      setenv("TZ", _old->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> _old;
};

// 14 March 2024, 13:05:09 UTC: 2:05:09 PM one hour ahead of UTC.
constexpr time_t kMarch14Afternoon = 1710421509;
// One hour ahead of UTC, without summer time.
constexpr const char* kOneHourAhead = "UTC-1";

#endif
