// Walks the elements of one storage (streams and sub-storages) in the
// storage's order, through the storage's own enumeration. A step that the
// storage reports as a failure is a failure, never taken for the end of
// the list, and the walk is bounded. It holds nothing per element, so that
// a walk over a recording of any size stays small: an index that would
// list an element twice cannot, as the storage gives each element's id in
// increasing order and refuses one out of order, and SQLite's check tells
// a name made twice (its unique index).
#ifndef ElementLister_h
#define ElementLister_h

#include <cstdint>
#include <string>

#include "VelStorage.h"

struct StorageElement {
  std::string name;  // UTF-8
  bool isStream = false;
  uint64_t size = 0;
};

class ElementLister {
 public:
  enum class Step { Element, End, Failed };

  explicit ElementLister(VelStorage* storage);

  Step Next(StorageElement& element);
  // Why the walk failed.
  const std::string& Reason() const { return _reason; }

 private:
  VelStorage* _storage;
  int _restart = 1;
  bool _done = false;
  uint64_t _steps = 0;
  std::string _reason;
};

#endif
