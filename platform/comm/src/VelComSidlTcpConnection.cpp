// One TCP connection carrying record frames.
#include "VelComSidlTcpConnection.h"

#include <new>

#include "VelComSidlRecordReader.h"
#include "VelComSidlSocket.h"

// Carries one query and its answer at a time over a socket that is opened when a send first needs
// it. A send or receive that fails closes the socket through _Fail, so a late or half-read answer
// cannot be taken for the answer to the next query, and the next send connects again. Exchange
// fixes one deadline for both halves, while Send and Receive each start their own.
VelComSidlTcpConnection::VelComSidlTcpConnection(std::string host, int port, int timeoutMs,
                                                 uint32_t maxRecord)
    : _host(std::move(host)), _port(port), _timeoutMs(timeoutMs), _maxRecord(maxRecord) {}

VelComSidlTcpConnection::~VelComSidlTcpConnection() { Close(); }

void VelComSidlTcpConnection::Close() { VelComSidlClose(_fd); }

bool VelComSidlTcpConnection::ParseAddress(const std::string& text, std::string* host, int* port) {
  // The last colon splits off the port: "[::1]:8080" gives "[::1]" and "8080", and the name then
  // loses its brackets. "::1:8080" leaves "::1", which is refused for lacking them.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string name = text.substr(0, colon);
  const std::string number = text.substr(colon + 1);
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
    if (name.find(':') == std::string::npos) return false;  // brackets are for IPv6 only
  } else if (name.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  if (name == "localhost") name = "127.0.0.1";
  if (!VelComSidlIsNumericAddress(name)) return false;
  // Digits only, and at most five of them, keep stoi from throwing: the largest value it can see
  // is 99999, which the range test then refuses.
  if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int value = std::stoi(number);
  if (value < 1 || value > 65535) return false;
  *host = name;
  *port = value;
  return true;
}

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
  // One time limit for the whole exchange.
  const VelComSidlDeadline deadline = VelComSidlDeadlineIn(_timeoutMs);
  return FAILED(_Send(queryFrame, deadline)) ? E_FAIL : _Receive(answerBody, deadline);
}

HRESULT VelComSidlTcpConnection::Send(std::string& queryFrame) {
  return _Send(queryFrame, VelComSidlDeadlineIn(_timeoutMs));
}

HRESULT VelComSidlTcpConnection::Receive(std::string& answerBody) {
  return _Receive(answerBody, VelComSidlDeadlineIn(_timeoutMs));
}

HRESULT VelComSidlTcpConnection::_Send(std::string& queryFrame, VelComSidlDeadline deadline) {
  // A frame is 4 length bytes and a body of at least 2, hence 6. Testing that first keeps the
  // subtraction from wrapping; the limit applies to the body alone.
  if (queryFrame.size() < 6 || queryFrame.size() - 4 > _maxRecord)
    return _Fail("the query is out of bounds");
  if (_fd < 0 && FAILED(Connect())) return E_FAIL;
  if (VelComSidlSendAll(_fd, queryFrame.data(), queryFrame.size(), deadline) != S_OK)
    return _Fail("the query cannot be sent");
  queryFrame = std::string();  // sent: its memory is not needed while the answer comes
  return S_OK;
}

// After a failure answerBody may hold a partial or damaged body, so it may be used only on S_OK.
HRESULT VelComSidlTcpConnection::_Receive(std::string& answerBody, VelComSidlDeadline deadline) {
  answerBody.clear();
  if (_fd < 0) return _Fail("no query was sent");
  unsigned char header[4];
  const HRESULT got = VelComSidlReceiveAll(_fd, reinterpret_cast<char*>(header), 4, deadline);
  if (got == S_FALSE) return _Fail("the server closed the connection");
  if (got != S_OK) return _Fail("no answer came in time");
  const uint32_t length = VelComSidlFrameLength(header);
  // The length comes from the peer, so it is bounded before memory is taken for it. The minimum of
  // 2 also lets a caller read the first byte of an accepted answer.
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
