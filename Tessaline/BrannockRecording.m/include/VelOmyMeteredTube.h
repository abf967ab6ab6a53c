// A tube in front of a recorded tube that meters the exchange for the
// audit log: its query and answer streams are the recorded tube's, each
// behind a duplicator whose trace counts what passes. The answer is read
// whole through them when the client begins it and handed to the client in
// the pieces it asks for (VelOmyHeldAnswerStream).
#ifndef VelOmyMeteredTube_h
#define VelOmyMeteredTube_h

#include <memory>

#include "BrannockRecordingExport.h"
#include "VelIComSidlStreamTube.h"
#include "VelOmyExchangeLog.h"

class BRANNOCK_RECORDING_API VelOmyMeteredTube : public VelIComSidlStreamTube {
  VelDeclareClass;

 public:
  // Holds a reference on `tube`; `log` is the exchange's audit record.
  VelOmyMeteredTube(VelIComSidlStreamTube* tube, std::shared_ptr<VelOmyExchangeLog> log);
  ~VelOmyMeteredTube() override;

  HRESULT SetConnectionParameters(VelHashDico* parameters) override;
  HRESULT GetQueryStream(VelIComSidlOutputStream** query) override;
  HRESULT GetAnswerStream(VelIComSidlInputStream** answer) override;

 private:
  VelIComSidlStreamTube_var _Tube;
  std::shared_ptr<VelOmyExchangeLog> _Log;
};

#endif
