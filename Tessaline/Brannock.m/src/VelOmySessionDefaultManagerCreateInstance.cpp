// Creation of the default session record manager by class name.
#include "VelOmySessionDefaultManagerCreateInstance.h"

#include "VelOmySessionDefaultManager.h"

// Makes a default session record manager and hands it out through a void pointer that holds a
// VelBaseUnknown, so a caller must cast back to that type first.
VelImplementClass(VelOmySessionDefaultManagerCreateInstance, 3, VelBaseUnknown::MetaObject(),
                  "VelOmySessionDefaultManager", "Tessaline", sizeof(VelOmySessionDefaultManagerCreateInstance))
VelAddTIERow(VelICreateInstance, VelOmySessionDefaultManagerCreateInstance);

HRESULT VelOmySessionDefaultManagerCreateInstance::CreateInstance(void** out) {
  if (!out) return E_FAIL;
  // Nothing here releases the new object: its first reference passes to the caller.
  VelIOmySessionRecordManager* manager = new VelOmySessionDefaultManager();
  *out = static_cast<VelBaseUnknown*>(manager);
  return S_OK;
}
