// The creation factory of VelOmySessionRecordingManager, through which the
// component runtime creates the recording manager by class name.
#ifndef VelOmySessionRecordingManagerCreateInstance_h
#define VelOmySessionRecordingManagerCreateInstance_h

#include "BrannockRecordingExport.h"
#include "VelComponent.h"
#include "VelICreateInstance.h"
#include "VelOmyRecordingReport.h"

class BRANNOCK_RECORDING_API VelOmySessionRecordingManagerCreateInstance : public VelBaseUnknown {
  VelDeclareClass;

 public:
  VelOmySessionRecordingManagerCreateInstance() = default;
  ~VelOmySessionRecordingManagerCreateInstance() override = default;

  // A new manager with one reference in `*out` (as a VelBaseUnknown*),
  // S_OK; E_FAIL and nothing made for a null `out`.
  HRESULT CreateInstance(void** out);
};

#endif
