// The chart of exchanges.
#include "ExchangeChart.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "HtmlText.h"

namespace {

// With kHalf the drawing reaches from y 34 to y 270 (152 - 118 and 152 + 118). That leaves 30 of
// the 300 units of kHeight below it for the damage marks, so the three numbers must change
// together.
constexpr int kAxis = 152;      // y of the axis between queries and answers
constexpr int kHalf = 118;      // pixels for the largest size on either side
constexpr int kMaxBar = 40;     // the widest bar, for short sessions

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// The height of a bar for `bytes` when `largest` fills the half: at least
// one pixel for anything that is not empty.
double Height(uint64_t bytes, uint64_t largest) {
  // An empty half has a largest size of 0, so this test also keeps the division below from
  // dividing by zero. With a largest size of 1000, 500 bytes give 59 pixels; 1 byte of 1000000
  // would be a tiny fraction and is raised to 1.
  if (bytes == 0 || largest == 0) return 0;
  return std::max(1.0, double(kHalf) * double(bytes) / double(largest));
}

}  // namespace

const char* ExchangeChart::Colour(uint32_t classId) {
  static const char* palette[] = {"#3b6fb6", "#e08a1e", "#2a9d6f", "#b5579b",
                                  "#4fb0d8", "#8a7a2e", "#7d5fb2", "#6b7a8f"};
  // Ids beyond the palette wrap round, so class 9 shares its colour with class 1. The page's chips
  // take the id modulo kColours, so the palette must keep exactly that many entries or chips and
  // bars drift apart.
  return palette[classId % (sizeof palette / sizeof palette[0])];
}

size_t ExchangeChart::ExchangesPerBar(size_t exchanges) {
  // Rounds up, so the bars never outnumber the pixels of the plot: 1112 exchanges still get one
  // bar each, 1113 give 2 to a bar and so 557 bars.
  return exchanges <= size_t(kPlotWidth) ? 1 : (exchanges + kPlotWidth - 1) / kPlotWidth;
}

std::string ExchangeChart::Svg(const SessionScan& scan) {
  const size_t n = scan.Exchanges();
  const size_t per = scan.ExchangesPerBar();
  const size_t bars = scan.Bars().size();
  // Few bars stop at kMaxBar instead of filling the plot: 10 bars get 40 pixels each, not 111.2.
  // At 1112 bars the step is one pixel. No bars at all would divide by zero, hence the first case.
  const double step = bars == 0 ? 0 : std::min(double(kMaxBar), double(kPlotWidth) / double(bars));
  const double width = step > 3 ? step - 1 : step;  // a gap between bars while they are wide enough

  // Each half is scaled by its own largest size, so a query bar and an answer bar of equal height
  // usually stand for different byte counts.
  const uint64_t largestQuery = scan.LargestQuery(), largestAnswer = scan.LargestAnswer();

  std::string svg = "<svg class=\"chart\" role=\"img\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                    std::to_string(kHeight) + "\">";
  svg += "<title>Query and answer sizes of " + std::to_string(n) + " exchanges in order";
  if (per > 1) svg += ", " + std::to_string(per) + " exchanges a bar";
  svg += "</title>";
  // Frame, axis and scale.
  const std::string left = std::to_string(kPlotLeft), right = std::to_string(kPlotLeft + kPlotWidth);
  svg += "<g class=\"grid\">";
  // Lines at y 34, 93, 211 and 270: the full and the half size on each side of the axis.
  for (int y : {kAxis - kHalf, kAxis - kHalf / 2, kAxis + kHalf / 2, kAxis + kHalf})
    svg += "<line x1=\"" + left + "\" x2=\"" + right + "\" y1=\"" + std::to_string(y) + "\" y2=\"" +
           std::to_string(y) + "\"/>";
  svg += "</g><line class=\"axis\" x1=\"" + left + "\" x2=\"" + right + "\" y1=\"" + std::to_string(kAxis) +
         "\" y2=\"" + std::to_string(kAxis) + "\"/>";
  svg += "<g class=\"scale\">";
  svg += "<text x=\"" + std::to_string(kPlotLeft - 6) + "\" y=\"" + std::to_string(kAxis - kHalf + 4) + "\">" +
         HtmlEscape(ByteCount(largestQuery)) + "</text>";
  svg += "<text x=\"" + std::to_string(kPlotLeft - 6) + "\" y=\"" + std::to_string(kAxis - 18) +
         "\">query</text>";
  svg += "<text x=\"" + std::to_string(kPlotLeft - 6) + "\" y=\"" + std::to_string(kAxis + 26) +
         "\">answer</text>";
  svg += "<text x=\"" + std::to_string(kPlotLeft - 6) + "\" y=\"" + std::to_string(kAxis + kHalf + 4) + "\">" +
         HtmlEscape(ByteCount(largestAnswer)) + "</text>";
  svg += "</g><g class=\"bars\">";

  for (size_t bar = 0; bar < bars; ++bar) {
    const ChartBar& b = scan.Bars()[bar];
    const size_t first = b.first, last = b.last;
    const uint64_t query = b.query, answer = b.answer;
    const bool damaged = b.damaged;
    // A copy, because the lookup by operator[] below does not work on a const map. The map must
    // hold at least one class, since the first key is read without a test.
    std::map<uint32_t, size_t> votes = b.classes;
    uint32_t classId = votes.begin()->first;
    // The class with the most exchanges wins. Keys come in ascending order and the comparison is
    // strict, so a tie stays with the lowest id: counts of 2 for class 0 and 2 for class 3 keep
    // class 0.
    for (const auto& [id, count] : votes)
      if (count > votes[classId]) classId = id;

    const double x = kPlotLeft + double(bar) * step;
    const double up = Height(query, largestQuery), down = Height(answer, largestAnswer);
    std::string tip;
    // The tip goes into the title element as it stands, so text from the recording has to be
    // escaped here, as the class name is.
    if (per == 1) {
      tip = "#" + std::to_string(first + 1) + " " + HtmlText(scan.Classes()[classId].name) + ": query " +
            ByteCount(query) + ", answer " + ByteCount(answer);
    } else {
      tip = "#" + std::to_string(first + 1) + "\u2013" + std::to_string(last + 1) + " (" +
            std::to_string(last - first + 1) + " exchanges, mostly " + HtmlText(scan.Classes()[classId].name) +
            "): largest query " + ByteCount(query) + ", largest answer " + ByteCount(answer);
    }
    if (damaged) tip += per == 1 ? ", damaged" : ", damage among them";
    // b.first counts from 0 and the ids of the table rows from 1, so the bar starting at exchange
    // 0 links to "#x1". A bar of several exchanges leads to the first of them.
    svg += "<a href=\"#x" + std::to_string(first + 1) + "\"><g fill=\"" + Colour(classId) + "\"><title>" + tip +
           "</title>";
    // A transparent column makes the whole height a target for the tooltip.
    svg += "<rect class=\"hit\" x=\"" + Number(x) + "\" y=\"" + std::to_string(kAxis - kHalf) + "\" width=\"" +
           Number(std::max(width, 1.0)) + "\" height=\"" + std::to_string(2 * kHalf) + "\"/>";
    // A bar of several exchanges is split by their processor classes, the
    // largest share next to the axis.
    std::vector<std::pair<size_t, uint32_t>> shares;
    for (const auto& [id, count] : votes) shares.emplace_back(count, id);
    // Stability keeps equal counts in ascending id order, the same tie rule as the vote above, so
    // the first share is the class whose colour the group carries.
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const size_t total = last - first + 1;
    double upDone = 0, downDone = 0;
    for (const auto& [count, id] : shares) {
      // The leading class inherits the fill of the enclosing group; only the other classes need an
      // attribute of their own.
      const std::string fill = id == classId ? "" : std::string(" fill=\"") + Colour(id) + "\"";
      const double part = double(count) / double(total);
      // A query bar of 100 pixels whose run of 4 has 3 exchanges of one class becomes a piece of
      // 75 pixels at the axis and one of 25 beyond it. upDone and downDone hold what is already
      // stacked on each side.
      const double u = up * part, d = down * part;
      // SVG measures y downwards and places a rectangle by its top edge, so a query piece starts
      // its own height above what is already stacked, while an answer piece starts right where the
      // last one ended.
      if (u > 0)
        svg += "<rect" + fill + " x=\"" + Number(x) + "\" y=\"" + Number(kAxis - upDone - u) + "\" width=\"" +
               Number(width) + "\" height=\"" + Number(u) + "\"/>";
      if (d > 0)
        svg += "<rect class=\"answer\"" + fill + " x=\"" + Number(x) + "\" y=\"" + Number(kAxis + downDone) +
               "\" width=\"" + Number(width) + "\" height=\"" + Number(d) + "\"/>";
      upDone += u;
      downDone += d;
    }
    // The mark spans y 278 to 286, clear of the longest answer bar, and is at least 2 pixels wide
    // so that it stays visible among very thin bars.
    if (damaged)
      svg += "<rect class=\"damage\" x=\"" + Number(x) + "\" y=\"" + std::to_string(kAxis + kHalf + 8) +
             "\" width=\"" + Number(std::max(width, 2.0)) + "\" height=\"8\"/>";
    svg += "</g></a>";
  }
  svg += "</g>";
  if (n == 0)
    svg += "<text class=\"empty\" x=\"" + std::to_string(kPlotLeft + kPlotWidth / 2) + "\" y=\"" +
           std::to_string(kAxis - 8) + "\">no exchanges</text>";
  return svg + "</svg>";
}
