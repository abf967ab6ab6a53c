// The session record manager of a session that is played again from a
// recording: the manager's tube factory (VelOmyReplayingTubeFactory)
// answers the queries from the record data the client names, with no
// server. A client creates it by class name.
#ifndef VelOmySessionReplayingManager_h
#define VelOmySessionReplayingManager_h

#include "BrannockRecordingExport.h"
#include "VelOmyRecordingReport.h"
#include "VelOmySessionRecordManagerAdapter.h"

class BRANNOCK_RECORDING_API VelOmySessionReplayingManager
    : public VelOmySessionRecordManagerAdapter {
  VelDeclareClass;

 public:
  VelOmySessionReplayingManager() = default;
  ~VelOmySessionReplayingManager() override = default;

  // Replaying (3).
  RecordMode GetRecordMode() override;
  // A handler on the sub-storage "Timing" of the record storage, which
  // keeps when each exchange began and how long it took
  // (VelOmyExchangeTiming.h); made when missing and `mode` writes. One
  // reference for the caller; null without record data, or when it is
  // missing and `mode` only reads.
  VelOmyStorageHandler* OpenTimingStorage(unsigned long mode);

 protected:
  // S_OK: the record data is opened on first use.
  HRESULT _OnPathToRecordDataSet(const VelUnicodeString& path) override;
};

#endif
