// The text parameter table of soft components.
#include "VelVVSUnicodeStringHashtable.h"

// Stores values under the UTF-8 bytes of their keys, so keys differing only in case are separate
// entries. Putting one key twice answers 1, then 0, and keeps the second value.
int VelVVSUnicodeStringHashtable::Put(const VelUnicodeString& key, const VelUnicodeString& value) {
  auto [it, made] = _values.insert_or_assign(key.GetUTF8(), value);
  (void)it;
  return made ? 1 : 0;
}

unsigned char VelVVSUnicodeStringHashtable::ContainsKey(const VelUnicodeString& key) const {
  return _values.count(key.GetUTF8()) ? 1 : 0;
}

HRESULT VelVVSUnicodeStringHashtable::GetString(const VelUnicodeString& key,
                                                VelUnicodeString& value) const {
  auto it = _values.find(key.GetUTF8());
  if (it == _values.end()) return E_FAIL;
  value = it->second;
  return S_OK;
}

// Removing an absent key changes nothing and answers 0.
int VelVVSUnicodeStringHashtable::Remove(const VelUnicodeString& key) {
  return _values.erase(key.GetUTF8()) ? 1 : 0;
}
