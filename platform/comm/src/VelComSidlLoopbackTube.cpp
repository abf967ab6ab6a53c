// The loopback tube: its server lives in the process and echoes each query.
#include "VelComSidlLoopbackTube.h"

VelImplementClass(VelComSidlLoopbackTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull",
                  "VelComm", sizeof(VelComSidlLoopbackTube))
VelAddBOARow(VelIComSidlStreamTube, VelComSidlLoopbackTube);

HRESULT VelComSidlLoopbackTube::_Exchange(std::string& queryFrame, std::string& answerBody) {
  // The echo answer is the query's own body under the answer kind, so the
  // query's bytes become the answer's without a copy.
  if (queryFrame.size() < 6) return E_FAIL;
  queryFrame.erase(0, 4);
  queryFrame[0] = char(kVelComSidlAnswerRecord);
  answerBody = std::move(queryFrame);
  return S_OK;
}
