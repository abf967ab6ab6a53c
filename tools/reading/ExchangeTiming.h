// The timing of recorded exchanges as the tools read and show it: the
// stream of one exchange in the recording's "Timing" storage (its format is
// VelOmyExchangeTiming.h), and its times as text.
#ifndef ExchangeTiming_h
#define ExchangeTiming_h

#include <cstdint>
#include <optional>
#include <string>

#include "ExchangeIndex.h"
#include "RecordingFile.h"
#include "VelOmyExchangeTiming.h"

class ExchangeTimingReader {
 public:
  // Opens the "Timing" storage of `file`, when it has one.
  explicit ExchangeTimingReader(const RecordingFile& file);
  ~ExchangeTimingReader();
  ExchangeTimingReader(const ExchangeTimingReader&) = delete;
  ExchangeTimingReader& operator=(const ExchangeTimingReader&) = delete;

  bool Present() const { return _timing != nullptr; }
  // The timing of the exchange that the message stream `streamName` belongs
  // to; none when it is not kept or does not read as timing.
  std::optional<VelOmyExchangeTiming> Of(const std::string& streamName);
  // Fills the timing of `exchange` (of one of its sides) when it is kept.
  void Fill(struct Exchange& exchange);

 private:
  const RecordingFile& _file;
  VelOmyStorageHandler* _timing = nullptr;
};

// "2026-01-01 00:00:00.250000 UTC".
std::string StartText(int64_t microsecondsSinceEpoch);
// "250.000 ms".
std::string DurationText(int64_t microseconds);

#endif
