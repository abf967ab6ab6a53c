// The server of the TCP tube: listens on the loopback address only and
// answers every query record of every connection with the echo answer
// (VelComSidlEchoAnswer), or with what the answer function of its options makes. A damaged or oversized query gets an error record
// and its connection is closed. Every wait is bounded: the server stops on
// Stop(), at the end of its lifetime, or after its count of connections;
// a connection closes when idle too long or after its count of exchanges.
#ifndef VelComSidlTcpServer_h
#define VelComSidlTcpServer_h

#include <atomic>
#include <cstdint>
#include <functional>

#include "VelComSidlRecord.h"

class VEL_COMM_API VelComSidlTcpServer {
 public:
  struct Options {
    int lifetimeMs = 600000;         // the server stops after this long
    int idleMs = 30000;              // a connection closes after this long without a query
    long maxConnections = 1000000;   // the server stops after accepting this many
    long maxExchanges = 100000000;   // a connection closes after this many
    int maxConcurrent = 64;          // connections served at once; more wait
    uint32_t maxRecord = kVelComSidlDefaultMaxRecord;
    // Makes the answer of a query; the echo when empty. A failure sends an
    // error record. Called from several connections at once.
    std::function<HRESULT(const VelComSidlMessage& query, VelComSidlMessage& answer)> answer;
  };

  VelComSidlTcpServer();
  ~VelComSidlTcpServer();
  VelComSidlTcpServer(const VelComSidlTcpServer&) = delete;
  VelComSidlTcpServer& operator=(const VelComSidlTcpServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and listens. S_OK or E_FAIL.
  HRESULT Listen(int port);
  // The port listened on (0 before Listen).
  int Port() const { return _port; }
  // Serves until Stop(), the lifetime or the count of connections ends it;
  // returns once every connection is closed.
  void Serve(const Options& options);
  // Asks Serve to stop (from another thread or a signal handler).
  void Stop() { _stop = true; }

 private:
  int _listener = -1;
  int _port = 0;
  std::atomic<bool> _stop{false};
};

#endif
