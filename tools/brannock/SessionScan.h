// The first reading of a recording for its report: every record of every
// exchange read through once, keeping only what the head of the page, the
// chart and the list of damage need (a few bytes per exchange, never the
// items), so that a recording of any size is scanned in bounded memory.
#ifndef SessionScan_h
#define SessionScan_h

#include <cstdint>
#include <string>
#include <vector>

#include "ExchangeIndex.h"
#include "Progress.h"
#include "RecordingFile.h"
#include "TimeSpan.h"

// What the chart and the head know of one exchange.
struct ExchangeFacts {
  uint64_t queryBytes = 0, answerBytes = 0;
  uint32_t classId = 0;  // position in SessionScan::Classes()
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

class SessionScan {
 public:
  // Reads every query and answer of `index`.
  void Run(const RecordingFile& file, const ExchangeIndex& index, bool showSecrets);

  const std::vector<ExchangeFacts>& Facts() const { return _facts; }
  // In the order of their first exchange.
  const std::vector<ProcessorClass>& Classes() const { return _classes; }
  // The first kMaxDamageListed damaged streams; DamagedCount() tells all.
  const std::vector<DamagedStream>& Damaged() const { return _damaged; }
  uint64_t DamagedCount() const { return _damagedCount; }
  uint64_t Bytes() const { return _bytes; }
  TimeSpan& Times() { return _times; }

  static constexpr size_t kMaxDamageListed = 1000;

 private:
  void _Damage(const std::string& name, const std::string& reason, size_t exchange);

  std::vector<ExchangeFacts> _facts;
  std::vector<ProcessorClass> _classes;
  std::vector<DamagedStream> _damaged;
  uint64_t _damagedCount = 0;
  uint64_t _bytes = 0;
  TimeSpan _times;
};

#endif
