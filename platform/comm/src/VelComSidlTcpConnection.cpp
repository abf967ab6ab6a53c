// One TCP connection carrying record frames.
#include "VelComSidlTcpConnection.h"

#include <new>

#include "VelComSidlRecordReader.h"
#include "VelComSidlSocket.h"

VelComSidlTcpConnection::VelComSidlTcpConnection(std::string host, int port, int timeoutMs,
                                                 uint32_t maxRecord)
    : _host(std::move(host)), _port(port), _timeoutMs(timeoutMs), _maxRecord(maxRecord) {}

VelComSidlTcpConnection::~VelComSidlTcpConnection() { Close(); }

void VelComSidlTcpConnection::Close() { VelComSidlClose(_fd); }

HRESULT VelComSidlTcpConnection::_Fail(const char* why) {
  _why = why;
  Close();
  return E_FAIL;
}

HRESULT VelComSidlTcpConnection::Connect() {
  Close();
  if (_port < 1 || _port > 65535) return _Fail("the port is out of range");
  _fd = VelComSidlConnect(_host, _port, VelComSidlDeadlineIn(_timeoutMs));
  return _fd >= 0 ? S_OK : _Fail("the server cannot be reached");
}

HRESULT VelComSidlTcpConnection::Exchange(std::string& queryFrame, std::string& answerBody) {
  answerBody.clear();
  if (queryFrame.size() < 6 || queryFrame.size() - 4 > _maxRecord)
    return _Fail("the query is out of bounds");
  if (_fd < 0 && FAILED(Connect())) return E_FAIL;
  const VelComSidlDeadline deadline = VelComSidlDeadlineIn(_timeoutMs);

  if (VelComSidlSendAll(_fd, queryFrame.data(), queryFrame.size(), deadline) != S_OK)
    return _Fail("the query cannot be sent");
  queryFrame = std::string();  // sent: its memory is not needed while the answer comes

  unsigned char header[4];
  const HRESULT got = VelComSidlReceiveAll(_fd, reinterpret_cast<char*>(header), 4, deadline);
  if (got == S_FALSE) return _Fail("the server closed the connection");
  if (got != S_OK) return _Fail("no answer came in time");
  const uint32_t length = VelComSidlFrameLength(header);
  if (length < 2 || length > _maxRecord) return _Fail("the answer's size is out of bounds");
  try {
    answerBody.resize(length);
  } catch (const std::bad_alloc&) {
    return _Fail("the answer cannot be held");  // this exchange fails, nothing else
  }
  if (VelComSidlReceiveAll(_fd, answerBody.data(), length, deadline) != S_OK)
    return _Fail("the answer was cut short");
  if (VelComSidlRecordReader::Check(answerBody.data(), answerBody.size()) != S_OK)
    return _Fail("the answer is damaged");
  return S_OK;
}
