// The creation factory interface: CreateInstance makes a new object of the
// extended component with one reference for the caller.
#ifndef VelICreateInstance_h
#define VelICreateInstance_h

#include "VelBaseUnknown.h"
#include "VelComponent.h"
#include "VelVar.h"

class VEL_RUNTIME_API VelICreateInstance : public VelBaseUnknown {
  VelDeclareInterface;
  // Stores a new object in `*out` and answers S_OK; E_FAIL for a null `out`.
  virtual HRESULT CreateInstance(void** out) = 0;
};

// Holds one reference on a VelICreateInstance.
typedef VelVar<VelICreateInstance> VelICreateInstance_var;

template <class T>
class TIEVelICreateInstance : public VelICreateInstance {
  VelTieBody(VelICreateInstance)
  HRESULT CreateInstance(void** out) override { return VelTieForward(CreateInstance(out)); }
};

#endif
