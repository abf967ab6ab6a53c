// Grouping of the streams of a recording into exchanges.
#include "ExchangeIndex.h"

#include "ExchangeTiming.h"

// A failed listing returns before Build, so the groups of an earlier read stay as they were.
// Timing comes after Build because it fills in the exchanges that Build has just made.
HRESULT ExchangeIndex::Read(RecordingFile& file) {
  std::vector<StreamEntry> entries;
  HRESULT hr = file.ListStreams(entries);
  if (FAILED(hr)) return hr;
  Build(entries);
  ReadTiming(file);
  return S_OK;
}

void ExchangeIndex::ReadTiming(RecordingFile& file) {
  ExchangeTimingReader timing(file);
  if (!timing.Present()) return;  // a recording made before the timing was kept
  for (Exchange& exchange : _exchanges) timing.Fill(exchange);
}

void ExchangeIndex::Build(const std::vector<StreamEntry>& entries) {
  _exchanges.clear();
  _byKey.clear();
  _logInfos.clear();
  _others.clear();
  for (const StreamEntry& entry : entries) {
    if (entry.kind == StreamKind::LogInfo) {
      _logInfos.push_back(entry);
      continue;
    }
    if (!entry.IsMessage()) {
      _others.push_back(entry);
      continue;
    }
    const std::string key = entry.ExchangeKey();
    auto found = _byKey.find(key);
    if (found == _byKey.end()) {
      Exchange exchange;
      exchange.key = key;
      exchange.processorClass = entry.processorClass;
      exchange.index = entry.index;
      exchange.hasIndex = entry.hasIndex;
      // The map keeps a position, not a pointer, because the vector may move its exchanges as it
      // grows. The size is taken before the push, so the third new key maps to 2.
      found = _byKey.emplace(key, _exchanges.size()).first;
      _exchanges.push_back(exchange);
    }
    Exchange& exchange = _exchanges[found->second];
    // A later stream of the same key and kind replaces the earlier one.
    switch (entry.kind) {
      case StreamKind::Query: exchange.query = entry; break;
      case StreamKind::Answer: exchange.answer = entry; break;
      default: exchange.callStack = entry; break;
    }
  }
}

// The pointer leads into the exchange list, so it must not be used after the next Build.
const Exchange* ExchangeIndex::Find(const std::string& key) const {
  auto found = _byKey.find(key);
  return found == _byKey.end() ? nullptr : &_exchanges[found->second];
}
