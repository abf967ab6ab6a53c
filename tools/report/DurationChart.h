// Where the time of a session went, from its audit log, as inline SVG: one
// row per operation with its maximum, 95th percentile and median duration
// drawn over each other on one scale, the numbers written beside them.
#ifndef DurationChart_h
#define DurationChart_h

#include <map>
#include <string>

#include "AuditLog.h"

class DurationChart {
 public:
  // The operations with the longest maxima first; at most kMaxRows of them.
  static std::string Svg(const std::map<std::string, AuditLog::Summary>& summaries);
  static constexpr size_t kMaxRows = 40;
};

#endif
