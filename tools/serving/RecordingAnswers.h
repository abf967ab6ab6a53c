// The answers of `brannock serve`: each query of the TCP tube answered from
// the exchanges of a recording (the recording module's replay server). A
// query that matches nothing once exchanges were answered may begin the
// session again (a client run twice, a replay that learns its noise): it
// is tried once more on the session started over. Each query refused in
// the end is one error line on standard error, "PROGRAM: REASON" with the
// reason escaped; the reason of a first try that the second try mends is
// never written.
#ifndef RecordingAnswers_h
#define RecordingAnswers_h

#include <memory>
#include <string>

#include "VelComSidlTcpServer.h"

class VelOmyStorageHandler;

class RecordingAnswers {
 public:
  explicit RecordingAnswers(std::string program);
  ~RecordingAnswers();
  RecordingAnswers(const RecordingAnswers&) = delete;
  RecordingAnswers& operator=(const RecordingAnswers&) = delete;

  // Reads the exchanges of `messages` (the "Messages" storage of a
  // recording). S_OK; a failure when they cannot be served.
  HRESULT Open(VelOmyStorageHandler* messages);

  // The answering of `options` set to answer from the recording; this
  // object must outlive the server's run.
  void AnswerInto(VelComSidlTcpServer::Options& options);

  long Answered() const;
  long Refused() const { return _refused; }

 private:
  class Refusals;
  struct Replay;
  HRESULT _Answer(const VelComSidlMessage& query, VelComSidlMessage& answer);

  std::unique_ptr<Refusals> _refusals;
  std::unique_ptr<Replay> _replay;
  long _sinceStart = 0;
  long _refused = 0;
};

#endif
