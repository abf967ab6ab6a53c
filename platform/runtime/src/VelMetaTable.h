// The runtime's process-wide tables: meta-classes by name, extensions by the
// component they extend, and the dictionary rows. Private to the runtime.
#ifndef VelMetaTable_h
#define VelMetaTable_h

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VelDictionary.h"
#include "VelMetaClass.h"

struct VelMetaTable {
  static VelMetaTable& Get();

  std::mutex mutex;
  std::map<std::string, VelMetaClass*> byName;
  std::map<std::string, std::vector<VelMetaClass*>> extensions;
  std::vector<VelDictionaryRow> rows;
};

#endif
