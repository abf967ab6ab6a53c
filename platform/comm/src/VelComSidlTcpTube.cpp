// The TCP tube: queries and answers as length-prefixed records.
#include "VelComSidlTcpTube.h"

#include <new>

#include "VelComSidlSocket.h"

VelImplementClass(VelComSidlTcpTube, 1, VelIComSidlStreamTube::MetaObject(), "Velnull", "VelComm",
                  sizeof(VelComSidlTcpTube))
VelAddBOARow(VelIComSidlStreamTube, VelComSidlTcpTube);

VelComSidlTcpTube::VelComSidlTcpTube(std::string host, int port, int timeoutMs,
                                     uint32_t maxRecord)
    : VelComSidlLiveTube(maxRecord), _host(std::move(host)), _port(port), _timeoutMs(timeoutMs) {}

VelComSidlTcpTube::~VelComSidlTcpTube() { VelComSidlClose(_fd); }

HRESULT VelComSidlTcpTube::Connect() {
  VelComSidlClose(_fd);
  _fd = VelComSidlConnect(_host, _port, VelComSidlDeadlineIn(_timeoutMs));
  return _fd >= 0 ? S_OK : E_FAIL;
}

HRESULT VelComSidlTcpTube::_Fail() {
  VelComSidlClose(_fd);
  return E_FAIL;
}

HRESULT VelComSidlTcpTube::_Exchange(std::string& queryFrame, std::string& answerBody) {
  if (queryFrame.size() < 6 || queryFrame.size() - 4 > _MaxRecord()) return E_FAIL;
  if (_fd < 0 && FAILED(Connect())) return E_FAIL;
  const VelComSidlDeadline deadline = VelComSidlDeadlineIn(_timeoutMs);

  if (VelComSidlSendAll(_fd, queryFrame.data(), queryFrame.size(), deadline) != S_OK)
    return _Fail();
  queryFrame = std::string();  // sent: its memory is not needed while the answer comes

  unsigned char header[4];
  if (VelComSidlReceiveAll(_fd, reinterpret_cast<char*>(header), 4, deadline) != S_OK)
    return _Fail();
  const uint32_t length = VelComSidlFrameLength(header);
  if (length < 2 || length > _MaxRecord()) return _Fail();
  try {
    answerBody.resize(length);
  } catch (const std::bad_alloc&) {
    return _Fail();  // the answer cannot be held: this exchange fails, nothing else
  }
  if (VelComSidlReceiveAll(_fd, answerBody.data(), length, deadline) != S_OK) return _Fail();

  uint8_t kind = 0;
  if (VelComSidlRecordReader::Check(answerBody.data(), answerBody.size(), &kind) != S_OK ||
      kind != kVelComSidlAnswerRecord)
    return _Fail();
  return S_OK;
}
