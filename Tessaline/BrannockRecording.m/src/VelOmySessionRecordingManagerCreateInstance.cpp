// Creation of the recording session record manager by class name.
#include "VelOmySessionRecordingManagerCreateInstance.h"

#include "VelOmySessionRecordingManager.h"

// Makes a new recording manager for callers that know it only by class name and hands it out as a
// VelBaseUnknown pointer; a null out pointer gets E_FAIL before anything is made.
VelImplementClass(VelOmySessionRecordingManagerCreateInstance, 3, VelBaseUnknown::MetaObject(),
                  "VelOmySessionRecordingManager", VEL_RECORDING_FRAMEWORK,
                  sizeof(VelOmySessionRecordingManagerCreateInstance))
    VelAddTIERow(VelICreateInstance, VelOmySessionRecordingManagerCreateInstance);

HRESULT VelOmySessionRecordingManagerCreateInstance::CreateInstance(void** out) {
  if (!out) return E_FAIL;
  VelIOmySessionRecordManager* manager = new VelOmySessionRecordingManager();
  *out = static_cast<VelBaseUnknown*>(manager);
  return S_OK;
}
