// One connection of the TCP tube's server, driven by the server's poll loop:
// it reads a query frame as its bytes come, answers it, sends the answer as
// the client takes it, and then waits for the next query. It never blocks;
// each step has a deadline, and the memory of its record is leased from the
// server's budget before it is held: the body as its bytes arrive, in steps
// that at most double what came (a header alone holds nothing), the answer
// whole once it is made. A body whose next step does not fit waits, not
// reading, until memory comes back (the server may make room by closing the
// largest holder) or its record time is over.
#ifndef VelComSidlServerConnection_h
#define VelComSidlServerConnection_h

#include <poll.h>

#include <string>

#include "VelComSidlMemoryBudget.h"
#include "VelComSidlSocket.h"
#include "VelComSidlTcpServer.h"

class VelComSidlServerConnection {
 public:
  VelComSidlServerConnection(int fd, const VelComSidlTcpServer::Options& options,
                             VelComSidlMemoryBudget* budget, VelComSidlDeadline now);
  ~VelComSidlServerConnection();
  VelComSidlServerConnection(const VelComSidlServerConnection&) = delete;
  VelComSidlServerConnection& operator=(const VelComSidlServerConnection&) = delete;

  int Fd() const { return _fd; }
  // The poll events it waits for (none while its body waits for memory).
  short Events() const {
    return _step == kAnswer ? POLLOUT : Starved() ? 0 : POLLIN;
  }
  // When its current wait ends: idle time between queries, record time
  // within one.
  VelComSidlDeadline Deadline() const { return _deadline; }
  // Between queries, with nothing of a new one read yet.
  bool Idle() const { return _step == kHeader && _got == 0; }
  VelComSidlDeadline IdleSince() const { return _since; }
  // Inside a query, with some of it read; since when.
  bool InRecord() const { return _step == kBody || (_step == kHeader && _got > 0); }
  VelComSidlDeadline RecordSince() const { return _recordSince; }
  // The body bytes it holds from the budget (its answer's not counted).
  size_t BodyLease() const { return _bodyLease; }
  // Holds body bytes, or waits for memory for them.
  bool HoldsBody() const { return _step == kBody && (_bodyLease > 0 || _wantsMemory); }
  // Bytes of its body came that its lease cannot hold, and the budget
  // cannot give the next step.
  bool Starved() const;

  // Takes the next step after poll reported `revents`; false when the
  // connection is done and may be dropped.
  bool OnReady(short revents, VelComSidlDeadline now);
  // Its deadline passed: a client inside a record gets an error record
  // (as far as its socket takes it without waiting).
  void OnDeadline();
  // Tells the client why it is closed, without waiting (a refused newcomer).
  void Refuse(const char* reason);

 private:
  enum Step { kHeader, kBody, kAnswer };

  bool _Read(VelComSidlDeadline now);
  // The header is whole: checks the record's size.
  bool _Header(VelComSidlDeadline now);
  // The next step of the body's lease, before its bytes are read; false
  // when it does not fit (nothing taken). Throws std::bad_alloc when the
  // bytes cannot be had (nothing taken either).
  bool _LeaseMore();
  size_t _NextLease() const;
  bool _Write(VelComSidlDeadline now);
  // The query is whole: makes its answer, or an error record.
  bool _Answer(VelComSidlDeadline now);
  // Sends an error record carrying `reason`, then closes.
  bool _Fail(const char* reason, VelComSidlDeadline now);
  void _DropRecord();
  void _DropAnswer();

  int _fd;
  const VelComSidlTcpServer::Options& _options;
  VelComSidlMemoryBudget* _budget;
  Step _step = kHeader;
  unsigned char _header[4] = {0, 0, 0, 0};
  size_t _got = 0;      // bytes of the header or the body read
  std::string _body;     // holds _bodyLease bytes, of which _got are read
  size_t _bodyLength = 0;  // the body's size, from its header
  size_t _bodyLease = 0;
  bool _wantsMemory = false;  // bytes came that the next step of the lease did not fit
  std::string _out;     // the frame being sent
  size_t _outLease = 0;
  size_t _sent = 0;
  bool _closeAfterSend = false;
  long _exchanges = 0;
  VelComSidlDeadline _since;     // idle since
  VelComSidlDeadline _recordSince;  // the first byte of the current query
  VelComSidlDeadline _deadline;  // the end of the current wait
};

#endif
