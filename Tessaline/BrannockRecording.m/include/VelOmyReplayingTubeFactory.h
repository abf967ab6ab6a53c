// The tube factory of the replaying session manager: its tubes answer the
// client's queries from the manager's record data, with no server. The
// setting BRANNOCK_REPLAY_MODE says what a replay does: "replay" (the
// default) answers from the recording and fails a query that matches no
// recorded exchange; "forward" sends such a query to the server and records
// it as a new exchange of the same recording; "compare" sends every query
// to the server and reports each answer item that differs from the
// recorded answer. Failures and differences go to the error reporter.
// The setting BRANNOCK_REPLAY_PACE says how fast answers come from the
// recording: "none" (the default) at once; "recorded" as the recorded
// exchange took (its timing kept in the recording); a factor ("2": twice
// as slow). Recordings without timing replay at once.
#ifndef VelOmyReplayingTubeFactory_h
#define VelOmyReplayingTubeFactory_h

#include <memory>

#include "BrannockRecordingExport.h"
#include "VelOmyRecordedSession.h"
#include "VelPLMRecordTubeUtils.h"

class BRANNOCK_RECORDING_API VelOmyReplayingTubeFactory : public VelPLMRecordTubeUtils {
  VelDeclareClass;

 public:
  VelOmyReplayingTubeFactory();
  ~VelOmyReplayingTubeFactory() override;

  // Every recorded exchange may be replayed again. S_OK.
  HRESULT ResetIDs() override;
  // Who hears of failures and differences (null: the assertion report). S_OK.
  HRESULT SetErrorReporter(VelIPLMMaintenanceTubeErrorReporter* reporter) override;

  // What the factory's replays do with a query (from BRANNOCK_REPLAY_MODE).
  VelOmyRecordedSession::Mode GetMode() const { return _Mode; }

 protected:
  // The tube of the next replayed exchange; E_FAIL (reported) without
  // record data, or in compare mode without a server.
  HRESULT _CreateLiveTube(VelHashDico* parameters, VelIComSidlStreamTube** tube) override;

 private:
  // The manager's recording, opened on first use; null without one.
  std::shared_ptr<VelOmyRecordedSession> _OpenSession();

  VelOmyRecordedSession::Mode _Mode;
  double _Pace;  // 0: none; else the factor of the recorded durations
  std::shared_ptr<VelOmyRecordedSession> _Session;
  VelIPLMMaintenanceTubeErrorReporter_var _Reporter;
};

#endif
