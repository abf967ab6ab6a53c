// Reads an audit log (one record a line: "name=value" pairs joined by ";",
// as the audit log manager writes them) and gathers the duration of each
// operation it tells. A line gives a duration when it has a pair
// "Duration" (milliseconds) or "DurationMicroseconds" (the recording
// manager's line for each exchange); otherwise a line with a
// "PLMCommandBegin" pair and the next line of the same operation with
// "PLMCommandEnd" give one, from their "Time_t" stamps (seconds with
// microseconds).
#ifndef AuditLog_h
#define AuditLog_h

#include <map>
#include <string>
#include <utility>
#include <vector>

class AuditLog {
 public:
  struct Summary {
    size_t count = 0;
    double median = 0, p95 = 0, max = 0;  // milliseconds, nearest rank
  };

  // Splits one line into its pairs (a value may hold "=", never ";").
  static std::vector<std::pair<std::string, std::string>> Pairs(const std::string& line);

  // Feeds one line (without its line feed).
  void Feed(const std::string& line);
  // Reads a whole file; false with `reason` when it cannot be read.
  bool ReadFile(const std::string& path, std::string* reason);

  // Per operation, in name order.
  std::map<std::string, Summary> Summaries() const;
  size_t Lines() const { return _lines; }
  size_t LinesWithoutDuration() const { return _without; }

 private:
  std::map<std::string, std::vector<double>> _durations;
  std::map<std::string, double> _begun;  // operation -> Time_t of its open begin line
  size_t _lines = 0;
  size_t _without = 0;
};

#endif
