// The server of the TCP tube: listens on the loopback address only and
// answers every query record of every connection with the echo answer
// (every item of the query, in order), or with what the answer function of
// its options makes. One thread serves all connections
// without blocking on any of them, so slow or idle clients never keep
// well-formed ones waiting:
//
// - a query must arrive whole within `recordMs` of its first byte, and its
//   answer be taken within `recordMs`; a connection with no query begun
//   closes after `idleMs`;
// - the records of all connections together hold at most `maxMemory` bytes
//   (a record costs its body, then its answer). A body is held as its bytes
//   arrive, in steps (a header alone holds nothing); a body whose next step
//   does not fit waits for memory. While one waits, the connection holding
//   the largest body is closed with the error record "server out of memory"
//   when it holds more than its share (the budget over the connections
//   holding bodies). A record larger than the budget gets that error at
//   once, and so does one whose memory runs out: the others go on;
// - at `maxConcurrent` open connections, a newcomer takes the place of the
//   connection that has been idle longest, or, when none is idle, of the
//   one whose query began longest ago, more than `slowMs` before (a record
//   going nowhere), which gets the error record "server busy"; when there
//   is neither, the newcomer gets "server busy" and is closed at once;
// - a damaged or oversized query gets an error record and its connection
//   is closed.
//
// The server stops on Stop(), at the end of its lifetime, when the watched
// descriptor `parentFd` reaches its end (its parent is gone), or, once it
// has accepted its count of connections, when those have closed.
#ifndef VelComSidlTcpServer_h
#define VelComSidlTcpServer_h

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "VelComSidlRecord.h"

class VEL_COMM_API VelComSidlTcpServer {
 public:
  // What Serve is bounded by; the defaults suit a test server.
  struct Options {
    int lifetimeMs = 600000;         // the server stops after this long
    int idleMs = 30000;              // a connection closes after this long without a query
    int recordMs = 10000;            // the time for a whole query, and for taking its answer
    int slowMs = 1000;               // a query unfinished this long may give way to a newcomer
    long maxConnections = 1000000;   // the server stops accepting after this many
    long maxExchanges = 100000000;   // a connection closes after this many
    int maxConcurrent = 256;         // connections open at once
    // The largest query body accepted, in bytes.
    uint32_t maxRecord = kVelComSidlDefaultMaxRecord;
    size_t maxMemory = size_t(256) << 20;  // record bytes of all connections together
    int parentFd = -1;               // when >= 0: stop once this descriptor reads its end
    // Makes the answer of a query in place of the echo when set; a failure
    // sends the error record "no answer".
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
  // Serves until one of the ends above; returns once every connection is
  // closed.
  void Serve(const Options& options);
  // Asks Serve to stop (from another thread, or a signal handler: it only
  // sets a flag and writes to a descriptor).
  void Stop();

 private:
  int _listener = -1;
  int _wake = -1;  // an eventfd that Stop writes, so a waiting poll returns
  int _port = 0;
  std::atomic<bool> _stop{false};
};

#endif
