// The chart of durations per operation.
#include "DurationChart.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "HtmlText.h"

namespace {

// Bars start at x 300 and reach 940 at most; the figures start at 950, which leaves them 250
// units.
constexpr int kWidth = 1200, kLabel = 300, kBarWidth = 640, kRow = 24;

std::string Ms(double v) {
  char text[32];
  // Decimals shrink as values grow: 3.14159 gives 3.14, 42.5 stays 42.5 and 1234.6 gives 1235.
  std::snprintf(text, sizeof text, v < 10 ? "%.2f" : v < 1000 ? "%.1f" : "%.0f", v);
  return text;
}

std::string Px(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// At most `limit` code points of valid UTF-8 text, with an ellipsis when cut.
std::string Shortened(const std::string& text, size_t limit) {
  size_t points = 0, i = 0;
  while (i < text.size() && points < limit) {
    // One step takes a lead byte and the loop after it the continuation bytes, so a cut never
    // splits a character.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++points;
  }
  // A text of exactly `limit` code points has no bytes left over and gets no ellipsis.
  return i < text.size() ? text.substr(0, i) + "\u2026" : text;
}

}  // namespace

std::string DurationChart::Svg(const std::map<std::string, AuditLog::Summary>& summaries) {
  std::vector<std::pair<std::string, AuditLog::Summary>> rows(summaries.begin(), summaries.end());
  // Operations with equal maxima keep the map's name order, because the sort is stable.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.max > b.second.max; });
  // Cutting after the sort keeps the operations with the largest maxima.
  if (rows.size() > kMaxRows) rows.resize(kMaxRows);
  double largest = 0;
  for (const auto& row : rows) largest = std::max(largest, row.second.max);
  // The extra 30 units hold the top margin of 8 and the note: three rows give a height of 102,
  // with the note's baseline at 94.
  const int height = int(rows.size()) * kRow + 30;
  std::string svg = "<svg class=\"chart durations\" role=\"img\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                    std::to_string(height) + "\"><title>Durations per "
                    "operation: median, 95th percentile and maximum</title>";
  // With a largest value of 200, a value of 50 gets 160 of the 640 units. Tiny values still get a
  // width of 1, and a largest of 0 is never divided by.
  auto Scale = [largest](double v) { return largest > 0 ? std::max(1.0, kBarWidth * v / largest) : 1.0; };
  int y = 8;
  for (const auto& [name, s] : rows) {
    // Shortening comes before HTML escaping, so that an entity is neither cut in half nor counted
    // as several characters. The tooltip keeps the full name.
    const std::string label = HtmlText(Shortened(name, 44));
    svg += "<g><title>" + HtmlText(name) + ": " + std::to_string(s.count) + " times, median " + Ms(s.median) +
           " ms, 95% " + Ms(s.p95) + " ms, max " + Ms(s.max) + " ms</title>";
    svg += "<text class=\"label\" x=\"" + std::to_string(kLabel - 8) + "\" y=\"" + std::to_string(y + 15) + "\">" +
           label + "</text>";
    // The three bars share one origin and SVG paints later shapes on top, so the longest is drawn
    // first and the median last; the reverse order would hide the shorter ones.
    const char* kinds[] = {"max", "p95", "median"};
    const double values[] = {s.max, s.p95, s.median};
    for (int k = 0; k < 3; ++k)
      svg += "<rect class=\"" + std::string(kinds[k]) + "\" x=\"" + std::to_string(kLabel) + "\" y=\"" +
             std::to_string(y + 2) + "\" width=\"" + Px(Scale(values[k])) + "\" height=\"" +
             std::to_string(kRow - 6) + "\"/>";
    svg += "<text class=\"value\" x=\"" + std::to_string(kLabel + kBarWidth + 10) + "\" y=\"" +
           std::to_string(y + 15) + "\">" + std::to_string(s.count) + "\u00d7  median " + Ms(s.median) +
           "  p95 " + Ms(s.p95) + "  max " + Ms(s.max) + " ms</text></g>";
    y += kRow;
  }
  svg += "<text class=\"note\" x=\"" + std::to_string(kLabel) + "\" y=\"" + std::to_string(y + 14) +
         "\">dark: median, middle: 95th percentile, light: maximum</text>";
  return svg + "</svg>";
}
