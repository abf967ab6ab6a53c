// Fuzzes the reading of session times by the report: the names of
// log-info streams, the "Time" values of audit logs and the timing of
// exchanges come from files made by others. Any text is taken or refused
// without harm; what is taken is a well-formed moment, the span never runs
// backwards, and its length is always told.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tools/report/TimeSpan.cpp"

namespace {
bool WellFormed(const std::string& stamp) {
  static const std::string shape = "dddd-dd-dd dd:dd:dd";
  if (stamp.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? (stamp[i] < '0' || stamp[i] > '9') : stamp[i] != shape[i]) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  TimeSpan span;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    span.AddLogInfoName(line);
    span.AddAuditTime(line);
    // The first bytes of a line as a moment in microseconds, as the
    // timing of an exchange keeps it.
    int64_t microseconds = 0;
    std::memcpy(&microseconds, line.data(), line.size() < sizeof microseconds ? line.size() : sizeof microseconds);
    span.AddMicroseconds(microseconds);
    start = end + 1;
  }
  if (span.Empty()) return 0;
  if (!WellFormed(span.First()) || !WellFormed(span.Last()) || span.Last() < span.First()) std::abort();
  if (span.Length().empty()) std::abort();
  return 0;
}
