// Helpers of the live-tube tests: a server of the test's own on a thread, a
// server of raw bytes that answers as it is told, a raw client that speaks
// the record frames by hand (to be slow, idle or hostile on purpose), and
// tubes and their exchanges. Every wait is bounded.
#ifndef CommTestSupport_h
#define CommTestSupport_h

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VelComSidlCreateStreamTube.h"
#include "VelComSidlRecord.h"
#include "VelComSidlTcpServer.h"
#include "VelTestParameters.h"

namespace commtest {

// A server on its own thread, stopped and joined when it goes.
class ServerThread {
 public:
  explicit ServerThread(VelComSidlTcpServer::Options options) : _options(options) {
    _listening = server.Listen(0) == S_OK;
    if (_listening) thread = std::thread([this] { server.Serve(_options); });
  }
  ~ServerThread() {
    server.Stop();
    if (thread.joinable()) thread.join();
  }
  bool Listening() const { return _listening; }
  int Port() const { return server.Port(); }

  VelComSidlTcpServer server;
  std::thread thread;

 private:
  VelComSidlTcpServer::Options _options;
  bool _listening = false;
};

// A server of raw bytes on 127.0.0.1: each connection in turn reads the
// first bytes of a query and gets the next of `replies` as it stands (an
// empty one: silence), then is held, bounded, until the client closes.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> replies) : _replies(std::move(replies)) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&a), n), 0);
    EXPECT_EQ(::listen(_fd, 4), 0);
    ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    _thread = std::thread([this] {
      for (const std::string& reply : _replies) Serve(reply);
    });
  }
  ~ScriptedServer() {
    _thread.join();
    ::close(_fd);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;
  int port = 0;

 private:
  void Serve(const std::string& reply) {
    pollfd p{_fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return;
    int c = ::accept(_fd, nullptr, nullptr);
    if (c < 0) return;
    char buffer[4096];
    pollfd q{c, POLLIN, 0};
    if (::poll(&q, 1, 10000) > 0) (void)::recv(c, buffer, sizeof buffer, 0);
    if (!reply.empty()) (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 100; ++i)  // until the client closes, bounded
      if (::poll(&q, 1, 100) > 0 && ::recv(c, buffer, sizeof buffer, 0) <= 0) break;
    ::close(c);
  }
  std::vector<std::string> _replies;
  int _fd = -1;
  std::thread _thread;
};

// A client socket on 127.0.0.1 driven byte by byte.
class RawClient {
 public:
  explicit RawClient(int port) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(_fd);
      _fd = -1;
    }
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return _fd >= 0; }
  void Close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }
  int Fd() const { return _fd; }

  // Sends all of `bytes` (false when the server closed or it took too long).
  bool Send(const std::string& bytes) {
    size_t sent = 0;
    for (int round = 0; sent < bytes.size() && round < 100000; ++round) {
      pollfd p{_fd, POLLOUT, 0};
      if (::poll(&p, 1, 5000) <= 0) return false;
      ssize_t n = ::send(_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += size_t(n);
    }
    return sent == bytes.size();
  }

  // Reads one whole frame within `ms`; false when the connection closed or
  // no frame came. The body goes to `kind` and `message`.
  bool ReadFrame(uint8_t* kind, VelComSidlMessage* message, int ms = 5000) {
    std::string header;
    if (!_Read(4, &header, ms)) return false;
    const uint32_t length =
        VelComSidlFrameLength(reinterpret_cast<const unsigned char*>(header.data()));
    if (length > (64u << 20)) return false;
    std::string body;
    if (!_Read(length, &body, ms)) return false;
    return VelComSidlDecodeBody(body.data(), body.size(), kind, message) == S_OK;
  }

  // Whether the server closed the connection within `ms` (anything it sent
  // first is read and dropped).
  bool ClosedWithin(int ms) {
    char buffer[4096];
    for (int round = 0; round < 10000; ++round) {
      pollfd p{_fd, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return false;
      ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  bool _Read(size_t size, std::string* out, int ms) {
    out->clear();
    char buffer[65536];
    while (out->size() < size) {
      pollfd p{_fd, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return false;
      size_t want = size - out->size();
      ssize_t n = ::recv(_fd, buffer, want < sizeof buffer ? want : sizeof buffer, 0);
      if (n <= 0) return false;
      out->append(buffer, size_t(n));
    }
    return true;
  }

  int _fd = -1;
};

inline std::string Frame(uint8_t kind, const VelComSidlMessage& message) {
  std::string frame;
  VelComSidlEncodeFrame(kind, message, frame);
  return frame;
}

// The text of an error record, or "" when `message` is not one.
inline std::string ErrorText(uint8_t kind, const VelComSidlMessage& message) {
  if (kind != kVelComSidlErrorRecord || message.size() != 1) return "";
  return message[0].bytes;
}

using Parameters = VelTestParameters;

// A tube made from `p` (null when it could not be), its result in `result`.
inline VelIComSidlStreamTube_var MakeTube(Parameters& p, HRESULT* result = nullptr) {
  VelIComSidlStreamTube* tube = nullptr;
  HRESULT hr = VelComSidlCreateStreamTube(p.Get(), &tube);
  if (result) *result = hr;
  VelIComSidlStreamTube_var var;
  var.Attach(tube);
  return var;
}

// One exchange of a single int over a new TCP tube; S_OK when its echo came.
inline HRESULT TubeExchange(int port, int value) {
  Parameters p;
  p.Set("SidlTubeKind", "tcp").Set("SidlPort", std::to_string(port)).Set("SidlTimeout", "5000");
  HRESULT hr = E_FAIL;
  VelIComSidlStreamTube_var tube = MakeTube(p, &hr);
  if (FAILED(hr)) return hr;
  VelIComSidlOutputStream* q = nullptr;
  if (FAILED(hr = tube->GetQueryStream(&q))) return hr;
  VelIComSidlOutputStream_var query;
  query.Attach(q);
  query->BeginStream();
  query->WriteInt(value);
  if (FAILED(hr = query->EndStream())) return hr;
  VelIComSidlInputStream* a = nullptr;
  if (FAILED(hr = tube->GetAnswerStream(&a))) return hr;
  VelIComSidlInputStream_var answer;
  answer.Attach(a);
  answer->BeginStream();
  int got = 0;
  if (FAILED(hr = answer->ReadInt(got))) return hr;
  return got == value && answer->EndStream() == S_OK ? S_OK : E_FAIL;
}

}  // namespace commtest

#endif
