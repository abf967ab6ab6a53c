// Answers the queries that reach the TCP tube's server from a recording, so
// that a client that speaks the TCP tube runs against a recorded session
// without linking anything. The wire carries no processor class: each
// query is matched, in order, to a recorded exchange of any processor class
// not replayed yet, by what it holds after its session header, and gets its
// recorded answer. A query with no match gets the server's error record,
// and the reason (the query, the next recorded exchange, the first
// differing item) goes to the assertion report.
#ifndef VelOmyReplayServer_h
#define VelOmyReplayServer_h

#include <functional>
#include <memory>
#include <string>

#include "BrannockRecordingExport.h"
#include "VelComSidlRecord.h"
#include "VelOmyRecordedSession.h"
#include "VelOmyStorageHandler.h"

class BRANNOCK_RECORDING_API VelOmyReplayServer {
 public:
  // What the TCP server calls for each query: fills the answer, or answers a failure code (the
  // error record goes out).
  typedef std::function<HRESULT(const VelComSidlMessage& query, VelComSidlMessage& answer)>
      AnswerFunction;

  VelOmyReplayServer();
  ~VelOmyReplayServer();
  VelOmyReplayServer(const VelOmyReplayServer&) = delete;
  VelOmyReplayServer& operator=(const VelOmyReplayServer&) = delete;

  // Opens the recording at `path` for reading (another process may go on
  // writing it). S_OK; E_FAIL when the file is no recording (the storage
  // reports why); E_UNEXPECTED when one is open already.
  HRESULT Open(const std::string& path);
  // The recording whose "Messages" storage `messages` is (a reference of
  // its own). S_OK; E_FAIL for a null one.
  HRESULT Open(VelOmyStorageHandler* messages);
  // Who hears of each query that matches nothing (null: the assertion report).
  void SetReporter(VelIPLMMaintenanceTubeErrorReporter* reporter);
  // The recorded answer of `query`: S_OK; E_FAIL when nothing matches (or
  // no recording is open), `answer` then left empty.
  HRESULT Answer(const VelComSidlMessage& query, VelComSidlMessage& answer);
  // Every recorded exchange may be answered again.
  void Rewind();
  // Answer, for the server's options; this object must outlive the server.
  AnswerFunction GetAnswerFunction();

  // How many queries were answered from the recording.
  long Answered() const { return _Answered; }
  // How many queries were refused (no recorded match).
  long Refused() const { return _Refused; }

 private:
  VelOmyStorageHandler* _Root = nullptr;
  std::unique_ptr<VelOmyRecordedSession> _Session;
  VelIPLMMaintenanceTubeErrorReporter_var _Reporter;
  long _Answered = 0;
  long _Refused = 0;
};

#endif
