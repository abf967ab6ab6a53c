// The creation factory of "VelPLMUnscramblingTube".
#include "VelPLMUnscramblingTube.h"

#include "VelICreateInstance.h"

// Registers a factory that hands out a new unscrambling tube per call as a VelBaseUnknown pointer;
// without a place to put it, it returns E_FAIL before making one.
VelImplementClass(VelPLMUnscramblingTubeCreateInstance, 3, VelBaseUnknown::MetaObject(), "VelPLMUnscramblingTube",
                  "VelScrambling", sizeof(VelPLMUnscramblingTubeCreateInstance))
VelAddTIERow(VelICreateInstance, VelPLMUnscramblingTubeCreateInstance);

HRESULT VelPLMUnscramblingTubeCreateInstance::CreateInstance(void** out) {
  if (!out) return E_FAIL;
  *out = static_cast<VelBaseUnknown*>(static_cast<VelIComSidlStreamTube*>(new VelPLMUnscramblingTube()));
  return S_OK;
}
