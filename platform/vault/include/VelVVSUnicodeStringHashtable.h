// A table of text parameters by text key: how the virtual-vault layer
// configures a soft component ("FVS.Schema" and the like).
#ifndef VelVVSUnicodeStringHashtable_h
#define VelVVSUnicodeStringHashtable_h

#include <map>
#include <string>

#include "VelResult.h"
#include "VelUnicodeString.h"
#include "VelVVSExport.h"

class VEL_VAULT_API VelVVSUnicodeStringHashtable {
 public:
  VelVVSUnicodeStringHashtable() = default;
  // Copies every entry.
  VelVVSUnicodeStringHashtable(const VelVVSUnicodeStringHashtable&) = default;
  // Replaces every entry with a copy of those of the other table.
  VelVVSUnicodeStringHashtable& operator=(const VelVVSUnicodeStringHashtable&) = default;

  // Sets `key` to `value`; answers 1 when the key was new, 0 when replaced.
  int Put(const VelUnicodeString& key, const VelUnicodeString& value);
  // 1 when `key` has a value, else 0.
  unsigned char ContainsKey(const VelUnicodeString& key) const;
  // S_OK with the value of `key`; E_FAIL and `value` untouched when absent.
  HRESULT GetString(const VelUnicodeString& key, VelUnicodeString& value) const;
  // Removes `key`; answers 1 when it was there.
  int Remove(const VelUnicodeString& key);
  // The number of entries.
  int Size() const { return int(_values.size()); }

 private:
  std::map<std::string, VelUnicodeString> _values;
};

#endif
