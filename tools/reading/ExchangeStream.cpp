// Exchanges gathered in the order of the file.
#include "ExchangeStream.h"

// Turns the flat list of streams into whole exchanges. Next pulls one element at a time,
// classifies its name, and either hands it straight back or files it under its key in _pending.
// _Ready decides when the oldest entry may leave, and its timing is read only then. End and Failed
// are given only after _pending is drained.
ExchangeStream::ExchangeStream(const RecordingFile& file)
    : _file(file), _lister(file.Messages() ? file.Messages()->GetStorage() : nullptr), _timing(file) {}

bool ExchangeStream::_Ready() const {
  if (_pending.empty()) return false;
  // With 257 pending, one more than kWindow, the oldest leaves even if a side is missing.
  if (_listed || _pending.size() > kWindow) return true;
  const Exchange& first = _pending.front();
  return _pending.size() > 1 && first.query && first.answer;
}

ExchangeStream::Step ExchangeStream::Next(Exchange& exchange, StreamEntry& entry) {
  while (!_Ready()) {
    // Reached only with _pending empty, since _Ready holds for anything pending once the list is
    // done.
    if (_listed) return _failed ? Step::Failed : Step::End;
    StorageElement element;
    const ElementLister::Step step = _lister.Next(element);
    if (step == ElementLister::Step::End) {
      _listed = true;
      continue;
    }
    if (step == ElementLister::Step::Failed) {
      _listed = _failed = true;
      _reason = "the list of streams cannot be read: " + _file.CleanReason(_lister.Reason());
      continue;
    }
    if (!element.isStream) continue;
    StreamEntry found = ClassifyStreamName(element.name, element.size);
    if (!found.IsMessage()) {
      entry = std::move(found);
      return Step::Stream;
    }
    const std::string key = found.ExchangeKey();
    Exchange* into = nullptr;
    // Searched from the newest, because sides of one exchange are normally stored together.
    for (auto it = _pending.rbegin(); it != _pending.rend(); ++it)
      if (it->key == key) {
        into = &*it;
        break;
      }
    if (!into) {
      _pending.emplace_back();
      into = &_pending.back();
      into->key = key;
      into->processorClass = found.processorClass;
      into->index = found.index;
      into->hasIndex = found.hasIndex;
    }
    switch (found.kind) {
      case StreamKind::Query: into->query = std::move(found); break;
      case StreamKind::Answer: into->answer = std::move(found); break;
      default: into->callStack = std::move(found); break;
    }
  }
  exchange = std::move(_pending.front());
  _pending.pop_front();
  _timing.Fill(exchange);
  return Step::Exchange;
}
