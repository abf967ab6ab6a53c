// The TCP tube: queries and answers as length-prefixed records.
#include "VelComSidlTcpTube.h"

VelImplementClass(VelComSidlTcpTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull", "VelComm",
                  sizeof(VelComSidlTcpTube))
VelAddBOARow(VelIComSidlStreamTube, VelComSidlTcpTube);

VelComSidlTcpTube::VelComSidlTcpTube(std::string host, int port, int timeoutMs,
                                     uint32_t maxRecord)
    : VelComSidlLiveTube(maxRecord), _connection(std::move(host), port, timeoutMs, maxRecord) {}

VelComSidlTcpTube::~VelComSidlTcpTube() = default;

HRESULT VelComSidlTcpTube::Connect() { return _connection.Connect(); }

HRESULT VelComSidlTcpTube::_Exchange(std::string& queryFrame, std::string& answerBody) {
  if (FAILED(_connection.Exchange(queryFrame, answerBody))) return E_FAIL;
  if (answerBody[0] != char(kVelComSidlAnswerRecord)) {
    _connection.Close();  // an error record: the server closes its side too
    return E_FAIL;
  }
  return S_OK;
}
