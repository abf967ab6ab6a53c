// The creation factory of VelOmySessionReplayingManager, through which the
// component runtime creates the replaying manager by class name.
#ifndef VelOmySessionReplayingManagerCreateInstance_h
#define VelOmySessionReplayingManagerCreateInstance_h

#include "BrannockRecordingExport.h"
#include "VelComponent.h"
#include "VelICreateInstance.h"
#include "VelOmyRecordingReport.h"

class BRANNOCK_RECORDING_API VelOmySessionReplayingManagerCreateInstance : public VelBaseUnknown {
  VelDeclareClass;

 public:
  VelOmySessionReplayingManagerCreateInstance() = default;
  ~VelOmySessionReplayingManagerCreateInstance() override = default;

  // A new manager with one reference in `*out` (as a VelBaseUnknown*),
  // S_OK; E_FAIL and nothing made for a null `out`.
  HRESULT CreateInstance(void** out);
};

#endif
