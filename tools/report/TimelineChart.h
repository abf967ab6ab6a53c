// The session on a time axis, as inline SVG, from the timing the recording
// keeps: one lane per processor class (the first kMaxLanes, the others in
// one lane), each exchange drawn from when it began for as long as it took,
// in its class's colour. The axis runs from the first exchange's start to
// the last one's end (known from the list of streams before the records
// are read); each lane is cut into the columns of pixels of the plot, a
// column drawn as busy when an exchange ran in it, so the chart stays the
// same size for any session, and so does its memory: exchanges are taken
// in one at a time.
#ifndef TimelineChart_h
#define TimelineChart_h

#include <cstdint>
#include <string>
#include <vector>

#include "ExchangeIndex.h"
#include "SessionScan.h"

class TimelineChart {
 public:
  static constexpr size_t kMaxLanes = 12;

  // Widens the axis to the timing of `exchange`, when it has one.
  void Span(const Exchange& exchange);
  // Draws `exchange` (of the class `classId`) when it has its timing.
  void Add(const Exchange& exchange, uint32_t classId);

  // How many exchanges carry their timing (as Span saw them).
  size_t Timed() const { return _timed; }
  // The <svg> element; exchanges without timing are left out.
  std::string Svg(const SessionScan& scan) const;

 private:
  size_t _timed = 0;
  int64_t _first = 0, _last = 0;
  // Per lane (kMaxLanes and one for the others), per column: how many
  // exchanges ran there and the class of the last one.
  std::vector<std::vector<uint32_t>> _busy, _classOf;
};

#endif
