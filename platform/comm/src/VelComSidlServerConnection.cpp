// One server connection as a non-blocking state machine.
#include "VelComSidlServerConnection.h"

#include <cerrno>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VelComSidlRecordReader.h"
#include "VelComSidlServerAnswer.h"

namespace {

std::string ErrorFrame(const char* reason) {
  std::string frame;
  VelComSidlEncodeFrame(kVelComSidlErrorRecord, {VelComSidlItem::String(reason)}, frame);
  return frame;
}

VelComSidlDeadline After(VelComSidlDeadline now, int ms) {
  return now + std::chrono::milliseconds(ms);
}

}  // namespace

VelComSidlServerConnection::VelComSidlServerConnection(int fd,
                                                       const VelComSidlTcpServer::Options& options,
                                                       VelComSidlMemoryBudget* budget,
                                                       VelComSidlDeadline now)
    : _fd(fd), _options(options), _budget(budget), _since(now),
      _deadline(After(now, options.idleMs)) {}

VelComSidlServerConnection::~VelComSidlServerConnection() {
  _DropRecord();
  _DropAnswer();
  VelComSidlClose(_fd);
}

void VelComSidlServerConnection::_DropRecord() {
  _budget->Return(_bodyLease);
  _bodyLease = 0;
  _bodyLength = 0;
  _wantsMemory = false;
  std::string().swap(_body);
}

void VelComSidlServerConnection::_DropAnswer() {
  _budget->Return(_outLease);
  _outLease = 0;
  std::string().swap(_out);
  _sent = 0;
}

bool VelComSidlServerConnection::OnReady(short revents, VelComSidlDeadline now) {
  if (_step == kAnswer) return (revents & (POLLOUT | POLLERR | POLLHUP)) ? _Write(now) : true;
  return (revents & (POLLIN | POLLERR | POLLHUP)) ? _Read(now) : true;
}

// The first lease of a body, and the least by which a lease grows.
constexpr size_t kLeaseStep = size_t(64) << 10;

size_t VelComSidlServerConnection::_NextLease() const {
  size_t next = _got + kLeaseStep;
  if (next < 2 * _got) next = 2 * _got;
  return next < _bodyLength ? next : _bodyLength;
}

bool VelComSidlServerConnection::Starved() const {
  // Only bytes that came and could not be taken make a wait: a header
  // alone asks for nothing.
  if (!_wantsMemory || _step != kBody || _got < _bodyLease || _bodyLease >= _bodyLength) return false;
  return _NextLease() - _bodyLease > _budget->Left();
}

bool VelComSidlServerConnection::_LeaseMore() {
  const size_t next = _NextLease();
  if (!_budget->Lease(next - _bodyLease)) return false;
  const size_t before = _bodyLease;
  _bodyLease = next;
  _wantsMemory = false;
  try {
    _body.resize(next);
  } catch (const std::bad_alloc&) {
    _budget->Return(next - before);
    _bodyLease = before;
    throw;
  }
  return true;
}

bool VelComSidlServerConnection::_Read(VelComSidlDeadline now) {
  // Reads on while bytes are there, up to the end of the current frame (a
  // following query waits its turn), so that a query that came whole is
  // answered without a wait for each of its parts.
  for (;;) {
    char* target;
    size_t want;
    if (_step == kHeader) {
      target = reinterpret_cast<char*>(_header) + _got;
      want = 4 - _got;
    } else {
      if (_got == _bodyLease) {
        // Memory is leased for bytes that are there, never ahead of them.
        char next;
        const ssize_t there = ::recv(_fd, &next, 1, MSG_DONTWAIT | MSG_PEEK);
        if (there == 0) return false;  // closed by the client
        if (there < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        bool leased;
        try {
          leased = _LeaseMore();
        } catch (const std::bad_alloc&) {
          return _Fail("server out of memory", now);
        }
        if (!leased) {
          _wantsMemory = true;  // waits for memory, not reading
          return true;
        }
      }
      target = _body.data() + _got;
      want = _bodyLease - _got;
    }
    ssize_t n = ::recv(_fd, target, want, MSG_DONTWAIT);
    if (n == 0) return false;  // closed by the client
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (_step == kHeader && _got == 0) {
      _deadline = After(now, _options.recordMs);
      _recordSince = now;
    }
    _got += size_t(n);

    if (_step == kBody) {
      if (_got < _bodyLength) continue;
      return _Answer(now);
    }
    if (_got < 4) continue;
    const bool keep = _Header(now);
    if (_step != kBody) return keep;  // refused
  }
}

// Answers whether the connection is kept, as every step does.
bool VelComSidlServerConnection::_Header(VelComSidlDeadline now) {
  const uint32_t length = VelComSidlFrameLength(_header);
  if (length < 2 || length > _options.maxRecord) return _Fail("record size out of bounds", now);
  // A record larger than the whole budget could never be held.
  if (length > _budget->Limit()) return _Fail("server out of memory", now);
  _bodyLength = length;
  _step = kBody;
  _got = 0;
  return true;
}

bool VelComSidlServerConnection::_Answer(VelComSidlDeadline now) {
  uint8_t kind = 0;
  if (VelComSidlRecordReader::Check(_body.data(), _body.size(), &kind) != S_OK ||
      kind != kVelComSidlQueryRecord)
    return _Fail("damaged query record", now);
  HRESULT hr;
  try {
    hr = _options.answer
             ? VelComSidlServerAnswerWith(_options.answer, _body.data(), _body.size(), &_out)
             : VelComSidlServerAnswer(_body.data(), _body.size(), &_out);
  } catch (const std::bad_alloc&) {
    hr = E_FAIL;
    std::string().swap(_out);
  } catch (...) {
    // The answer function is the server's user's: whatever it throws fails
    // this query only, never the server and its other connections.
    hr = E_FAIL;
    std::string().swap(_out);
  }
  _DropRecord();
  if (FAILED(hr)) return _Fail("no answer", now);
  // The answer is made before it is leased; the loop makes one answer at a
  // time, so the budget is passed by one answer at most, and only briefly.
  if (!_budget->Lease(_out.size())) {
    std::string().swap(_out);
    return _Fail("server out of memory", now);
  }
  _outLease = _out.size();
  _sent = 0;
  _step = kAnswer;
  _deadline = After(now, _options.recordMs);
  return _Write(now);  // the socket can mostly take it at once
}

bool VelComSidlServerConnection::_Fail(const char* reason, VelComSidlDeadline now) {
  _DropRecord();
  _DropAnswer();
  try {
    _out = ErrorFrame(reason);
  } catch (const std::bad_alloc&) {
    return false;
  }
  _closeAfterSend = true;
  _step = kAnswer;
  _sent = 0;
  _deadline = After(now, _options.recordMs);
  return _Write(now);
}

bool VelComSidlServerConnection::_Write(VelComSidlDeadline now) {
  ssize_t n = ::send(_fd, _out.data() + _sent, _out.size() - _sent, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  _sent += size_t(n);
  if (_sent < _out.size()) return true;
  _DropAnswer();
  if (_closeAfterSend || ++_exchanges >= _options.maxExchanges) return false;
  _step = kHeader;
  _got = 0;
  _since = now;
  _deadline = After(now, _options.idleMs);
  return true;
}

void VelComSidlServerConnection::OnDeadline() {
  if (Starved()) Refuse("server out of memory");
  else if (InRecord()) Refuse("record took too long");
}

void VelComSidlServerConnection::Refuse(const char* reason) {
  try {
    const std::string frame = ErrorFrame(reason);
    (void)::send(_fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } catch (const std::bad_alloc&) {
  }
}
