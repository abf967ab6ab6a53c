// The component "VelPLMScramblingTube", the client's side: what is written
// to its query stream reaches the wrapped tube with the binaries past the
// session header scrambled, and its answer stream reads the wrapped tube's
// answer in clear. It is created by name (VelInstantiateComponent) and given
// the tube to wrap through the envelope interface VelIPLMStreamTubeEnveloppe.
#ifndef VelPLMScramblingTube_h
#define VelPLMScramblingTube_h

#include "VelComponent.h"
#include "VelPLMWrappingTube.h"

class VEL_SCRAMBLING_API VelPLMScramblingTube : public VelPLMWrappingTube {
  VelDeclareClass;

 public:
  VelPLMScramblingTube();
  ~VelPLMScramblingTube() override;
};

// Its creation factory, the extension that makes it creatable by name.
class VEL_SCRAMBLING_API VelPLMScramblingTubeCreateInstance : public VelBaseUnknown {
  VelDeclareClass;

 public:
  HRESULT CreateInstance(void** out);
};

#endif
