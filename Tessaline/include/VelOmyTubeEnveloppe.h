// A tube in front of another tube: it forwards every call and hands out the
// other tube's query and answer streams inside stream envelopes. Every tube
// that a tube factory of the library gives out is such an envelope.
#ifndef VelOmyTubeEnveloppe_h
#define VelOmyTubeEnveloppe_h

#include "VelIComSidlStreamTube.h"

#include "BrannockExport.h"

class BRANNOCK_API VelOmyTubeEnveloppe : public VelIComSidlStreamTube {
  VelDeclareClass;

 public:
  // Takes a reference on `tube`; a null one is reported ("Invalid Tube").
  explicit VelOmyTubeEnveloppe(VelIComSidlStreamTube* tube);
  ~VelOmyTubeEnveloppe() override;

  // The wrapped tube's result, unchanged.
  HRESULT SetConnectionParameters(VelHashDico* parameters) override;
  // The wrapped tube's stream in a new envelope, with the wrapped tube's
  // result; E_FAIL when it gives no stream.
  HRESULT GetQueryStream(VelIComSidlOutputStream** query) override;
  HRESULT GetAnswerStream(VelIComSidlInputStream** answer) override;

 private:
  VelIComSidlStreamTube_var _Tube;
};

#endif
