// What a report gathers of a session, exchange by exchange.
#include "SessionScan.h"

#include <algorithm>

#include "ExchangeChart.h"

// Folds exchanges one by one into class counts, maxima and chart bars. The bar width is fixed here
// from the announced count, so Add must see the exchanges in order: _seen is both the count so far
// and the next position from 0. Damage keeps its own tally, apart from the bars.
SessionScan::SessionScan(size_t exchanges) : _per(ExchangeChart::ExchangesPerBar(exchanges)) {}

void SessionScan::Damage(const std::string& name, const std::string& reason, size_t exchange) {
  // Counted ahead of the cap, so the total goes on past the 1000 listed.
  ++_damagedCount;
  if (_damaged.size() < kMaxDamageListed) _damaged.push_back({name, reason, exchange});
}

uint32_t SessionScan::Add(const std::string& processorClass, const ExchangeFacts& facts) {
  auto found = _classIds.find(processorClass);
  if (found == _classIds.end()) {
    found = _classIds.emplace(processorClass, uint32_t(_classes.size())).first;
    _classes.push_back({processorClass, 0});
  }
  const uint32_t id = found->second;
  ++_classes[id].exchanges;
  // More exchanges than the list told (a file that grew meanwhile) widen the last bar.
  if (_bars.empty() || (_seen % _per == 0 && _bars.size() < size_t(ExchangeChart::kPlotWidth))) {
    // With _per at 3, positions 0, 3 and 6 open bars.
    _bars.emplace_back();
    _bars.back().first = _seen;
  }
  ChartBar& bar = _bars.back();
  bar.last = _seen;
  bar.query = std::max(bar.query, facts.queryBytes);
  bar.answer = std::max(bar.answer, facts.answerBytes);
  bar.damaged = bar.damaged || facts.damaged;
  ++bar.classes[id];
  _largestQuery = std::max(_largestQuery, facts.queryBytes);
  _largestAnswer = std::max(_largestAnswer, facts.answerBytes);
  ++_seen;
  return id;
}
