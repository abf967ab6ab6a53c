// What the head of a report, its chart and its list of damage know of a
// session, gathered as the exchanges are read one by one (each record once)
// in memory that does not grow with their number: the processor classes,
// the first damaged streams, the bytes, the time span, and the chart's
// bars, each summing a run of consecutive exchanges (the number of
// exchanges, counted from the list of streams before any record is read,
// sets how many a bar stands for).
#ifndef SessionScan_h
#define SessionScan_h

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "TimeSpan.h"

// What is known of one exchange once its records are read.
struct ExchangeFacts {
  uint64_t queryBytes = 0, answerBytes = 0;
  bool hasQuery = false, hasAnswer = false;
  bool damaged = false;  // a side that is not a sound record
  bool crunched = false, scrambled = false;
};

struct ProcessorClass {
  std::string name;
  uint64_t exchanges = 0;
};

struct DamagedStream {
  std::string name;
  std::string reason;
  size_t exchange = 0;  // its exchange's position, from 1
};

// One bar of the chart: the exchanges first..last (positions from 0).
struct ChartBar {
  size_t first = 0, last = 0;
  uint64_t query = 0, answer = 0;  // the largest of the run
  bool damaged = false;
  std::map<uint32_t, size_t> classes;  // class id -> exchanges of the run
};

class SessionScan {
 public:
  // For a session of `exchanges` exchanges.
  explicit SessionScan(size_t exchanges);

  // Takes in the next exchange; answers the id of its class (its position
  // in Classes()).
  uint32_t Add(const std::string& processorClass, const ExchangeFacts& facts);
  // A stream of the exchange at `exchange` (from 1) that is not sound.
  void Damage(const std::string& name, const std::string& reason, size_t exchange);
  void AddBytes(uint64_t bytes) { _bytes += bytes; }

  // The exchanges taken in so far.
  size_t Exchanges() const { return _seen; }
  // In the order of their first exchange.
  const std::vector<ProcessorClass>& Classes() const { return _classes; }
  // The first kMaxDamageListed damaged streams; DamagedCount() tells all.
  const std::vector<DamagedStream>& Damaged() const { return _damaged; }
  uint64_t DamagedCount() const { return _damagedCount; }
  uint64_t Bytes() const { return _bytes; }
  TimeSpan& Times() { return _times; }
  const std::vector<ChartBar>& Bars() const { return _bars; }
  size_t ExchangesPerBar() const { return _per; }
  uint64_t LargestQuery() const { return _largestQuery; }
  uint64_t LargestAnswer() const { return _largestAnswer; }

  static constexpr size_t kMaxDamageListed = 1000;

 private:
  size_t _per;
  size_t _seen = 0;
  std::vector<ChartBar> _bars;
  std::vector<ProcessorClass> _classes;
  std::unordered_map<std::string, uint32_t> _classIds;
  std::vector<DamagedStream> _damaged;
  uint64_t _damagedCount = 0;
  uint64_t _bytes = 0;
  uint64_t _largestQuery = 0, _largestAnswer = 0;
  TimeSpan _times;
};

#endif
