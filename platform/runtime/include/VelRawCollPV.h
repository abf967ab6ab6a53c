// A collection of untyped pointers, indexed from 1. It does not own them.
#ifndef VelRawCollPV_h
#define VelRawCollPV_h

#include <vector>

#include "VelExport.h"

class VEL_RUNTIME_API VelRawCollPV {
 public:
  // Adds `p` at the end (the collection does not own what it points to).
  void Append(void* p) { _items.push_back(p); }
  // The number of pointers.
  int Size() const { return int(_items.size()); }
  // The pointer at `position` (1 to Size()), or null outside that range.
  void* operator[](int position) const {
    return position >= 1 && position <= Size() ? _items[position - 1] : nullptr;
  }
  // Removes every pointer; what they point to is left as it is.
  void RemoveAll() { _items.clear(); }

 private:
  std::vector<void*> _items;
};

#endif
