// The chart of a session's exchanges in time.
#include "TimelineChart.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ExchangeChart.h"
#include "ExchangeTiming.h"
#include "HtmlText.h"

namespace {

// Draws timed exchanges as busy columns in lanes, in two passes. Span must first see every
// exchange, since it sets the _first and _last that Add scales by; an axis widened later would
// leave columns already marked in the wrong place. Add then marks columns in _busy and _classOf,
// and Svg joins neighbouring columns of one class into rectangles. Class ids come from the
// SessionScan that Svg is given, so both must number classes alike.
constexpr int kLaneHeight = 18;
constexpr int kTop = 8;

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// "1.250 s", "12.500 ms".
std::string SpanText(int64_t microseconds) {
  char text[48];
  // 999999 prints as "999.999 ms" and 1000000 as "1.000 s".
  if (microseconds >= 1000000)
    std::snprintf(text, sizeof text, "%.3f s", double(microseconds) / 1e6);
  else
    std::snprintf(text, sizeof text, "%.3f ms", double(microseconds) / 1e3);
  return text;
}

}  // namespace

void TimelineChart::Span(const Exchange& e) {
  if (!e.startMicroseconds || !e.durationMicroseconds) return;
  const int64_t end = *e.startMicroseconds + *e.durationMicroseconds;
  // While _timed is 0 the ends hold no real time, so the first exchange sets them outright; the
  // count goes up only afterwards.
  _first = _timed ? std::min(_first, *e.startMicroseconds) : *e.startMicroseconds;
  _last = _timed ? std::max(_last, end) : end;
  ++_timed;
}

void TimelineChart::Add(const Exchange& e, uint32_t id) {
  if (!e.startMicroseconds || !e.durationMicroseconds || !_timed) return;
  const int width = ExchangeChart::kPlotWidth;
  // The grids are made at the first drawn exchange, so empty grids tell Svg that nothing was
  // drawn.
  if (_busy.empty()) {
    _busy.assign(kMaxLanes + 1, std::vector<uint32_t>(size_t(width), 0));
    _classOf.assign(kMaxLanes + 1, std::vector<uint32_t>(size_t(width), 0));
  }
  // At least 1, so that a lone exchange of zero duration does not divide by zero.
  const double span = double(std::max<int64_t>(_last - _first, 1));
  // Ids 0 to 11 have their own lanes; 12 and above share lane 12.
  const size_t lane = std::min<size_t>(id, kMaxLanes);
  const double from = double(*e.startMicroseconds - _first) / span * width;
  const double to = double(*e.startMicroseconds + *e.durationMicroseconds - _first) / span * width;
  const size_t a = size_t(std::clamp(from, 0.0, double(width - 1)));
  // The exchange that ends at _last scales to exactly width, one past the last column, so it is
  // pulled back to width - 1. As b is included in the loop, an exchange shorter than a column
  // still marks one.
  const size_t b = size_t(std::clamp(to, 0.0, double(width - 1)));
  for (size_t x = a; x <= b; ++x) {
    ++_busy[lane][x];
    // Where exchanges share a column, the one added last gives the colour.
    _classOf[lane][x] = id;
  }
}

std::string TimelineChart::Svg(const SessionScan& scan) const {
  const int64_t first = _first, last = _last;
  const bool any = _timed > 0;
  const size_t classes = scan.Classes().size();
  // No classes still give 1 lane, 12 give 12, and 13 or 40 give 13, the last being for the others.
  const size_t lanes = std::max<size_t>(1, std::min(classes, kMaxLanes + (classes > kMaxLanes ? 1 : 0)));
  const int width = ExchangeChart::kPlotWidth, left = ExchangeChart::kPlotLeft;
  const int height = kTop + int(lanes) * kLaneHeight + 28;
  // Stands in for any lane's row when the grids are empty, so the loops below need no special
  // case.
  static const std::vector<uint32_t> kIdle(size_t(ExchangeChart::kPlotWidth), 0);
  auto busy = [&](size_t lane) -> const std::vector<uint32_t>& { return _busy.empty() ? kIdle : _busy[lane]; };
  auto classOf = [&](size_t lane) -> const std::vector<uint32_t>& { return _classOf.empty() ? kIdle : _classOf[lane]; };

  std::string svg = "<svg class=\"chart timeline\" role=\"img\" viewBox=\"0 0 " +
                    std::to_string(ExchangeChart::kWidth) + " " + std::to_string(height) + "\">";
  svg += "<title>When each of " + std::to_string(_timed) +
         " exchanges ran and how long it took, one lane per processor class</title>";
  svg += "<g class=\"scale\">";
  for (size_t lane = 0; lane < lanes && classes; ++lane) {
    const std::string name = lane < kMaxLanes ? scan.Classes()[lane].name : std::string("others");
    svg += "<text x=\"" + std::to_string(left - 6) + "\" y=\"" + std::to_string(kTop + int(lane) * kLaneHeight + 13) +
           "\">" + HtmlText(name.size() > 9 ? name.substr(0, 8) + "\u2026" : name) + "</text>";
  }
  // Two lanes put the axis at 8 + 36 + 4 = 48 and its labels at 66, within the height of 72.
  const int axis = kTop + int(lanes) * kLaneHeight + 4;
  svg += "</g><line class=\"axis\" x1=\"" + std::to_string(left) + "\" x2=\"" + std::to_string(left + width) +
         "\" y1=\"" + std::to_string(axis) + "\" y2=\"" + std::to_string(axis) + "\"/>";
  if (any) {
    svg += "<g class=\"scale\"><text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(axis + 18) +
           "\" style=\"text-anchor:start\">" + HtmlEscape(StartText(first)) + "</text><text x=\"" +
           std::to_string(left + width) + "\" y=\"" + std::to_string(axis + 18) + "\">+" +
           HtmlEscape(SpanText(last - first)) + "</text></g>";
  }
  svg += "<g class=\"bars\">";
  for (size_t lane = 0; lane < lanes; ++lane) {
    const int y = kTop + int(lane) * kLaneHeight + 2;
    for (size_t x = 0; x < size_t(width);) {
      if (!busy(lane)[x]) {
        ++x;
        continue;
      }
      const uint32_t id = classOf(lane)[x];
      // Columns 10 to 14 of one class become one rectangle of width 5. A change of class ends the
      // run, which matters in the shared lane, where colours differ.
      size_t end = x + 1;
      while (end < size_t(width) && busy(lane)[end] && classOf(lane)[end] == id) ++end;
      svg += "<rect fill=\"" + std::string(ExchangeChart::Colour(id)) + "\" x=\"" + Number(left + double(x)) +
             "\" y=\"" + std::to_string(y) + "\" width=\"" + Number(double(end - x)) + "\" height=\"" +
             std::to_string(kLaneHeight - 4) + "\"/>";
      x = end;
    }
  }
  svg += "</g>";
  if (!any)
    svg += "<text class=\"empty\" x=\"" + std::to_string(left + width / 2) + "\" y=\"" + std::to_string(axis - 4) +
           "\">no exchange carries its timing</text>";
  return svg + "</svg>";
}
