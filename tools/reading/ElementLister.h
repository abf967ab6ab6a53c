// Walks the elements of one storage (streams and sub-storages) in the
// storage's order, through the storage's own enumeration. A step that the
// storage reports as a failure is a failure, never taken for the end of
// the list; a name seen twice (an index that repeats itself) is reported
// too, and the walk is bounded.
#ifndef ElementLister_h
#define ElementLister_h

#include <cstdint>
#include <string>
#include <unordered_set>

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
  // Hashes of the names seen (64-bit FNV-1a): a few bytes per element,
  // so that a walk over a large recording stays small.
  std::unordered_set<uint64_t> _seen;
  std::string _reason;
};

#endif
