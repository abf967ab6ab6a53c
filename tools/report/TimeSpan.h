// The first and last moment a session tells of, from the times it carries:
// the names of its log-info streams ("2024-03-05__14h07__09sec_audit.log")
// the "Time" pairs of its audit log ("03.14.2024-02:05:09 PM") and the
// timing its recording keeps of each exchange. Texts
// that are not such times are left out, never guessed at.
#ifndef TimeSpan_h
#define TimeSpan_h

#include <cstdint>
#include <string>

class TimeSpan {
 public:
  // False when `name` is not a log-info stream name.
  bool AddLogInfoName(const std::string& name);
  // False when `text` is not an audit time.
  bool AddAuditTime(const std::string& text);
  // A moment in microseconds since the Unix epoch (UTC), as the timing of
  // recorded exchanges keeps it; false outside the years 1970-9999.
  bool AddMicroseconds(int64_t microseconds);

  // Takes in the times of `other`.
  void Add(const TimeSpan& other);

  bool Empty() const { return _first.empty(); }
  // "2024-03-05 14:07:09".
  const std::string& First() const { return _first; }
  const std::string& Last() const { return _last; }
  // "13 min 2 s", "2 h 5 min", "0 s".
  std::string Length() const;

 private:
  bool _Add(int year, int month, int day, int hour, int minute, int second);

  std::string _first, _last;
};

#endif
