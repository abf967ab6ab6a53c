// The chart of a session's exchanges in order, as inline SVG: each query's
// size as a bar above the axis, its answer's below, coloured by processor
// class, damaged exchanges marked under the axis. Each bar links to its
// row of the table and tells its numbers in a tooltip. When there are more
// exchanges than columns of pixels, each bar stands for a run of
// consecutive exchanges (their largest sizes, split in colour by the share
// of each processor class), so the chart stays the same size for any session.
#ifndef ExchangeChart_h
#define ExchangeChart_h

#include <string>
#include <vector>

#include "SessionScan.h"

class ExchangeChart {
 public:
  static constexpr uint32_t kColours = 8;
  static constexpr int kWidth = 1200, kHeight = 300, kPlotLeft = 72, kPlotWidth = 1112;

  // The colour of the processor class at `classId`.
  static const char* Colour(uint32_t classId);
  // The <svg> element.
  static std::string Svg(const SessionScan& scan);
  // How many exchanges each bar stands for.
  static size_t ExchangesPerBar(size_t exchanges);
};

#endif
