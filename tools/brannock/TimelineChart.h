// The session on a time axis, as inline SVG, from the timing the recording
// keeps: one lane per processor class (the first kMaxLanes, the others in
// one lane), each exchange drawn from when it began for as long as it took,
// in its class's colour. The axis runs from the first exchange's start to
// the last one's end; each lane is cut into the columns of pixels of the
// plot, a column drawn as busy when an exchange ran in it, so the chart
// stays the same size for any session.
#ifndef TimelineChart_h
#define TimelineChart_h

#include <string>

#include "ExchangeIndex.h"
#include "SessionScan.h"

class TimelineChart {
 public:
  static constexpr size_t kMaxLanes = 12;

  // How many exchanges of `index` carry their timing.
  static size_t Timed(const ExchangeIndex& index);
  // The <svg> element; exchanges without timing are left out.
  static std::string Svg(const ExchangeIndex& index, const SessionScan& scan);
};

#endif
