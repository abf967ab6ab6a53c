// The loopback tube: its server lives in the process and echoes each query.
#include "VelComSidlLoopbackTube.h"

VelImplementClass(VelComSidlLoopbackTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull",
                  "VelComm", sizeof(VelComSidlLoopbackTube))
VelAddBOARow(VelIComSidlStreamTube, VelComSidlLoopbackTube);

HRESULT VelComSidlLoopbackTube::_Exchange(const VelComSidlMessage& query,
                                          VelComSidlMessage& answer) {
  answer = VelComSidlEchoAnswer(query);
  return S_OK;
}
