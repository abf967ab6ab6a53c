// A dictionary of string keys to untyped values (the connection parameters
// of a tube are one, their values being zero-terminated 8-bit texts). The
// dictionary does not own its values.
#ifndef VelHashDico_h
#define VelHashDico_h

#include <string>
#include <unordered_map>
#include <vector>

#include "VelExport.h"
#include "VelUnicodeString.h"

class VEL_RUNTIME_API VelHashDico {
 public:
  // Sets `key` to `value`; answers 1 when the key was new, 0 when replaced.
  int Insert(const VelUnicodeString& key, void* value);
  // The value under `key`, or null.
  void* Locate(const VelUnicodeString& key) const;
  // Removes `key`; answers 1 when it was there.
  int Remove(const VelUnicodeString& key);
  // The number of entries.
  int Size() const { return int(_map.size()); }
  // Removes every entry (the values pointed to are not the dictionary's and stay as they are).
  void RemoveAll() { _map.clear(); _order.clear(); }
  // The keys in the order they were first inserted.
  const std::vector<std::string>& Keys() const { return _order; }

 private:
  std::unordered_map<std::string, void*> _map;
  std::vector<std::string> _order;
};

#endif
