// Times of a session.
#include "TimeSpan.h"

#include <cstdio>
#include <ctime>

namespace {

// Turns three notations of time into one text, "YYYY-MM-DD hh:mm:ss", and keeps the smallest and
// the largest seen. The fields are zero-padded and run from year to second, so comparing strings
// compares moments. The parsers check shape and digits, then hand numbers to _Add, which checks
// ranges and moves the ends; Length turns the two texts back into seconds.
bool Digits(const std::string& text, size_t at, size_t n, int* value) {
  if (at + n > text.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

// Seconds since 1970 of a civil time taken as UTC (only differences are used).
long long Seconds(const std::string& stamp) {
  int y, mo, d, h, mi, s;
  if (std::sscanf(stamp.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return (long long)timegm(&t);
}

}  // namespace

bool TimeSpan::_Add(int year, int month, int day, int hour, int minute, int second) {
  // The time fields need no lower bound, since the callers pass parsed digits or gmtime_r fields.
  // Second 60 is let through as a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  const std::string stamp = text;
  // An empty string means no time yet, so the first stamp becomes both ends.
  if (_first.empty() || stamp < _first) _first = stamp;
  if (_last.empty() || stamp > _last) _last = stamp;
  return true;
}

bool TimeSpan::AddLogInfoName(const std::string& name) {
  // "%Y-%m-%d__%Hh%M__%Ssec_audit.log"; the digits are checked below.
  static const std::string pattern = "....-..-..__..h..__..sec_audit.log";
  // Equal lengths keep the loop and the fixed digit offsets below inside the name.
  if (name.size() != pattern.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (pattern[i] != '.' && name[i] != pattern[i]) return false;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!Digits(name, 0, 4, &y) || !Digits(name, 5, 2, &mo) || !Digits(name, 8, 2, &d) || !Digits(name, 12, 2, &h) ||
      !Digits(name, 15, 2, &mi) || !Digits(name, 19, 2, &s))
    return false;
  return _Add(y, mo, d, h, mi, s);
}

bool TimeSpan::AddAuditTime(const std::string& text) {
  // "%m.%d.%Y-%I:%M:%S %p"
  if (text.size() != 22 || text[2] != '.' || text[5] != '.' || text[10] != '-' || text[13] != ':' ||
      text[16] != ':' || text[19] != ' ')
    return false;
  int mo, d, y, h, mi, s;
  if (!Digits(text, 0, 2, &mo) || !Digits(text, 3, 2, &d) || !Digits(text, 6, 4, &y) || !Digits(text, 11, 2, &h) ||
      !Digits(text, 14, 2, &mi) || !Digits(text, 17, 2, &s))
    return false;
  const std::string half = text.substr(20);
  if (h < 1 || h > 12 || (half != "AM" && half != "PM")) return false;
  // 12 counts as hour 0 of its half: 12 AM gives 0, 12 PM gives 12 and 02 PM gives 14.
  h = h % 12 + (half == "PM" ? 12 : 0);
  return _Add(y, mo, d, h, mi, s);
}

bool TimeSpan::AddMicroseconds(int64_t microseconds) {
  if (microseconds < 0) return false;
  const std::time_t seconds = std::time_t(microseconds / 1000000);
  std::tm t{};
  // A fifth year digit would break the text order that _Add compares by.
  if (!gmtime_r(&seconds, &t) || t.tm_year + 1900 > 9999) return false;
  return _Add(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

void TimeSpan::Add(const TimeSpan& other) {
  // An empty text sorts before any stamp, so without this return an empty span would wipe out
  // _first.
  if (other.Empty()) return;
  if (_first.empty() || other._first < _first) _first = other._first;
  if (_last.empty() || other._last > _last) _last = other._last;
}

std::string TimeSpan::Length() const {
  if (Empty()) return std::string();
  long long n = Seconds(_last) - Seconds(_first);
  // A day past its month's end can turn the order round: 2024-02-31 counts as March 2, after a
  // _last of 2024-03-01.
  if (n < 0) n = 0;
  // 3725 seconds give 1 hour, 2 minutes and 5 seconds, shown as "1 h 2 min": the two largest units
  // are kept.
  const long long days = n / 86400, hours = n % 86400 / 3600, minutes = n % 3600 / 60, seconds = n % 60;
  if (days) return std::to_string(days) + " d " + std::to_string(hours) + " h";
  if (hours) return std::to_string(hours) + " h " + std::to_string(minutes) + " min";
  if (minutes) return std::to_string(minutes) + " min " + std::to_string(seconds) + " s";
  return std::to_string(seconds) + " s";
}
