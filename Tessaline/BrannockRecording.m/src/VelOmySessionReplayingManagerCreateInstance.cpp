// Creation of the replaying session record manager by class name.
#include "VelOmySessionReplayingManagerCreateInstance.h"

#include "VelOmySessionReplayingManager.h"

// Makes a new replaying manager for callers that know it only by class name and hands it out as a
// VelBaseUnknown pointer; a null out pointer gets E_FAIL before anything is made.
VelImplementClass(VelOmySessionReplayingManagerCreateInstance, 3, VelBaseUnknown::MetaObject(),
                  "VelOmySessionReplayingManager", VEL_RECORDING_FRAMEWORK,
                  sizeof(VelOmySessionReplayingManagerCreateInstance))
    VelAddTIERow(VelICreateInstance, VelOmySessionReplayingManagerCreateInstance);

HRESULT VelOmySessionReplayingManagerCreateInstance::CreateInstance(void** out) {
  if (!out) return E_FAIL;
  VelIOmySessionRecordManager* manager = new VelOmySessionReplayingManager();
  *out = static_cast<VelBaseUnknown*>(manager);
  return S_OK;
}
