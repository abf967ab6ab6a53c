// The TCP tube's server: one thread per connection, all waits bounded.
#include "VelComSidlTcpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <thread>

#include "VelComSidlSocket.h"

namespace {

// Sends an error record carrying `reason`.
void SendError(int fd, const char* reason, VelComSidlDeadline deadline) {
  std::string frame;
  VelComSidlEncodeFrame(kVelComSidlErrorRecord, {VelComSidlItem::String(reason)}, frame);
  VelComSidlSendAll(fd, frame.data(), frame.size(), deadline);
}

// The server's answer to `query`; false when it refuses the query.
bool MakeAnswer(const VelComSidlTcpServer::Options& options, const VelComSidlMessage& query,
                VelComSidlMessage& answer) {
  if (!options.answer) {
    answer = VelComSidlEchoAnswer(query);
    return true;
  }
  return SUCCEEDED(options.answer(query, answer));
}

// Answers the queries of one connection until it closes, fails, idles out
// or reaches its count; then closes it.
void ServeConnection(int fd, const VelComSidlTcpServer::Options& options,
                     const std::atomic<bool>* stop, VelComSidlDeadline end) {
  std::string body, frame;
  VelComSidlMessage query;
  for (long exchange = 0; exchange < options.maxExchanges && !*stop; ++exchange) {
    VelComSidlDeadline idle = VelComSidlDeadlineIn(options.idleMs);
    if (end < idle) idle = end;
    unsigned char header[4];
    if (VelComSidlReceiveAll(fd, reinterpret_cast<char*>(header), 4, idle, stop) != S_OK) break;
    const VelComSidlDeadline deadline = VelComSidlDeadlineIn(options.idleMs);
    const uint32_t length = VelComSidlFrameLength(header);
    if (length < 2 || length > options.maxRecord) {
      SendError(fd, "record size out of bounds", deadline);
      break;
    }
    body.resize(length);
    if (VelComSidlReceiveAll(fd, body.data(), length, deadline, stop) != S_OK) break;
    uint8_t kind = 0;
    if (VelComSidlDecodeBody(body.data(), body.size(), &kind, &query) != S_OK ||
        kind != kVelComSidlQueryRecord) {
      SendError(fd, "damaged query record", deadline);
      break;
    }
    frame.clear();
    VelComSidlMessage answer;
    if (!MakeAnswer(options, query, answer)) {
      SendError(fd, "query refused", deadline);
      break;
    }
    VelComSidlEncodeFrame(kVelComSidlAnswerRecord, answer, frame);
    if (VelComSidlSendAll(fd, frame.data(), frame.size(), deadline) != S_OK) break;
  }
  ::close(fd);
}

}  // namespace

VelComSidlTcpServer::VelComSidlTcpServer() = default;

VelComSidlTcpServer::~VelComSidlTcpServer() { VelComSidlClose(_listener); }

HRESULT VelComSidlTcpServer::Listen(int port) {
  if (port < 0 || port > 65535) return E_INVALIDARG;
  VelComSidlClose(_listener);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return E_FAIL;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return E_FAIL;
  }
  _listener = fd;
  _port = ntohs(address.sin_port);
  return S_OK;
}

void VelComSidlTcpServer::Serve(const Options& options) {
  if (_listener < 0) return;
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Worker> workers;
  const VelComSidlDeadline end = VelComSidlDeadlineIn(options.lifetimeMs);
  long accepted = 0;
  while (!_stop && accepted < options.maxConnections && VelComSidlMillisecondsLeft(end) > 0) {
    // Join finished connections; wait while too many are open.
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->done) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
    if (int(workers.size()) >= options.maxConcurrent) {
      ::usleep(1000);
      continue;
    }
    pollfd p{_listener, POLLIN, 0};
    int n = ::poll(&p, 1, 100);
    if (n <= 0) continue;
    int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ++accepted;
    workers.emplace_back();
    Worker& worker = workers.back();
    worker.thread = std::thread([fd, &options, this, end, &worker] {
      ServeConnection(fd, options, &_stop, end);
      worker.done = true;
    });
  }
  // Stopped or out of time: end the open connections at once. After the
  // last connection was accepted, let them finish (their idle time and the
  // lifetime bound them).
  if (_stop || VelComSidlMillisecondsLeft(end) == 0) _stop = true;
  for (Worker& worker : workers) worker.thread.join();
  _stop = false;
}
