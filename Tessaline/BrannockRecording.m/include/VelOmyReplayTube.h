// The tube of one replayed exchange, as the replaying factory gives it (in
// an envelope): its streams are those of the exchange.
#ifndef VelOmyReplayTube_h
#define VelOmyReplayTube_h

#include <memory>

#include "BrannockRecordingExport.h"
#include "VelIComSidlStreamTube.h"
#include "VelOmyReplayExchange.h"

class BRANNOCK_RECORDING_API VelOmyReplayTube : public VelIComSidlStreamTube {
  VelDeclareClass;

 public:
  // The tube of one replayed exchange, sharing `exchange` with its streams. One reference for the
  // creator.
  explicit VelOmyReplayTube(std::shared_ptr<VelOmyReplayExchange> exchange);
  ~VelOmyReplayTube() override;

  HRESULT SetConnectionParameters(VelHashDico* parameters) override;
  HRESULT GetQueryStream(VelIComSidlOutputStream** query) override;
  HRESULT GetAnswerStream(VelIComSidlInputStream** answer) override;

 private:
  std::shared_ptr<VelOmyReplayExchange> _Exchange;
};

#endif
