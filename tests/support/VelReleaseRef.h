// Test support: owning references on the runtime's counted objects, released
// when they go.
#ifndef VelReleaseRef_h
#define VelReleaseRef_h

#include <memory>

#include "VelBaseUnknown.h"

struct VelReleaseRef {
  void operator()(VelBaseUnknown* p) const {
    if (p) p->Release();
  }
};

template <typename T>
using VelRef = std::unique_ptr<T, VelReleaseRef>;

#endif
