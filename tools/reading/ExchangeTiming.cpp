// Reading and showing the timing of recorded exchanges.
#include "ExchangeTiming.h"

#include <cstdio>
#include <ctime>

#include "ReportTrap.h"

// Finds the timing kept for an exchange and turns times into text. The constructor opens the
// timing storage once and keeps it until the destructor releases it; a null _timing means there is
// none, and Of and Fill then do nothing. Fill picks one side of the exchange, Of maps that
// stream's name to its timing stream and decodes it.
ExchangeTimingReader::ExchangeTimingReader(const RecordingFile& file) : _file(file) {
  VelOmyStorageHandler* root = file.Root();
  if (!root || !root->GetStorage()) return;
  ReportTrap quiet;  // a missing or unreadable timing is no error of the recording
  VelOmyStorageHandler* timing = root->OpenStorage(VelOmyExchangeTiming::kStorageName, VEL_STG_READ, 1);
  // A handler without a storage behind it is dropped here, so that a non-null _timing can be used
  // without further checks.
  if (timing && !timing->GetStorage()) {
    timing->Release();
    timing = nullptr;
  }
  _timing = timing;
}

ExchangeTimingReader::~ExchangeTimingReader() {
  if (_timing) _timing->Release();
}

std::optional<VelOmyExchangeTiming> ExchangeTimingReader::Of(const std::string& streamName) {
  if (!_timing) return std::nullopt;
  const std::string name = VelOmyExchangeTiming::StreamNameOf(streamName);
  ReportTrap quiet;
  if (name.empty() || !_timing->HasStream(name)) return std::nullopt;
  std::string reason;
  VelOmyStreamHandler* stream = _file.OpenStream(_timing, name, &reason);
  if (!stream) return std::nullopt;
  const std::vector<char>& bytes = stream->GetStream()->Bytes();
  VelOmyExchangeTiming timing;
  const bool read = VelOmyExchangeTiming::Decode(bytes.data(), bytes.size(), &timing);
  // `bytes` refers into the stream, so the release has to wait until Decode is done.
  stream->Release();
  if (!read) return std::nullopt;
  return timing;
}

void ExchangeTimingReader::Fill(Exchange& exchange) {
  if (!_timing) return;
  const std::optional<StreamEntry>& side = exchange.query ? exchange.query
                                           : exchange.answer ? exchange.answer
                                                             : exchange.callStack;
  if (!side) return;
  if (const std::optional<VelOmyExchangeTiming> t = Of(side->name)) {
    exchange.startMicroseconds = t->startMicroseconds;
    exchange.durationMicroseconds = t->durationMicroseconds;
  }
}

std::string StartText(int64_t microseconds) {
  int64_t seconds = microseconds / 1000000;
  int64_t rest = microseconds % 1000000;
  // Division rounds toward zero, so times before 1970 need a borrow: -1 gives seconds 0 and rest
  // -1, which become -1 and 999999, shown as 23:59:59.999999 of the day before.
  if (rest < 0) {
    rest += 1000000;
    --seconds;
  }
  const std::time_t t = std::time_t(seconds);
  std::tm utc{};
  char text[64];
  // Years that do not fit four digits fall back to the plain count.
  if (!gmtime_r(&t, &utc) || utc.tm_year + 1900 < 0 || utc.tm_year + 1900 > 9999) {
    std::snprintf(text, sizeof text, "%lld us since 1970", (long long)microseconds);
    return text;
  }
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06lld UTC", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, (long long)rest);
  return text;
}

std::string DurationText(int64_t microseconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f ms", double(microseconds) / 1000.0);
  return text;
}
