// Durations per operation from an audit log.
#include "AuditLog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

// A number made of the whole text, or false.
bool Number(const std::string& text, double* value) {
  // strtod turns empty text into 0 with nothing left over, so empty text has to be refused before
  // it is called.
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Leftover text such as "12ms" is refused, and so are "inf" and "nan", which strtod accepts.
  // `*value` is written only on success, so a caller keeps its earlier number after a false.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// `sorted` must be ascending and not empty. With 10 values, fraction 0.5 gives rank 5 and so
// sorted[4], and 0.95 gives ceil(9.5) = 10 and so sorted[9]. The answer is a measured value, not
// one interpolated between two.
double NearestRank(const std::vector<double>& sorted, double fraction) {
  size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
  if (rank < 1) rank = 1;
  return sorted[rank - 1];
}

}  // namespace

std::vector<std::pair<std::string, std::string>> AuditLog::Pairs(const std::string& line) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start < line.size()) {
    const size_t equals = line.find('=', start);
    if (equals == std::string::npos) break;
    // The search for ";" starts behind the "=", and the value runs up to it. "a=b=c;d=e" gives
    // ("a", "b=c") and ("d", "e").
    const size_t semicolon = line.find(';', equals + 1);
    const size_t end = semicolon == std::string::npos ? line.size() : semicolon;
    pairs.emplace_back(line.substr(start, equals - start), line.substr(equals + 1, end - equals - 1));
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
  return pairs;
}

void AuditLog::Feed(const std::string& line) {
  ++_lines;
  std::string operation;
  double duration = 0, stamp = 0;
  bool hasDuration = false, hasStamp = false, begin = false, end = false;
  for (const auto& [name, value] : Pairs(line)) {
    if (name == "Operation") operation = value;
    else if (name == "Duration") hasDuration = Number(value, &duration) && duration >= 0;
    else if (name == "DurationMicroseconds" && !hasDuration) {
      // The value is kept in milliseconds, as in `_durations`: 2500 microseconds become 2.5.
      hasDuration = Number(value, &duration) && duration >= 0;
      duration /= 1000.0;
    }
    else if (name == "Time_t") hasStamp = Number(value, &stamp);
    else if (name == "PLMCommandBegin") begin = true;
    else if (name == "PLMCommandEnd") end = true;
  }
  // Without an operation there is no key to file the line under, so it counts as a line without
  // duration even when it has a number.
  if (operation.empty()) {
    ++_without;
    return;
  }
  if (hasDuration) {
    _durations[operation].push_back(duration);
    return;
  }
  // A begin line only opens the operation and does not add to `_without`. A second begin before
  // the end replaces the stamp, so the end is measured from the latest one.
  if (begin && hasStamp) {
    _begun[operation] = stamp;
    return;
  }
  auto open = _begun.find(operation);
  // The end needs an open begin of the same operation that is not later than itself. Stamps 10.0
  // and 10.25 give 250 ms. Erasing the entry keeps a second end line from using the same begin
  // again.
  if (end && hasStamp && open != _begun.end() && stamp >= open->second) {
    _durations[operation].push_back((stamp - open->second) * 1000.0);
    _begun.erase(open);
    return;
  }
  ++_without;
}

bool AuditLog::ReadFile(const std::string& path, std::string* reason) {
  std::ifstream in(path == "-" ? "/dev/stdin" : path, std::ios::binary);
  if (!in) {
    if (reason) *reason = "cannot be read";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Without this a file with CR LF line ends would leave "\r" in the last value, and Number
    // would refuse it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) Feed(line);
  }
  // getline stops in the same way at the end of the file and at an error; only bad() tells the two
  // apart. Lines fed before the error stay counted.
  if (in.bad()) {
    if (reason) *reason = "a read failed";
    return false;
  }
  return true;
}

std::map<std::string, AuditLog::Summary> AuditLog::Summaries() const {
  std::map<std::string, Summary> out;
  for (const auto& [operation, values] : _durations) {
    // A copy is sorted, so the method stays const. No list here is empty, because Feed makes an
    // entry only together with its first value; NearestRank and back() rely on that.
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    Summary s;
    s.count = sorted.size();
    s.median = NearestRank(sorted, 0.5);
    s.p95 = NearestRank(sorted, 0.95);
    s.max = sorted.back();
    out[operation] = s;
  }
  return out;
}
