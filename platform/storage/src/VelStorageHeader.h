// The first 100 bytes of a storage file, checked without SQLite: a file that
// is not one of our storages is refused before anything could change it.
#ifndef VelStorageHeader_h
#define VelStorageHeader_h

#include <cstdint>
#include <string>

#include "VelResult.h"

class VelStorageHeader {
 public:
  // Checks the existing file at `path` of `size` bytes. S_OK: ours;
  // S_FALSE: empty; a failure: `reason` says why.
  static HRESULT Check(const std::string& path, uint64_t size, std::string* reason);
};

#endif
