// Socket steps of the TCP tube and its server, each bounded by a deadline:
// connecting, sending a whole buffer and receiving an exact count of bytes.
#ifndef VelComSidlSocket_h
#define VelComSidlSocket_h

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include "VelResult.h"

typedef std::chrono::steady_clock::time_point VelComSidlDeadline;

inline VelComSidlDeadline VelComSidlDeadlineIn(int milliseconds) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

// Milliseconds left until `deadline` (0 once it passed).
int VelComSidlMillisecondsLeft(VelComSidlDeadline deadline);

// Whether `host` is a numeric IPv4 or IPv6 address.
bool VelComSidlIsNumericAddress(const std::string& host);
// A connected socket to the numeric address `host` and `port`, or -1.
int VelComSidlConnect(const std::string& host, int port, VelComSidlDeadline deadline);
// S_OK when all `size` bytes were sent; E_FAIL on error, closing or timeout.
HRESULT VelComSidlSendAll(int fd, const char* data, size_t size, VelComSidlDeadline deadline);
// S_OK when exactly `size` bytes came; S_FALSE when the peer closed before
// the first byte; E_FAIL on error, a close inside the data or timeout.
// A non-null `stop` is polled and ends the wait (E_FAIL) when it turns true.
HRESULT VelComSidlReceiveAll(int fd, char* data, size_t size, VelComSidlDeadline deadline,
                             const std::atomic<bool>* stop = nullptr);
void VelComSidlClose(int& fd);

#endif
