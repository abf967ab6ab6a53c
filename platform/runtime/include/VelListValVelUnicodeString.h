// A list of texts held by value, indexed from 1.
#ifndef VelListValVelUnicodeString_h
#define VelListValVelUnicodeString_h

#include <vector>

#include "VelExport.h"
#include "VelUnicodeString.h"

class VEL_RUNTIME_API VelListValVelUnicodeString {
 public:
  // Adds a copy of `value` at the end.
  void Append(const VelUnicodeString& value) { _items.push_back(value); }
  // The number of texts.
  int Size() const { return int(_items.size()); }
  // The item at `position` (1 to Size()); a fatal report outside that range.
  VelUnicodeString& operator[](int position);
  const VelUnicodeString& operator[](int position) const;
  // The position of the first item equal to `value`, or 0.
  int Locate(const VelUnicodeString& value) const;
  // Removes every text.
  void RemoveAll() { _items.clear(); }

 private:
  std::vector<VelUnicodeString> _items;
};

#endif
