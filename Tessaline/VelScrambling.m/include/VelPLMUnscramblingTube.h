// The component "VelPLMUnscramblingTube", the server's side: what is
// written to its query stream reaches the wrapped tube in clear, and its
// answer stream reads the wrapped tube's answer with its binaries scrambled.
// It is created by name (VelInstantiateComponent) and given the tube to wrap
// through the envelope interface VelIPLMStreamTubeEnveloppe.
#ifndef VelPLMUnscramblingTube_h
#define VelPLMUnscramblingTube_h

#include "VelComponent.h"
#include "VelPLMWrappingTube.h"

class VEL_SCRAMBLING_API VelPLMUnscramblingTube : public VelPLMWrappingTube {
  VelDeclareClass;

 public:
  VelPLMUnscramblingTube();
  ~VelPLMUnscramblingTube() override;
};

// Its creation factory, the extension that makes it creatable by name.
class VEL_SCRAMBLING_API VelPLMUnscramblingTubeCreateInstance : public VelBaseUnknown {
  VelDeclareClass;

 public:
  HRESULT CreateInstance(void** out);
};

#endif
