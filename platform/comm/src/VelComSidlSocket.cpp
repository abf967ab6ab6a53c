// Bounded socket steps over POSIX sockets.
#include "VelComSidlSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// Bounds waiting by an absolute point on the steady clock, so partial transfers and interrupted
// calls never extend the time allowed. Connecting, sending and receiving try the system call first
// and go to WaitFor only when it would block; WaitFor then polls for whatever time is left. The
// deadline is therefore consulted only while waiting, and bytes that can move at once still move
// after it has passed.
int VelComSidlMillisecondsLeft(VelComSidlDeadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                  deadline - std::chrono::steady_clock::now())
                  .count();
  return left <= 0 ? 0 : left > 1000000 ? 1000000 : int(left);
}

// Takes the descriptor by reference and leaves -1 in it, so a second call does nothing and cannot
// close a number the system has since reused.
void VelComSidlClose(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits for `events` on `fd`; true when they came before the deadline.
static bool WaitFor(int fd, short events, VelComSidlDeadline deadline,
                    const std::atomic<bool>* stop) {
  for (int round = 0; round < 1000000; ++round) {
    int left = VelComSidlMillisecondsLeft(deadline);
    if (left == 0 || (stop && *stop)) return false;
    // With a stop flag the poll sleeps at most 100 ms at a time, so a change is noticed soon; an
    // empty poll just starts another round.
    if (stop && left > 100) left = 100;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, left);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
  return false;
}

bool VelComSidlIsNumericAddress(const std::string& host) {
  in6_addr buffer;
  return ::inet_pton(AF_INET, host.c_str(), &buffer) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &buffer) == 1;
}

int VelComSidlConnect(const std::string& host, int port, VelComSidlDeadline deadline) {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_INET;
  sockaddr_in* v4 = reinterpret_cast<sockaddr_in*>(&address);
  sockaddr_in6* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(uint16_t(port));
    length = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(uint16_t(port));
    length = sizeof(sockaddr_in6);
  } else {
    return -1;
  }
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    // A non-blocking connect usually answers EINPROGRESS. The socket turns writable when the
    // attempt ends, whether it succeeded or failed, so SO_ERROR must be read to tell which.
    if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, deadline, nullptr)) {
      ::close(fd);
      return -1;
    }
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

HRESULT VelComSidlSendAll(int fd, const char* data, size_t size, VelComSidlDeadline deadline) {
  size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error here instead of raising SIGPIPE,
    // which by default ends the process.
    ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline, nullptr)) return E_FAIL;
      continue;
    }
    return E_FAIL;
  }
  return S_OK;
}

HRESULT VelComSidlReceiveAll(int fd, char* data, size_t size, VelComSidlDeadline deadline,
                             const std::atomic<bool>* stop) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, data + got, size - got, MSG_DONTWAIT);
    if (n > 0) {
      got += size_t(n);
      continue;
    }
    // Zero means the peer closed. With 4 bytes wanted, a close after 0 gives S_FALSE, after 2 it
    // gives E_FAIL.
    if (n == 0) return got == 0 ? S_FALSE : E_FAIL;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFor(fd, POLLIN, deadline, stop)) return E_FAIL;
      continue;
    }
    return E_FAIL;
  }
  return S_OK;
}
