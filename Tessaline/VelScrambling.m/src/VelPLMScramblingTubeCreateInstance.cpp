// The creation factory of "VelPLMScramblingTube".
#include "VelPLMScramblingTube.h"

#include "VelICreateInstance.h"

// Registers a factory that makes a new scrambling tube per call and hands it out as a
// VelBaseUnknown pointer; a null `out` gives E_FAIL and makes nothing.
VelImplementClass(VelPLMScramblingTubeCreateInstance, 3, VelBaseUnknown::MetaObject(), "VelPLMScramblingTube",
                  "VelScrambling", sizeof(VelPLMScramblingTubeCreateInstance))
VelAddTIERow(VelICreateInstance, VelPLMScramblingTubeCreateInstance);

HRESULT VelPLMScramblingTubeCreateInstance::CreateInstance(void** out) {
  if (!out) return E_FAIL;
  *out = static_cast<VelBaseUnknown*>(static_cast<VelIComSidlStreamTube*>(new VelPLMScramblingTube()));
  return S_OK;
}
