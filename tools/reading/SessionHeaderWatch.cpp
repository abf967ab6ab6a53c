// The session header of a record and its secrets.
#include "SessionHeaderWatch.h"

#include <string>

// Steps through one record's items as a state machine: kind, count, header texts, then body. Any
// item that does not fit leads to Body, which is never left, so each record needs a fresh watch.
const char SessionHeaderWatch::kMask[] = "scrKey=****";

bool SessionHeaderWatch::Feed(RecordItem& item) {
  switch (_state) {
    case State::Kind:
      if (item.kind == ItemKind::Int && item.intValue >= 1 && item.intValue <= 3) {
        _kind = item.intValue;
        _state = State::Count;
        return true;
      }
      _state = State::Body;
      return false;
    case State::Count:
      if (item.kind == ItemKind::Int && item.intValue >= 0) {
        // Kind 2 with count 3 expects 7 items. The sum is made in 64 bits so that a huge count
        // cannot overflow.
        _remaining = int64_t(item.intValue) + (_kind == 1 ? 0 : 4);
        _state = _remaining > 0 ? State::Items : State::Body;
        return true;
      }
      _state = State::Body;
      return false;
    case State::Items: {
      if (item.kind != ItemKind::String && item.kind != ItemKind::Binary) {
        _state = State::Body;
        return false;
      }
      if (--_remaining == 0) _state = State::Body;
      static const std::string prefix = "scrKey=";
      if (!_showSecrets && item.bytes.compare(0, prefix.size(), prefix) == 0) {
        item.bytes = kMask;
        _masked = true;
      }
      return true;
    }
    case State::Body:
      return false;
  }
  return false;
}
