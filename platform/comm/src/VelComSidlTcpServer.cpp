// The TCP tube's server: one poll loop over the listener and every
// connection, all waits bounded.
#include "VelComSidlTcpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <vector>

#include "VelComSidlServerConnection.h"
#include "VelComSidlSocket.h"

namespace {

typedef std::unique_ptr<VelComSidlServerConnection> Connection;

// The connection that gives its place to a newcomer: the one idle longest,
// else the one whose query began longest ago, more than `slowMs` before
// `now`; -1 when there is none.
long GivesWay(const std::vector<Connection>& connections, VelComSidlDeadline now, int slowMs) {
  long idle = -1, slow = -1;
  const VelComSidlDeadline slowBefore = now - std::chrono::milliseconds(slowMs);
  for (size_t i = 0; i < connections.size(); ++i) {
    const VelComSidlServerConnection& c = *connections[i];
    if (c.Idle()) {
      if (idle < 0 || c.IdleSince() < connections[size_t(idle)]->IdleSince()) idle = long(i);
    } else if (c.InRecord() && c.RecordSince() <= slowBefore) {
      if (slow < 0 || c.RecordSince() < connections[size_t(slow)]->RecordSince()) slow = long(i);
    }
  }
  return idle >= 0 ? idle : slow;
}

// While a body waits for memory: the connection holding the largest body,
// when that is more than its share of the budget (the budget over the
// connections holding bodies); -1 otherwise.
long OverItsShare(const std::vector<Connection>& connections, size_t budget) {
  bool waiting = false;
  size_t holders = 0;
  long largest = -1;
  for (size_t i = 0; i < connections.size(); ++i) {
    const VelComSidlServerConnection& c = *connections[i];
    if (!c.HoldsBody()) continue;
    ++holders;
    if (c.Starved()) waiting = true;
    if (largest < 0 || c.BodyLease() > connections[size_t(largest)]->BodyLease()) largest = long(i);
  }
  if (!waiting || largest < 0) return -1;
  return connections[size_t(largest)]->BodyLease() > budget / holders ? largest : -1;
}

// Whether the watched descriptor has reached its end (or failed).
bool ParentGone(int fd) {
  char buffer[64];
  ssize_t n = ::read(fd, buffer, sizeof(buffer));
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// The connections that may be open at once: as asked, within what the
// process may open (a few descriptors are kept for everything else).
size_t OpenLimit(int asked) {
  size_t limit = asked < 1 ? 1 : asked > 65536 ? 65536 : size_t(asked);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const size_t usable = files.rlim_cur > 32 ? size_t(files.rlim_cur) - 32 : 1;
    if (usable < limit) limit = usable;
  }
  return limit;
}

}  // namespace

VelComSidlTcpServer::VelComSidlTcpServer() {
  _wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

VelComSidlTcpServer::~VelComSidlTcpServer() {
  VelComSidlClose(_listener);
  VelComSidlClose(_wake);
}

void VelComSidlTcpServer::Stop() {
  _stop = true;
  if (_wake >= 0) {
    const uint64_t one = 1;
    (void)!::write(_wake, &one, sizeof(one));
  }
}

HRESULT VelComSidlTcpServer::Listen(int port) {
  if (port < 0 || port > 65535) return E_INVALIDARG;
  VelComSidlClose(_listener);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return E_FAIL;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return E_FAIL;
  }
  _listener = fd;
  _port = ntohs(address.sin_port);
  return S_OK;
}

void VelComSidlTcpServer::Serve(const Options& options) {
  if (_listener < 0 || _wake < 0) return;
  VelComSidlMemoryBudget budget(options.maxMemory);
  std::vector<Connection> connections;
  std::vector<pollfd> fds;
  const VelComSidlDeadline end = VelComSidlDeadlineIn(options.lifetimeMs);
  const size_t maxOpen = OpenLimit(options.maxConcurrent);
  // Out of descriptors, accepting waits until a connection closes, or a
  // short while.
  VelComSidlDeadline acceptStalledUntil{};
  long accepted = 0;
  connections.reserve(maxOpen);

  while (!_stop) {
    VelComSidlDeadline now = std::chrono::steady_clock::now();
    if (now >= end) break;
    const bool listening = accepted < options.maxConnections;
    if (!listening && connections.empty()) break;

    // Connections whose wait is over are closed.
    VelComSidlDeadline next = end;
    for (size_t i = 0; i < connections.size();) {
      if (connections[i]->Deadline() <= now) {
        acceptStalledUntil = {};
        connections[i]->OnDeadline();
        connections[i] = std::move(connections.back());
        connections.pop_back();
        continue;
      }
      if (connections[i]->Deadline() < next) next = connections[i]->Deadline();
      ++i;
    }

    // Fixed entries first: the wake descriptor, the parent, the listener.
    fds.clear();
    fds.push_back({_wake, POLLIN, 0});
    fds.push_back({options.parentFd, POLLIN, 0});  // a negative descriptor is skipped
    const bool stalled = now < acceptStalledUntil;
    if (stalled && acceptStalledUntil < next) next = acceptStalledUntil;
    fds.push_back({listening && !stalled ? _listener : -1, POLLIN, 0});
    const size_t first = fds.size();
    for (const Connection& c : connections) fds.push_back({c->Fd(), c->Events(), 0});

    int wait = VelComSidlMillisecondsLeft(next);
    if (wait > 1000) wait = 1000;
    if (wait == 0) wait = 1;
    int n = ::poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    now = std::chrono::steady_clock::now();

    if (fds[0].revents) {
      uint64_t count;
      (void)!::read(_wake, &count, sizeof(count));
    }
    if (fds[1].revents && ParentGone(options.parentFd)) break;

    // Connections first, by their index in `fds`, before new ones join.
    const size_t open = connections.size();
    for (size_t i = connections.size(); i-- > 0;) {
      const short revents = fds[first + i].revents;
      if (!revents) continue;
      bool keep;
      try {
        keep = connections[i]->OnReady(revents, now);
      } catch (const std::bad_alloc&) {
        keep = false;  // this connection only
      }
      if (!keep) {
        connections[i] = std::move(connections.back());
        connections.pop_back();
      }
    }

    // A body waiting for memory makes room by closing the greediest.
    const long greedy = OverItsShare(connections, options.maxMemory);
    if (greedy >= 0) {
      connections[size_t(greedy)]->Refuse("server out of memory");
      connections[size_t(greedy)] = std::move(connections.back());
      connections.pop_back();
    }

    if (connections.size() < open) acceptStalledUntil = {};

    if (fds[2].revents) {
      for (int round = 0; round < 64 && accepted < options.maxConnections; ++round) {
        int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          // Without a descriptor the newcomer stays queued, and the
          // listener would wake the loop at once, again and again.
          if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            acceptStalledUntil = now + std::chrono::milliseconds(100);
          break;
        }
        ++accepted;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        VelComSidlServerConnection* made =
            new (std::nothrow) VelComSidlServerConnection(fd, options, &budget, now);
        if (!made) {
          ::close(fd);
          continue;
        }
        Connection c(made);
        if (connections.size() < maxOpen) {
          connections.push_back(std::move(c));  // room was reserved
          continue;
        }
        const long gives = GivesWay(connections, now, options.slowMs);
        if (gives >= 0) {
          if (!connections[size_t(gives)]->Idle()) connections[size_t(gives)]->Refuse("server busy");
          connections[size_t(gives)] = std::move(c);  // the one that gave way is closed
        } else {
          c->Refuse("server busy");  // and closed as `c` goes
        }
      }
    }
  }
  // Stopped, out of time, or the parent is gone: the open connections end
  // at once.
  connections.clear();
  _stop = false;
}
