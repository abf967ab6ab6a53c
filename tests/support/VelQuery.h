// Test support: one interface of a component as a typed pointer, the way a
// client asks for it (QueryInterface by the interface's identifier).
#ifndef VelQuery_h
#define VelQuery_h

#include "VelBaseUnknown.h"

// Interface `I` of `object`, with one new reference for the caller; null
// when `object` is null or does not offer it.
template <class I>
I* VelQuery(VelBaseUnknown* object) {
  void* out = nullptr;
  if (!object || FAILED(object->QueryInterface(I::ClassId(), &out))) return nullptr;
  return static_cast<I*>(static_cast<VelBaseUnknown*>(out));
}

#endif
