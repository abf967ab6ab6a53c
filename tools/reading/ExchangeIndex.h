// A recording read as exchanges: the query, answer and call-stack streams
// that share a name up to their type ("0007_P_Output" and "0007_P_Input")
// make one exchange, in the order the first of them was stored; log-info
// streams and streams with other names are kept apart. Only names are
// held, never stream bytes, and the timing of each exchange when the
// recording keeps it (VelOmyExchangeTiming.h).
#ifndef ExchangeIndex_h
#define ExchangeIndex_h

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RecordingFile.h"
#include "StreamEntry.h"

struct Exchange {
  std::string key;  // the shared name part ("0007_P_")
  std::string processorClass;
  int index = -1;
  bool hasIndex = false;
  std::optional<StreamEntry> query, answer, callStack;
  std::optional<int64_t> startMicroseconds;   // wall clock, microseconds since the Unix epoch
  std::optional<int64_t> durationMicroseconds; // monotonic clock
};

class ExchangeIndex {
 public:
  // Lists the streams of `file`, groups them and reads the timing of each
  // exchange. E_FAIL with the file's Reason() when the list cannot be read;
  // timing that cannot be read is left out.
  HRESULT Read(RecordingFile& file);
  // Reads the timing of the exchanges already grouped from `file`.
  void ReadTiming(RecordingFile& file);
  // Groups entries already listed.
  void Build(const std::vector<StreamEntry>& entries);

  const std::vector<Exchange>& Exchanges() const { return _exchanges; }
  const std::vector<StreamEntry>& LogInfos() const { return _logInfos; }
  const std::vector<StreamEntry>& Others() const { return _others; }
  // The exchange of `key`, or null.
  const Exchange* Find(const std::string& key) const;

 private:
  std::vector<Exchange> _exchanges;
  std::map<std::string, size_t> _byKey;
  std::vector<StreamEntry> _logInfos, _others;
};

#endif
