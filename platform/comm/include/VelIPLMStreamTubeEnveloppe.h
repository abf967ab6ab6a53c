// The envelope interface of a tube that stands in front of another tube:
// SetWrappedTube gives it the tube to wrap. A negative result means the
// tube was refused.
#ifndef VelIPLMStreamTubeEnveloppe_h
#define VelIPLMStreamTubeEnveloppe_h

#include "VelIComSidlStreamTube.h"

class VEL_COMM_API VelIPLMStreamTubeEnveloppe : public VelBaseUnknown {
  VelDeclareInterface;
  // Gives the envelope the tube it stands in front of (the envelope holds a reference on it).
  virtual HRESULT SetWrappedTube(const VelIComSidlStreamTube_var& tube) = 0;
};

// Holds one reference on a tube envelope.
typedef VelVar<VelIPLMStreamTubeEnveloppe> VelIPLMStreamTubeEnveloppe_var;

// The TIE adapter, for a component that offers the envelope interface
// beside its tube interface.
template <class T>
class TIEVelIPLMStreamTubeEnveloppe : public VelIPLMStreamTubeEnveloppe {
  VelTieBody(VelIPLMStreamTubeEnveloppe)
  HRESULT SetWrappedTube(const VelIComSidlStreamTube_var& tube) override {
    return VelTieForward(SetWrappedTube(tube));
  }
};

#endif
