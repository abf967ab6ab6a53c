// Follows the items of a record to tell which of them belong to the Norv
// session header that may open it (an int kind 1, 2 or 3, an int count n,
// then n items, n + 4 for kinds 2 and 3), and masks the secrets found there:
// the value of a "scrKey=" text is shown as "scrKey=****" unless secrets
// are asked for. Answers that echo a query carry its header too, so every
// record is watched.
#ifndef SessionHeaderWatch_h
#define SessionHeaderWatch_h

#include <cstdint>

#include "RecordItem.h"

class SessionHeaderWatch {
 public:
  explicit SessionHeaderWatch(bool showSecrets) : _showSecrets(showSecrets) {}

  // Feeds the next item of the record; answers whether it is part of the
  // header. Masks `item` in place when it is a secret and secrets are hidden.
  bool Feed(RecordItem& item);
  // Whether a secret was masked so far.
  bool Masked() const { return _masked; }
  // Whether the next item would still be one of the header's texts.
  bool InHeaderTexts() const { return _state == State::Items; }

  static const char kMask[];

 private:
  enum class State { Kind, Count, Items, Body };
  bool _showSecrets;
  State _state = State::Kind;
  int _kind = 0;
  int64_t _remaining = 0;
  bool _masked = false;
};

#endif
