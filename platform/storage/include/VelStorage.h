// A storage of a structured storage file: a node of the tree of storages
// and streams, each with a name. Elements enumerate in the order they were
// made; the storage keeps the enumeration position.
#ifndef VelStorage_h
#define VelStorage_h

#include <cstdint>
#include <string>

#include "VelResult.h"
#include "VelStream.h"

// Element types.
#define STGTY_STORAGE 1
// Element type: a stream.
#define STGTY_STREAM 2

// One element of a storage, as the enumeration gives it.
struct VEL_STORAGE_API STATSTG {
  std::u16string name;  // the element's name, 16-bit characters
  uint32_t type = 0;    // STGTY_STREAM or STGTY_STORAGE
  uint64_t cbSize = 0;  // a stream's size in bytes
  // The name, zero-terminated.
  const char16_t* pwcsName() const { return name.c_str(); }
};

class VEL_STORAGE_API VelStorage {
 public:
  virtual ~VelStorage() = default;
  // 0 with the next element in `element`; 1 when none is left; a failure
  // code (below 0, after a report) when the next element cannot be read, so
  // that damage is never taken for the end of the list. A non-zero
  // `restart` starts again from the first element.
  virtual int EnumElements(STATSTG& element, int restart) = 0;
  // Closes the storage (flag 0); later operations on it fail.
  virtual HRESULT Close(int flag) = 0;
};

#endif
