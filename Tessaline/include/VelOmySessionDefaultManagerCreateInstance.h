// The creation factory of VelOmySessionDefaultManager, through which the
// component runtime creates the default manager by class name.
#ifndef VelOmySessionDefaultManagerCreateInstance_h
#define VelOmySessionDefaultManagerCreateInstance_h

#include "VelComponent.h"
#include "VelICreateInstance.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmySessionDefaultManagerCreateInstance : public VelBaseUnknown {
  VelDeclareClass;

 public:
  VelOmySessionDefaultManagerCreateInstance() = default;
  ~VelOmySessionDefaultManagerCreateInstance() override = default;

  // A new default manager with one reference in `*out` (as a
  // VelBaseUnknown*), S_OK; E_FAIL and nothing made for a null `out`.
  HRESULT CreateInstance(void** out);
};

#endif
