// The tube of one replayed exchange.
#include "VelOmyReplayTube.h"

// Passes each call of the stream tube interface on to the shared replay exchange and adds no state
// or checks of its own. Sharing the ownership keeps the exchange alive for as long as the tube.
VelImplementClass(VelOmyReplayTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull",
                  VEL_RECORDING_FRAMEWORK, sizeof(VelOmyReplayTube))

    VelOmyReplayTube::VelOmyReplayTube(std::shared_ptr<VelOmyReplayExchange> exchange)
    : _Exchange(std::move(exchange)) {}

VelOmyReplayTube::~VelOmyReplayTube() = default;

HRESULT VelOmyReplayTube::SetConnectionParameters(VelHashDico* parameters) {
  return _Exchange->SetConnectionParameters(parameters);
}

HRESULT VelOmyReplayTube::GetQueryStream(VelIComSidlOutputStream** query) {
  return _Exchange->GetQueryStream(query);
}

HRESULT VelOmyReplayTube::GetAnswerStream(VelIComSidlInputStream** answer) {
  return _Exchange->GetAnswerStream(answer);
}
